#pragma once
// The style sheet text every screen and dialog starts with; each adds its own rules after it.

#include <QString>

namespace mm {

// Dark widgets without borders, the title bar, tabs, push buttons, labels, radio and check boxes,
// list widgets, scroll bars and line edits of the touch screens.
QString baseStyleSheet();

// The built-in pictures of the screens (icons of the menu, the bottom bar and the check boxes);
// safe to call more than once.
void initUiResources();

}  // namespace mm
