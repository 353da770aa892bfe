#pragma once
// A combo box for the touch screen: never takes the keyboard focus, shows a plain list as its
// pop-up, ignores the mouse wheel and tells about every press, so that a screen can open its own
// chooser or keypad instead.

#include <QComboBox>

namespace mm {

class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace mm
