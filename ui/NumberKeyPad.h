#pragma once
// The number pad of the touch screen, one for the whole program: "1".."9", "0", "退格" and
// "确定", on buttons that never take the focus, so the edit being typed into keeps it. The pad
// is a frameless tool window owned by the edit's window, so that it also works over a modal box.

#include "ui/Edit.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

namespace mm {



// Where a keypad of size pad goes for an edit at editRect, all in the coordinates of the
// parent of size parent, on a screen screenHeight high (measured from the parent's top): below
// the edit when it fits, else above it; never past the parent's right edge.
QPoint keypadPosition(const QRect& editRect, const QSize& parent, const QSize& pad, int screenHeight);

class NumberKeyPad : public QWidget {
    Q_OBJECT
public:
    static NumberKeyPad& instance();
    // The one pad, if it was made already (tests, and the closing of every pad).
    static NumberKeyPad* existing();
    ~NumberKeyPad() override;

    // Where key i sits on the pad (keys in the order 1..9, 0, 退格, 确定) and the pad's size.
    static QRect keyRect(int index);
    static QSize padSize();

    // Opens for the edit: content erased (the next key replaces it), placed next to it.
    void openFor(Edit* edit);
    Edit* target() const { return m_target; }
    // The next digit replaces the field's content.
    bool freshEntry = true;

    // Shows a top-level keypad next to an edit, in the coordinates of the edit's window.
    static void placeNextTo(QWidget* pad, Edit* edit);

public slots:
    void setContent(int digit);
    void eraseContent();
    void eraseAll();
    void HideUpdate();

private:
    NumberKeyPad();
    QPointer<Edit> m_target;
};

}  // namespace mm
