#pragma once
// "修改密码": the new password twice, typed on the number pad. An empty or differing entry is
// refused with its warning; a good one is written hashed into editParams() and takes effect
// when the settings are applied.

#include <QDialog>

class QPushButton;

namespace mm {

class Edit;

class PasswordChangeBox : public QDialog {
    Q_OBJECT
public:
    explicit PasswordChangeBox(QWidget* parent = nullptr);

    Edit* newField() const { return m_new; }
    Edit* confirmField() const { return m_confirm; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* closeButton() const { return m_close; }

public slots:
    // True when the password was taken into editParams().
    bool SlotConfirm();

private:
    Edit* m_new;
    Edit* m_confirm;
    QPushButton* m_ok;
    QPushButton* m_close;
};

}  // namespace mm
