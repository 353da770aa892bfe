#include "ui/WidgetDialogService.h"

#include <QApplication>
#include <QDebug>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace mm {

namespace {
void styleLarge(QWidget* w) {
    QFont f = w->font();
    f.setPointSize(16);
    w->setFont(f);
}
}  // namespace

void WidgetDialogService::note(const QString& text) {
    qInfo() << "note:" << text;
    QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok, QApplication::activeWindow());
    styleLarge(&box);
    box.exec();
}

bool WidgetDialogService::question(const QString& text, DefaultButton preset) {
    qInfo() << "question:" << text;
    QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setDefaultButton(preset == DefaultButton::No ? QMessageBox::No : QMessageBox::Yes);
    styleLarge(&box);
    const bool yes = box.exec() == QMessageBox::Yes;
    qInfo() << "answer:" << (yes ? "yes" : "no");
    return yes;
}

std::optional<QString> WidgetDialogService::password(const QString& prompt) {
    bool ok = false;
    const QString entry = QInputDialog::getText(QApplication::activeWindow(), QString(), prompt, QLineEdit::Password,
                                                QString(), &ok);
    if (!ok) return std::nullopt;
    return entry;
}

}  // namespace mm
