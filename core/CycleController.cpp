#include "core/CycleController.h"

#include "io/ControlPort.h"
#include "io/SignalState.h"

namespace mm {

CycleController::CycleController(ControlPort& port, SignalState& signalState, QObject* parent)
    : QObject(parent), m_port(port), m_signals(signalState) {
    setObjectName(QStringLiteral("CycleController"));
    createTimers();
}

CycleController::~CycleController() = default;

void CycleController::createTimers() {
    m_runTimer.setSingleShot(true);
    connect(&m_runTimer, &QTimer::timeout, this, &CycleController::Run);
    for (int d = 0; d < int(m_detectTimers.size()); ++d) {
        QTimer& t = m_detectTimers[size_t(d)];
        t.setSingleShot(true);
        connect(&t, &QTimer::timeout, this, [this, d] { TimerUp(d); });
    }
    for (QTimer& t : m_inputDebounce) t.setSingleShot(true);
    for (QTimer* t : {&m_inCheck, &m_drawHint, &m_timerShow, &m_outNg, &m_notAllowClose, &m_notAllowThimble})
        t->setSingleShot(true);
    for (QTimer& t : m_output5) t.setSingleShot(true);
    connect(&m_fps, &QTimer::timeout, this, &CycleController::SlotFPS);
}

void CycleController::start() {
    // Input changes run the cycle at once; an output change is followed by a pass in 1 ms.
    connect(&m_port, &ControlPort::sigIOChange, this, &CycleController::Run, Qt::UniqueConnection);
    connect(&m_port, &ControlPort::outputsChanged, this, [this] { m_runTimer.start(1); }, Qt::UniqueConnection);
    connect(this, &CycleController::runPassed, &m_port, &ControlPort::feed, Qt::UniqueConnection);
    m_fps.start(1000);
    m_runTimer.start(5);
}

void CycleController::setOutput(int k, bool active) { m_signals.setOutput(k, active); }

void CycleController::publishOutputs() { m_port.publishOutputs(m_signals.outputs()); }

bool CycleController::inputEdge(int k) {
    const bool edge = m_signals.inputEdge(k, m_port.boardInputs());
    if (m_signals.takeOutputsChanged()) publishOutputs();
    return edge;
}

void CycleController::Run() {
    // The cycle's pass; the signal and camera steps join here as their subsystems arrive.
    emit runPassed();
    m_runTimer.start(100);
}

void CycleController::TimerUp(int) {}

void CycleController::SlotFPS() {
    if (m_runMode == 3) return;
    m_blinkPhase = !m_blinkPhase;
    emit blinkChanged(m_blinkPhase);
}

}  // namespace mm
