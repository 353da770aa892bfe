#pragma once
// Dialogs on the touch screen: the large question and note box, and the login box with its
// number pad, so that no keyboard is needed.

#include "service/DialogService.h"

namespace mm {

class WidgetDialogService : public DialogService {
public:
    void note(const QString& text) override;
    bool question(const QString& text, DefaultButton preset = DefaultButton::Yes) override;
    std::optional<QString> password(const QString& prompt) override;
    bool login(const QString& prompt, const LoginCheck& check) override;
};

}  // namespace mm
