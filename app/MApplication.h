#pragma once
// The application object: logs touches (at most once a second), restarts the logout and
// screen-off timers on every touch, and lets a touch on a dark screen only wake it.

#include "core/Session.h"

#include <QApplication>

#include <QElapsedTimer>
#include <QTimer>

namespace mm {

class MApplication : public QApplication {
    Q_OBJECT
public:
    MApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // The touch-calibration hint timer (started by the maintenance action that offers it).
    QTimer calibrationTimer;
    bool calibrationHintShowing = false;
    bool simulatedCameras = false;

private:
    QElapsedTimer m_clock;
    TouchLogThrottle m_touchLog;
};

}  // namespace mm
