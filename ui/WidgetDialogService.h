#pragma once
// Dialogs on the touch screen: large modal boxes for notes, questions and the password.

#include "service/DialogService.h"

namespace mm {

class WidgetDialogService : public DialogService {
public:
    void note(const QString& text) override;
    bool question(const QString& text, DefaultButton preset = DefaultButton::Yes) override;
    std::optional<QString> password(const QString& prompt) override;
};

}  // namespace mm
