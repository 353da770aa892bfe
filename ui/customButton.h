#pragma once
// A checkable push button: blue while checked, red while not (the temperature chart's switches).

#include <QPushButton>

namespace mm {

class customButton : public QPushButton {
    Q_OBJECT
public:
    explicit customButton(const QString& text, QWidget* parent = nullptr);
};

}  // namespace mm
