#pragma once
// The screens' push button: white text on blue, or on red for the red kind; or, in its second
// form, only a picture (the zoom and move buttons of the main screen).

#include <QPixmap>
#include <QPushButton>

namespace mm {

class ColorButton : public QPushButton {
    Q_OBJECT
public:
    enum Kind { Blue = 0, Red = 1 };

    explicit ColorButton(const QString& text, int kind = Blue, QWidget* parent = nullptr);
    // Picture only: the button takes the picture's size and draws no background.
    explicit ColorButton(const QPixmap& picture, QWidget* parent = nullptr);

    static QString styleFor(int kind);
};

}  // namespace mm
