#pragma once
// The monitor's controller without widgets: owns the databases, the settings, the cycle timers
// and the cycle state, and runs the start-up steps that do not need a screen. The main window
// MoJuWizard owns one and shows what it holds.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>
#include <memory>
#include <vector>

namespace mm {

class CameraSupervision;
class SaveFialImageThread;
class SystemParamStore;

class CycleController : public QObject {
    Q_OBJECT
public:
    explicit CycleController(QObject* parent = nullptr);
    ~CycleController() override;

    // Start-up of the controller: timers, databases, settings, result folders, day checks, and
    // the first Run. False when the parameter databases cannot be opened even from the defaults.
    bool start();

    SystemParamStore& paramStore() { return *m_store; }

    // Cycle state read by the screens.
    int runMode = 3;      // 1 running, 2 learning, 3 stopped
    int alarmState = 1;   // 0, 1 normal, 2 NG review, 3 area setting
    int stage = 0;
    int displayPhase = 0;
    bool blinkPhase = false;
    bool screenOn = true;
    int userLevel = 0;    // 0 not logged in, 1 primary, 2 advanced

    // Touch seen by the application: restarts the logout and screen-off timers; returns true when
    // the touch only woke the screen and must do nothing else.
    bool touched();
    void setScreen(bool on);

    // Timers created at start-up (names as the design calls them).
    QTimer TSClibrate, TimerLogout, TimerLCD;
    std::array<QTimer, 8> TimerCheckInput;
    QTimer runTimer, InCheck, drawHintTimer, TimerShow, OutTimerOutNG, OutTimerNotAllowClose,
        OutTimerNotAllowThimble;
    std::array<QTimer, 8> detectTimers;
    std::array<QTimer, 2> output5Timers;
    QTimer checkDateTimer, fpsTimer;

public slots:
    void Run();
    void TimerUp(int detection);
    void SlotFPS();
    void SlotCheckDate();
    void TimerLogoutSlot();
    void TimerLCDSlot();

signals:
    void blinkChanged(bool phase);
    void runPassed();

private:
    void createTimers();
    void createResultFolders();
    // Camera discovery and creation (replay folders from the command line join the search).
    void startCameras();
    // The image-record slots for every camera and the thread that files them.
    void startImageRecords();
    // Once the main screen is up: the clearing questions of the serial numbers.
    void askCameraQuestions();

    SystemParamStore* m_store;
    std::unique_ptr<SaveFialImageThread> m_recordThread;
    std::vector<CameraSupervision*> m_supervisions;
};

// At most one touch log line per second.
struct TouchLogThrottle {
    qint64 lastMs = -1;
    bool shouldLog(qint64 nowMs) {
        if (lastMs >= 0 && nowMs - lastMs <= 1000) return false;
        lastMs = nowMs;
        return true;
    }
};

// The process-wide controller (the one the main window owns), or nullptr before it exists.
CycleController* controller();
void setController(CycleController* c);

}  // namespace mm
