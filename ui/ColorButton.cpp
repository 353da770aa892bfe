/*
 * Styles the push buttons of the touch screens and keeps them from taking keyboard focus. The text
 * form takes its colour kind through styleFor; the picture form sizes itself to its picture.
 */
#include "ui/ColorButton.h"

namespace mm {

// Any kind other than Red gets the blue colour. The pressed colour is the same translucent blue
// for both kinds.
QString ColorButton::styleFor(int kind) {
    return QStringLiteral(
               "QPushButton{background-color: %1;border-radius: 4px;opacity:1;font-size: 18px;color: white}"
               "QPushButton:pressed{background-color: rgba(38, 135, 242, 0.5);color: white;}")
        .arg(kind == Red ? QStringLiteral("#F24C3F") : QStringLiteral("#2687F2"));
}

ColorButton::ColorButton(const QString& text, int kind, QWidget* parent) : QPushButton(text, parent) {
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(styleFor(kind));
}

ColorButton::ColorButton(const QPixmap& picture, QWidget* parent) : QPushButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setIcon(QIcon(picture));
    // A null picture falls back to a 64 by 64 button, so the button never collapses to zero size.
    const QSize size = picture.isNull() ? QSize(64, 64) : picture.size();
    setIconSize(size);
    setFixedSize(size);
    setStyleSheet(QStringLiteral("QPushButton{background-color:transparent;border:none;padding:0px;}"
                                 "QPushButton:pressed{background-color:rgba(38, 135, 242, 0.5);}"));
}

}  // namespace mm
