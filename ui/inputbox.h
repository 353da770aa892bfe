#pragma once
// The login box of the touch screen: 750 x 550 without a frame, centred on the screen, with the
// password field (dots, number pad) and OK and cancel. OK hands the entry to the check; a refused
// entry empties the field, shows the check's prompt as its placeholder and keeps the box open.

#include "service/DialogService.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace mm {

class Edit;

class inputbox : public QDialog {
    Q_OBJECT
public:
    inputbox(const QString& prompt, LoginCheck check, QWidget* parent = nullptr);

    // Where the password field, OK and cancel sit in the box.
    static QRect fieldRect() { return {150, 120, 450, 60}; }
    static QRect okRect() { return {150, 460, 135, 60}; }
    static QRect cancelRect() { return {465, 460, 135, 60}; }

    Edit* passwordField() const { return m_edit; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The accepted entry (only for the plain password box).
    QString entry() const { return m_entry; }

public slots:
    void chkpassword();

protected:
    void showEvent(QShowEvent* event) override;

private:
    LoginCheck m_check;
    Edit* m_edit;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QString m_entry;
};

}  // namespace mm
