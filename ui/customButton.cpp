/*
 * Provides a checkable push button that takes no focus, red while unchecked and blue while
 * checked.
 */
#include "ui/customButton.h"

namespace mm {

customButton::customButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("QPushButton{background-color:#F24C3F;border-radius:4px;font-size:18px;color:white;}"
                                 "QPushButton:checked{background-color:#2687F2;}"));
}

}  // namespace mm
