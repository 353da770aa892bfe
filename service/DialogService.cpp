/*
 * Implements the shared login loop on top of password(), the unattended and scripted services, and
 * a process-wide instance that starts unattended and can be replaced at start-up.
 */
#include "service/DialogService.h"

#include <QDebug>

namespace mm {

bool DialogService::login(const QString& prompt, const LoginCheck& check) {
    QString shown = prompt;
    // Each round shows the current prompt. A refused entry replaces that prompt with the check's
    // retry text and also shows the text as a note, so five refusals in a row end with false.
    for (int round = 0; round < kLoginRounds; ++round) {
        const std::optional<QString> entry = password(shown);
        if (!entry) return false;
        const LoginVerdict verdict = check(*entry);
        if (verdict.accepted) return true;
        shown = verdict.retryPrompt;
        note(shown);
    }
    qWarning() << "login box closed after" << kLoginRounds << "refused entries";
    return false;
}

void UnattendedDialogService::note(const QString& text) { qInfo() << "unattended note:" << text; }

bool UnattendedDialogService::question(const QString& text, DefaultButton) {
    qInfo() << "unattended question answered No:" << text;
    return false;
}

std::optional<QString> UnattendedDialogService::password(const QString& prompt) {
    qInfo() << "unattended password box cancelled:" << prompt;
    return std::nullopt;
}

// Every question is recorded with its preset, so tests can check which button Enter would press;
// all questions get the same answer.
void ScriptedDialogService::note(const QString& text) { notes << text; }
bool ScriptedDialogService::question(const QString& text, DefaultButton preset) {
    questions << text;
    presets << preset;
    return answer;
}
std::optional<QString> ScriptedDialogService::password(const QString& prompt) {
    passwordPrompts << prompt;
    return passwordAnswer;
}

namespace {
std::unique_ptr<DialogService>& instance() {
    static std::unique_ptr<DialogService> p = std::make_unique<UnattendedDialogService>();
    return p;
}
}  // namespace

DialogService& dialogs() { return *instance(); }
void setDialogService(std::unique_ptr<DialogService> service) {
    // A null argument is ignored, so dialogs() always has an instance to return.
    if (service) instance() = std::move(service);
}

}  // namespace mm
