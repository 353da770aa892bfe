#pragma once
// A finger on the offscreen screens: taps on widgets and on the keys of the on-screen keypads,
// and the answer to a modal box that an operation opens.

#include "ui/Edit.h"
#include "ui/NumberKeyPad.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace mmtest {

// A press and release in the middle of the widget, its window made the active one first as a
// touch on a real screen would.
inline void tap(QWidget* w) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
    QApplication::setActiveWindow(w->window());
    // A check box takes a touch on its box or its text, at its left end.
    const QPoint at = qobject_cast<QCheckBox*>(w) ? QPoint(12, w->height() / 2) : w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
}

// Taps the number pad's keys: digits, 'b' for "退格", 'd' for "确定".
inline void tapKeys(const char* keys) {
    mm::NumberKeyPad* pad = mm::NumberKeyPad::existing();
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(pad->isVisible());
    for (const char* k = keys; *k; ++k) {
        const QString name = *k == 'b' ? QStringLiteral("keyBack")
                             : *k == 'd' ? QStringLiteral("keyDone")
                                         : QStringLiteral("key") + QLatin1Char(*k);
        auto* key = pad->findChild<QPushButton*>(name);
        ASSERT_NE(key, nullptr) << name.toStdString();
        tap(key);
    }
}

// Runs answer on the next modal box of class T once it is shown (polled from the event loop
// that the box's exec() runs).
template <class T>
void whenShown(std::function<void(T*)> answer) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        T* box = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        answer(box);
    });
    poll->start();
}

}  // namespace mmtest
