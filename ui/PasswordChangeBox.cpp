/*
 * Builds the fixed 750×550 frameless password dialog with two masked numeric edits and two
 * buttons, and checks the entries when OK is pressed. OK runs SlotConfirm, which does not close
 * the dialog in any outcome; the return button rejects it.
 */
#include "ui/PasswordChangeBox.h"

#include "params/SystemParams.h"
#include "service/DialogService.h"
#include "text/TextTable.h"
#include "ui/ColorButton.h"
#include "ui/Edit.h"
#include "ui/StyleSheets.h"

#include <QLabel>

namespace mm {

PasswordChangeBox::PasswordChangeBox(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    setObjectName(QStringLiteral("passwordChangeBox"));
    setStyleSheet(baseStyleSheet() + QStringLiteral("QDialog#passwordChangeBox{border:2px solid #BDBDBD;}"));
    setFixedSize(750, 550);
    // Each call adds a caption at x 40 and a password-masked numeric edit at x 250 on the same row
    // y, both 60 high, so the two rows sit at y 60 and y 140.
    auto field = [this](const QString& caption, int y, const char* name) {
        auto* label = new QLabel(caption, this);
        label->setGeometry(40, y, 200, 60);
        auto* edit = new Edit(Edit::Numeric, this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setEchoMode(QLineEdit::Password);
        edit->setGeometry(250, y, 400, 60);
        edit->setStyleSheet(QStringLiteral("font-size:24px;color:white;background-color:#616161;"));
        return edit;
    };
    m_new = field(tz("新密码："), 60, "newPassword");
    m_confirm = field(tz("确认密码："), 140, "confirmPassword");
    m_ok = new ColorButton(tz("确定"));
    m_ok->setParent(this);
    m_ok->setObjectName(QStringLiteral("okBtn"));
    m_ok->setGeometry(150, 460, 135, 60);
    m_close = new ColorButton(tz("返回"));
    m_close->setParent(this);
    m_close->setObjectName(QStringLiteral("cancelBtn"));
    m_close->setGeometry(465, 460, 135, 60);
    connect(m_ok, &QPushButton::clicked, this, &PasswordChangeBox::SlotConfirm);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

// Both checks run before anything is stored, so an empty or mismatched pair leaves editParams()
// untouched and keeps the typed text in the fields for correction.
bool PasswordChangeBox::SlotConfirm() {
    const QString first = m_new->text();
    const QString second = m_confirm->text();
    if (first.isEmpty() || second.isEmpty()) {
        dialogs().note(tz("警告：密码为空，请确认输入！"));
        return false;
    }
    if (first != second) {
        dialogs().note(tz("两次密码不一致，请重新输入！"));
        return false;
    }
    // Kept hashed; at most 32 Latin-1 characters count.
    editParams().setPlainPassword(first);
    dialogs().note(tz("密码修改成功！"));
    // The fields are cleared only after success, so a second change made through the same box
    // starts from empty fields.
    m_new->clear();
    m_confirm->clear();
    return true;
}

}  // namespace mm
