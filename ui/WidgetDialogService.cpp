/*
 * Implements DialogService with modal touch-screen boxes parented to the active window: tipbox for
 * notes and questions, whose texts and answers go to qInfo, and inputbox for the password and the
 * checked login. Each call blocks in exec() until its box closes.
 */
#include "ui/WidgetDialogService.h"

#include "ui/inputbox.h"
#include "ui/tipbox.h"

#include <QApplication>
#include <QDebug>

namespace mm {

void WidgetDialogService::note(const QString& text) {
    qInfo() << "note:" << text;
    tipbox box(text, tipbox::Note, QApplication::activeWindow());
    box.exec();
}

bool WidgetDialogService::question(const QString& text, DefaultButton preset) {
    qInfo() << "question:" << text;
    tipbox box(text, tipbox::Question, QApplication::activeWindow());
    // A Yes preset makes OK the default button.
    box.setDefaultOk(preset == DefaultButton::Yes);
    const bool yes = box.exec() == QDialog::Accepted;
    qInfo() << "answer:" << (yes ? "yes" : "no");
    return yes;
}

std::optional<QString> WidgetDialogService::password(const QString& prompt) {
    inputbox box(prompt, nullptr, QApplication::activeWindow());
    // Cancel gives nullopt. With no check, the box accepts any entry, including an empty one.
    if (box.exec() != QDialog::Accepted) return std::nullopt;
    return box.entry();
}

bool WidgetDialogService::login(const QString& prompt, const LoginCheck& check) {
    inputbox box(prompt, check, QApplication::activeWindow());
    // The check runs inside the box, so Accepted comes only after the check accepted an entry.
    return box.exec() == QDialog::Accepted;
}

}  // namespace mm
