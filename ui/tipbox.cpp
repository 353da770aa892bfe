/*
 * Builds a frameless 600 x 420 message box: a wrapped plain-text label above either OK alone or OK
 * and cancel, which accept and reject the dialog. The constructor makes OK the Enter default, and
 * each show recentres the box over its parent's window, or else over the primary screen.
 */
#include "ui/tipbox.h"

#include "text/TextTable.h"
#include "ui/StyleSheets.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace mm {

tipbox::tipbox(const QString& text, Kind kind, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    setObjectName(QStringLiteral("tipbox"));
    setStyleSheet(baseStyleSheet() + QStringLiteral("QDialog#tipbox{border:2px solid #BDBDBD;}"
                                                    "QPushButton{font-size:24px;}"));
    setFixedSize(600, 420);
    m_text = new QLabel(this);
    // Texts are shown as they stand, never read as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setText(text);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setGeometry(30, 30, 540, 270);
    m_ok = new QPushButton(tz("确定"), this);
    m_ok->setObjectName(QStringLiteral("okBtn"));
    m_ok->setFocusPolicy(Qt::NoFocus);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    // Two buttons sit symmetrically, 90 px from each edge (360 + 150 = 510); a lone OK is centred
    // at (600 - 150) / 2 = 225.
    if (kind == Question) {
        m_ok->setGeometry(90, 330, 150, 60);
        m_cancel = new QPushButton(tz("取消"), this);
        m_cancel->setObjectName(QStringLiteral("cancelBtn"));
        m_cancel->setFocusPolicy(Qt::NoFocus);
        m_cancel->setGeometry(360, 330, 150, 60);
        connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    } else {
        m_ok->setGeometry(225, 330, 150, 60);
    }
    setDefaultOk(true);
}

QString tipbox::text() const { return m_text->text(); }

void tipbox::setDefaultOk(bool ok) {
    m_ok->setDefault(ok);
    // m_cancel is null for a note, so only OK is changed.
    if (m_cancel) m_cancel->setDefault(!ok);
}

void tipbox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    const QRect area = over ? over->geometry()
                            : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect());
    // With neither a parent nor a screen the area is invalid, and the box stays where it is.
    if (area.isValid()) move(area.center() - rect().center());
}

}  // namespace mm
