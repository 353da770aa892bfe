#pragma once
// Every message box, question and password box of the monitor goes through this service, so that
// unattended runs can answer them (notes OK, questions No, password boxes cancel) and log their text.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace mm {

// The button a question box starts with, the one Enter presses. A question whose Yes deletes
// something or restarts the computer starts on No.
enum class DefaultButton { Yes, No };

// What the login box is told about one entry: accepted (the box closes), or refused with the
// prompt the box shows next.
struct LoginVerdict {
    bool accepted = false;
    QString retryPrompt;
};
using LoginCheck = std::function<LoginVerdict(const QString& entry)>;

class DialogService {
public:
    virtual ~DialogService() = default;
    // A note or warning with one OK button.
    virtual void note(const QString& text) = 0;
    // A yes/no question; true for yes.
    virtual bool question(const QString& text, DefaultButton preset = DefaultButton::Yes) = 0;
    // A password box; nullopt when cancelled.
    virtual std::optional<QString> password(const QString& prompt) = 0;
    // The login box: every entry goes to check; a refused entry keeps asking with the prompt
    // the check gives. True when an entry was accepted, false when cancelled. This form asks
    // through password() and says why after each refusal, at most kLoginRounds times, so that a
    // box answered by a script can never loop; the touch screen keeps one box open instead.
    virtual bool login(const QString& prompt, const LoginCheck& check);
    static constexpr int kLoginRounds = 5;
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
