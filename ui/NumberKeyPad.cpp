/*
 * Places the numeric keypad, shared like the letter keyboard through a lazily created instance,
 * and decides where on a window any such pad goes. Twelve keys sit on a four-column grid computed
 * by keyRect. Digits go straight into the target Edit or, when the edit asks for them, to the edit
 * itself through padKey, with -1 meaning backspace. freshEntry makes the first digit after openFor
 * replace the edit's text instead of adding to it.
 */
#include "ui/NumberKeyPad.h"

#include "ui/ColorButton.h"
#include "ui/Edit.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace mm {

namespace {
constexpr int kKeyWidth = 100;
constexpr int kKeyHeight = 70;
constexpr int kStepX = 106;
constexpr int kStepY = 76;
constexpr int kMargin = 5;
NumberKeyPad* g_pad = nullptr;
}  // namespace

// Below the edit by 5 pixels; within 50 pixels of the screen bottom it goes above with a 40-pixel
// gap, is then held inside the parent, and goes 5 above the edit if its bottom still reaches the
// parent's. Example: window 1080 high, pad 232, edit at y 900 with height 40: y 945 would end at
// 1177, past 1030, so y = 940 - 232 - 40 = 668. x keeps the edit's left edge unless the pad would
// pass the parent's right side.
QPoint keypadPosition(const QRect& editRect, const QSize& parent, const QSize& pad, int screenHeight) {
    const int editBottom = editRect.y() + editRect.height();
    int y = editBottom + 5;
    if (y + pad.height() > screenHeight - 50) y = editBottom - pad.height() - 40;
    if (y + pad.height() > parent.height()) y = parent.height() - pad.height();
    if (!(y + pad.height() < parent.height())) y = editRect.y() - pad.height() - 5;
    int x = editRect.x();
    if (x + pad.width() > parent.width()) x = parent.width() - pad.width();
    return {x, y};
}

// Keys fill four columns left to right: index 5 is column 1, row 1, at x 111, y 81; "0" is index
// 9, "退格" 10 and "确定" 11.
QRect NumberKeyPad::keyRect(int i) {
    return {kMargin + (i % 4) * kStepX, kMargin + (i / 4) * kStepY, kKeyWidth, kKeyHeight};
}

// 428 by 232 pixels for three rows of four keys.
QSize NumberKeyPad::padSize() { return {2 * kMargin + 3 * kStepX + kKeyWidth, 2 * kMargin + 2 * kStepY + kKeyHeight}; }

NumberKeyPad* NumberKeyPad::existing() { return g_pad; }

NumberKeyPad::~NumberKeyPad() {
    if (g_pad == this) g_pad = nullptr;
}

NumberKeyPad& NumberKeyPad::instance() {
    if (!g_pad) g_pad = new NumberKeyPad;
    return *g_pad;
}

NumberKeyPad::NumberKeyPad() {
    setObjectName(QStringLiteral("numberKeyPad"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#numberKeyPad{background-color:#505050;border:1px solid #BDBDBD;}"));
    const char* labels[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    auto place = [this](QPushButton* key, int i) {
        key->setParent(this);
        key->setFocusPolicy(Qt::NoFocus);
        key->setGeometry(keyRect(i));
    };
    for (int i = 0; i < 10; ++i) {
        auto* key = new ColorButton(QString::fromLatin1(labels[i]));
        key->setObjectName(QStringLiteral("key%1").arg(QLatin1String(labels[i])));
        place(key, i);
        const int digit = QString::fromLatin1(labels[i]).toInt();
        connect(key, &QPushButton::clicked, this, [this, digit] { setContent(digit); });
    }
    auto* back = new ColorButton(QStringLiteral("退格"));
    back->setObjectName(QStringLiteral("keyBack"));
    place(back, 10);
    connect(back, &QPushButton::clicked, this, &NumberKeyPad::eraseContent);
    auto* done = new ColorButton(QStringLiteral("确定"));
    done->setObjectName(QStringLiteral("keyDone"));
    place(done, 11);
    connect(done, &QPushButton::clicked, this, &NumberKeyPad::HideUpdate);
    setFixedSize(padSize());
    hide();
}

void NumberKeyPad::placeNextTo(QWidget* pad, Edit* edit) {
    QWidget* window = edit->window();
    // The pad moves into the edit's top-level window so it can be drawn over any widget there.
    if (pad->parentWidget() != window) pad->setParent(window);
    const QRect editRect(edit->mapTo(window, QPoint(0, 0)), edit->size());
    int screenHeight = window->height();
    if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen())
        screenHeight = screen->geometry().bottom() + 1 - window->mapToGlobal(QPoint(0, 0)).y();
    pad->move(keypadPosition(editRect, window->size(), pad->size(), screenHeight));
    pad->show();
    pad->raise();
}

void NumberKeyPad::openFor(Edit* edit) {
    m_target = edit;
    // Keeps the edit's text but marks it to be replaced by the first digit typed.
    eraseAll();
    freshEntry = true;
    edit->setKeypadOpen(true);
    placeNextTo(this, edit);
}

void NumberKeyPad::setContent(int digit) {
    if (!m_target) return;
    // Edits that take digits themselves get each one through padKey and handle it their own way.
    if (m_target->digitsToOwner()) {
        m_target->padKey(digit);  // the owner reads and clears freshEntry
        return;
    }
    // The first digit after opening, or after the text was erased to empty, clears the old text.
    if (freshEntry) m_target->clear();
    freshEntry = false;
    m_target->insert(QString::number(digit));
}

void NumberKeyPad::eraseContent() {
    if (!m_target) return;
    if (m_target->digitsToOwner()) {
        m_target->padKey(-1);
        return;
    }
    m_target->backspace();
    // Erasing down to empty makes the next digit start a fresh entry again.
    if (m_target->text().isEmpty()) freshEntry = true;
}

void NumberKeyPad::eraseAll() { freshEntry = true; }

void NumberKeyPad::HideUpdate() {
    // Taking the focus from the edit commits it; the focus-out closes the pad.
    if (m_target && m_target->hasFocus()) {
        m_target->clearFocus();
        return;
    }
    if (m_target) m_target->setKeypadOpen(false);
    // Logs only when the pad was actually shown.
    if (isVisible()) qInfo() << "gpNumKeyPad is closed";
    hide();
}

}  // namespace mm
