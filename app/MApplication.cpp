/*
 * Application object that watches every event: a press is logged at most once a second through
 * TouchLogThrottle and handed to the session, which may swallow a press that only wakes the
 * screen. A release stops the calibration-hint timer unless the hint is already showing.
 */
#include "app/MApplication.h"

#include "core/Session.h"
#include "text/TextTable.h"
#include "service/DialogService.h"

#include <QDebug>
#include <QMouseEvent>

namespace mm {

MApplication::MApplication(int& argc, char** argv) : QApplication(argc, argv) {
    m_clock.start();
    calibrationTimer.setSingleShot(true);
    connect(&calibrationTimer, &QTimer::timeout, this, [this] {
        // The hint appears only when simulatedCameras is set; otherwise the timeout does nothing.
        if (!simulatedCameras) return;
        calibrationHintShowing = true;
        dialogs().note(tz("松开手进入触摸屏校正..."));
    });
}

bool MApplication::notify(QObject* receiver, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        if (m_touchLog.shouldLog(m_clock.elapsed())) {
            QString description;
            QDebug(&description) << event;
            qInfo().noquote() << "MApplication::notify touch once!" << (receiver ? receiver->objectName() : QString())
                              << description;
        }
        if (Session* s = session()) {
            // Returning true here means the receiver never sees this press.
            if (s->touched()) return true;  // the touch only woke the screen
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        if (!calibrationHintShowing) calibrationTimer.stop();
    }
    return QApplication::notify(receiver, event);
}

}  // namespace mm
