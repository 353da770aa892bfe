/*
 * Builds the frameless password box: a title, a numeric password Edit showing the prompt as its
 * placeholder, and OK and cancel at the class's fixed rectangles. OK runs chkpassword, which gives
 * the text to the LoginCheck. Without a check, every entry is accepted and kept for entry(). A
 * refused entry empties the field and shows the check's retry prompt, and the box stays open. Each
 * show centres the box on the primary screen and focuses the field.
 */
#include "ui/inputbox.h"

#include "text/TextTable.h"
#include "ui/ColorButton.h"
#include "ui/Edit.h"
#include "ui/StyleSheets.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

namespace mm {

inputbox::inputbox(const QString& prompt, LoginCheck check, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), m_check(std::move(check)) {
    setObjectName(QStringLiteral("inputbox"));
    setStyleSheet(baseStyleSheet() + QStringLiteral("QDialog#inputbox{border:2px solid #BDBDBD;}"));
    setFixedSize(750, 550);
    auto* title = new QLabel(tz("请输入密码！"), this);
    title->setGeometry(40, 40, 670, 60);
    title->setAlignment(Qt::AlignCenter);
    m_edit = new Edit(Edit::Numeric, this);
    m_edit->setObjectName(QStringLiteral("passwordEdit"));
    m_edit->setPasswordField(true);
    m_edit->setGeometry(fieldRect());
    QFont font(QStringLiteral("SimHei"));
    font.setPixelSize(24);
    m_edit->setFont(font);
    m_edit->setStyleSheet(QStringLiteral("color:white;background-color:#616161;"));
    m_edit->setPlaceholderText(prompt);
    // The buttons are created without a parent and then reparented, so setGeometry places them
    // inside the box.
    m_ok = new ColorButton(tz("确定"));
    m_ok->setParent(this);
    m_ok->setObjectName(QStringLiteral("okBtn"));
    m_ok->setGeometry(okRect());
    m_cancel = new ColorButton(tz("取消"));
    m_cancel->setParent(this);
    m_cancel->setObjectName(QStringLiteral("cancelBtn"));
    m_cancel->setGeometry(cancelRect());
    connect(m_ok, &QPushButton::clicked, this, &inputbox::chkpassword);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void inputbox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The fixed size makes rect() known before the box is placed; without a primary screen, the
    // box stays where Qt put it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
    m_edit->setFocus(Qt::OtherFocusReason);
}

void inputbox::chkpassword() {
    const QString entry = m_edit->text();
    // An empty check stands for accepting anything.
    const LoginVerdict verdict = m_check ? m_check(entry) : LoginVerdict{true, QString()};
    if (verdict.accepted) {
        m_entry = entry;
        // Restores the title text as placeholder, replacing any retry prompt left from a refusal.
        m_edit->setPlaceholderText(tz("请输入密码！"));
        accept();
        return;
    }
    m_edit->clear();
    m_edit->setPlaceholderText(verdict.retryPrompt);
}

}  // namespace mm
