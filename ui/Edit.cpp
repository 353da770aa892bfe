/*
 * Keeps a touch-screen line edit tied to an on-screen keypad. A press followed by a release on the
 * edit focuses it and opens either the letter keyboard or the number pad for it. Losing focus
 * hides whichever keypad still targets it. A file-scope pointer holds the edit that was last
 * focused or had a keypad opened, and activeEdit returns it. Keypads feed input back through
 * padKey and padText. In a digits-to-owner numeric field, digits from the pad or from hardware
 * keys are emitted as sig_keyPress instead of being inserted.
 */
#include "ui/Edit.h"

#include "text/TextTable.h"
#include "ui/NumCharInput.h"
#include "ui/NumberKeyPad.h"

#include <QKeyEvent>
#include <QPointer>

namespace mm {

namespace {
// QPointer resets itself to null when its Edit is destroyed, so activeEdit cannot hand out a
// dangling pointer.
QPointer<Edit> g_active;
}

Edit* Edit::activeEdit() { return g_active; }

Edit::Edit(Kind kind, QWidget* parent) : QLineEdit(parent), m_kind(kind) {
    setFocusPolicy(Qt::StrongFocus);
}

void Edit::setPasswordField(bool password) {
    m_password = password;
    setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
}

void Edit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // Password fields are emptied on every focus, so an earlier entry is never shown again.
    if (m_password) {
        clear();
        setPlaceholderText(tz("请输入密码！"));
    }
    g_active = this;
}

void Edit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The pointer is cleared only if it still names this edit, so an edit that has already made
    // itself active is left alone.
    if (g_active == this) g_active = nullptr;
    m_keypadOpen = false;
    // A keypad is hidden only while its target is this edit, so a keypad already moved to another
    // edit stays open.
    if (NumCharInput* k = NumCharInput::existing(); k && k->target() == this) k->HideUpdate();
    if (NumberKeyPad* p = NumberKeyPad::existing(); p && p->target() == this) p->HideUpdate();
}

void Edit::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    m_pressed = true;
}

void Edit::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    // The press made this the active edit (also in a window the system has not activated yet).
    if (m_pressed) {
        // Focus is taken before the keypad opens, so focusInEvent has already run for this edit
        // when the pad appears.
        if (!hasFocus()) setFocus(Qt::MouseFocusReason);
        openKeypad();
    }
    // The flag is reset after every release, so a release without a press on this edit opens
    // nothing.
    m_pressed = false;
}

void Edit::openKeypad() {
    g_active = this;
    if (m_kind == Text)
        NumCharInput::instance().openFor(this);
    else
        NumberKeyPad::instance().openFor(this);
}

void Edit::padKey(int key) {
    // The key goes to the owner unchanged, and the text is not touched.
    if (m_digitsToOwner) {
        emit sig_keyPress(key);
        return;
    }
    // A negative key deletes one character; any other key is inserted as its decimal text, for
    // example 7 becomes "7".
    if (key < 0)
        backspace();
    else
        insert(QString::number(key));
}

void Edit::padText(const QString& text) {
    if (isReadOnly()) return;
    insert(text);
}

void Edit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // A period is never inserted; what a dot means is left to whoever listens to sig_Dot.
    if (key == Qt::Key_Period) {
        emit sig_Dot();
        return;
    }
    // Return hides the letter keyboard if it is visible for this edit; in every other case it
    // opens the keypad that matches this edit's kind.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        NumCharInput* k = NumCharInput::existing();
        if (k && k->isVisible() && k->target() == this)
            k->HideUpdate();
        else
            openKeypad();
        return;
    }
    if (m_kind == Numeric && m_digitsToOwner) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) {
            // Qt::Key_0 to Qt::Key_9 are consecutive codes, so this subtraction yields the digit 0
            // to 9.
            emit sig_keyPress(key - Qt::Key_0);
            return;
        }
        if (key == Qt::Key_Backspace) {
            emit sig_keyPress(-1);
            return;
        }
        // Other keys do not change a value field.
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void Edit::SlotRange(int minimum, int maximum) {
    m_min = minimum;
    m_max = maximum;
    // A bound of -1 means unbounded; the bounds are stored, but the text is left as it is.
    if (m_min == -1 || m_max == -1) return;
    // For example, bounds (10, 5) are swapped to (5, 10), and the text "12" then becomes "10";
    // text that is not an integer stays unchanged.
    if (m_min > m_max) std::swap(m_min, m_max);
    bool ok = false;
    const int value = text().toInt(&ok);
    if (ok) setText(QString::number(std::clamp(value, m_min, m_max)));
}

}  // namespace mm
