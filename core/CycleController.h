#pragma once
// The inspection cycle: turns the machine's signals into timed detections and the judgements into
// the interlock outputs. It runs on the GUI thread, driven by its own single-shot timer and woken
// at once by every input change the IO link reports.
//
// The screens read the cycle state through the accessors and follow the signals; they never
// touch the timers.

#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>

namespace mm {

class ControlPort;
class SignalState;

class CycleController : public QObject {
    Q_OBJECT
public:
    CycleController(ControlPort& port, SignalState& signalState, QObject* parent = nullptr);
    ~CycleController() override;

    // Connects the link's wake-ups and schedules the first pass in 5 ms.
    void start();

    int runMode() const { return m_runMode; }        // 1 running, 2 learning, 3 stopped
    int alarmState() const { return m_alarmState; }  // 0, 1 normal, 2 NG review, 3 area setting
    int stage() const { return m_stage; }
    int displayPhase() const { return m_displayPhase; }
    bool blinkPhase() const { return m_blinkPhase; }

    // Output k+1 active or idle through the signal rules; nothing reaches the board before
    // publishOutputs.
    void setOutput(int k, bool active);
    // Hands the output word to the IO link.
    void publishOutputs();
    // Rising edge of input k+1 on the link's latest input word (a door reset is published).
    bool inputEdge(int k);

public slots:
    void Run();
    void TimerUp(int detection);
    void SlotFPS();

signals:
    void blinkChanged(bool phase);
    // One pass of Run ended (feeds the IO thread's heartbeat; screens refresh on it).
    void runPassed();

private:
    void createTimers();

    ControlPort& m_port;
    SignalState& m_signals;

    int m_runMode = 3;
    int m_alarmState = 1;
    int m_stage = 0;
    int m_displayPhase = 0;
    bool m_blinkPhase = false;

    QTimer m_runTimer;
    std::array<QTimer, 8> m_detectTimers;
    std::array<QTimer, 8> m_inputDebounce;  // TimerCheckInput
    QTimer m_inCheck, m_drawHint, m_timerShow, m_outNg, m_notAllowClose, m_notAllowThimble;
    std::array<QTimer, 2> m_output5;
    QTimer m_fps;
};

}  // namespace mm
