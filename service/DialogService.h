#pragma once
// Every message box, question and password box of the monitor goes through this service, so that
// unattended runs can answer them (notes OK, questions No, password boxes cancel) and log their text.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace mm {

// The button a question box starts with, the one Enter presses. A question whose Yes deletes
// something or restarts the computer starts on No.
enum class DefaultButton { Yes, No };

class DialogService {
public:
    virtual ~DialogService() = default;
    // A note or warning with one OK button.
    virtual void note(const QString& text) = 0;
    // A yes/no question; true for yes.
    virtual bool question(const QString& text, DefaultButton preset = DefaultButton::Yes) = 0;
    // A password box; nullopt when cancelled.
    virtual std::optional<QString> password(const QString& prompt) = 0;
};

// Answers without a screen and logs every text.
class UnattendedDialogService : public DialogService {
public:
    void note(const QString& text) override;
    bool question(const QString& text, DefaultButton preset = DefaultButton::Yes) override;
    std::optional<QString> password(const QString& prompt) override;
};

// Scripted answers for tests; records the texts it was shown.
class ScriptedDialogService : public DialogService {
public:
    void note(const QString& text) override;
    bool question(const QString& text, DefaultButton preset = DefaultButton::Yes) override;
    std::optional<QString> password(const QString& prompt) override;
    QStringList notes;
    QStringList questions;
    QList<DefaultButton> presets;  // of each question
    QStringList passwordPrompts;
    bool answer = false;
    std::optional<QString> passwordAnswer;
};

DialogService& dialogs();
void setDialogService(std::unique_ptr<DialogService> service);

}  // namespace mm
