/*
 * Builds a frameless dialog as a column of a fixed title bar, a stretching content widget and an
 * 80-pixel bottom bar whose layout callers can add to. The window has no system frame, so the
 * mouse handlers move it: a press in the top 60 pixels starts a drag, and release ends it. Every
 * press and the accept path first hide the shared keypads.
 */
#include "ui/CComp_DialogFrame.h"

#include "text/TextTable.h"
#include "ui/NumCharInput.h"
#include "ui/NumberKeyPad.h"
#include "ui/StyleSheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace mm {

CComp_DialogFrame::CComp_DialogFrame(const QString& title, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    setStyleSheet(baseStyleSheet());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("titleBar"));
    m_titleBar->setAttribute(Qt::WA_StyledBackground);
    m_titleBar->setFixedHeight(60);
    // Presses on the title bar pass through to the dialog, so mousePressEvent sees them and can
    // start a drag.
    m_titleBar->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* titleLine = new QHBoxLayout(m_titleBar);
    m_title = new QLabel(title, m_titleBar);
    m_title->setObjectName(QStringLiteral("labtitle"));
    titleLine->addWidget(m_title);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("contentWgt"));
    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(80);
    m_bottom = new QHBoxLayout(bottom);
    // The leading stretch keeps buttons added to the bar at its right end.
    m_bottom->addStretch();
    m_ok = new QPushButton(tz("确定"), bottom);
    m_ok->setObjectName(QStringLiteral("okBtn"));
    m_ok->setFixedSize(120, 60);
    m_ok->setFocusPolicy(Qt::NoFocus);
    m_bottom->addWidget(m_ok);
    column->addWidget(m_titleBar);
    column->addWidget(m_content, 1);
    column->addWidget(bottom);
    connect(m_ok, &QPushButton::clicked, this, &CComp_DialogFrame::acceptDialog);
}

void CComp_DialogFrame::acceptDialog() {
    closeKeypads();
    accept();
}

void CComp_DialogFrame::closeKeypads() {
    // The keypads are looked up through existing(), and only visible ones are hidden.
    if (NumberKeyPad* pad = NumberKeyPad::existing(); pad && pad->isVisible()) pad->HideUpdate();
    if (NumCharInput* keys = NumCharInput::existing(); keys && keys->isVisible()) keys->HideUpdate();
}

void CComp_DialogFrame::mousePressEvent(QMouseEvent* event) {
    closeKeypads();
    // 60 matches the title bar's fixed height; the offset from the window corner to the press
    // point stays the same during the drag.
    if (event->pos().y() < 60) {
        m_dragging = true;
        m_dragFrom = event->globalPos() - pos();
    }
    QDialog::mousePressEvent(event);
}

void CComp_DialogFrame::mouseMoveEvent(QMouseEvent* event) {
    // Without a press in the title bar m_dragging stays false, and moves do nothing.
    if (m_dragging) move(event->globalPos() - m_dragFrom);
    QDialog::mouseMoveEvent(event);
}

void CComp_DialogFrame::mouseReleaseEvent(QMouseEvent* event) {
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

}  // namespace mm
