/*
 * Builds a modal, frameless warning box: the wrapped, centred message above one blue confirm
 * button that accepts it. The box is placed again on every show.
 */
#include "ui/WarnBox.h"

#include "text/TextTable.h"
#include "ui/ChooseBox.h"
#include "ui/ColorButton.h"
#include "ui/StyleSheets.h"

#include <QLabel>
#include <QVBoxLayout>

namespace mm {

WarnBox::WarnBox(const QString& message, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("WarnBox"));
    setModal(true);
    setFixedSize(750, 370);
    // The base sheet comes first to keep its shared rules; the object-name selector keeps the
    // white border on this dialog and off its child widgets.
    setStyleSheet(baseStyleSheet() + QStringLiteral("QDialog#WarnBox{border:5px solid white;}"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 30);
    m_label = new QLabel(message, this);
    m_label->setObjectName(QStringLiteral("_lab_message"));
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignCenter);
    m_confirm = new ColorButton(tz("确定"), ColorButton::Blue, this);
    m_confirm->setObjectName(QStringLiteral("pBtnConfirm"));
    m_confirm->setFixedSize(220, 100);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_confirm, 0, Qt::AlignHCenter);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
}

void WarnBox::setMessage(const QString& message) { m_label->setText(message); }

QString WarnBox::message() const { return m_label->text(); }

void WarnBox::showEvent(QShowEvent* event) {
    // Placing runs on every show, before the base handling, so a box reused with setMessage is
    // placed again.
    centreOnScreen(this);
    QDialog::showEvent(event);
}

}  // namespace mm
