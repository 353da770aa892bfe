#pragma once
// The line edit of the touch screens: a release of a press on it opens an on-screen keypad next
// to it (the number pad for numeric edits, the letter keyboard for text edits), leaving it closes
// the keypad. Hardware keys still work: "." and Return have their own meaning, and in a number
// field owned by an EditBox every digit goes to the owner instead of into the text.

#include <QLineEdit>

namespace mm {

class Edit : public QLineEdit {
    Q_OBJECT
public:
    enum Kind { Numeric, Text };
    explicit Edit(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    bool keypadOpen() const { return m_keypadOpen; }
    void setKeypadOpen(bool open) { m_keypadOpen = open; }
    // Digits and backspace are emitted as sig_keyPress instead of changing the text (the value
    // field of an EditBox, which computes its value from them).
    void setDigitsToOwner(bool toOwner) { m_digitsToOwner = toOwner; }
    bool digitsToOwner() const { return m_digitsToOwner; }
    // Echo as dots and clear on every focus (the login and password fields).
    void setPasswordField(bool password);

    // A key of an on-screen keypad: 0..9 a digit, -1 backspace.
    void padKey(int key);
    // A letter or sign of the letter keyboard.
    void padText(const QString& text);
    void openKeypad();

    // The edit that has the focus of the touch screen, or nullptr.
    static Edit* activeEdit();

signals:
    void sig_Dot();
    void sig_keyPress(int key);

public slots:
    // For a numeric text with bounds (-1 = none): the text becomes the number clamped into them.
    void SlotRange(int minimum = -1, int maximum = -1);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Kind m_kind;
    bool m_keypadOpen = false;
    bool m_digitsToOwner = false;
    bool m_password = false;
    bool m_pressed = false;
    int m_min = -1;
    int m_max = -1;
};

}  // namespace mm
