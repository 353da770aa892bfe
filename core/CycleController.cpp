/*
 * Drives the machine's inspection cycle from a Run pass that reschedules itself: 5 ms after start,
 * 1 ms after an output change, at once on a confirmed input, every 100 ms normally and every 500
 * ms while a camera is lost. Each pass takes debounced input edges and fetches every station's
 * frame. It then takes the camera-loss, alarm, re-check or normal branch, and endPass publishes
 * the output word with its fail-safe word and arms the mold-open guard. An input event runs
 * cycleStart, which fills per-stage-kind pending masks with one bit per camera, and startDelays,
 * whose 100 ms delay timers tick TimerUp until the stations are judged and CheckNG runs.
 * Operator-facing faults are kept by key in m_faults, and watchers raise and clear them for the IO
 * board, frame sizes, templates and picture writing.
 */
#include "core/CycleController.h"

#include "cameras/CameraInterface.h"
#include "core/CameraStation.h"
#include "core/LatencyRecord.h"
#include "core/ParallelInspection.h"
#include "inspection/IgnoreMaps.h"
#include "inspection/TemplateLibrary.h"
#include "io/ControlPort.h"
#include "io/SignalState.h"
#include "params/SystemParams.h"
#include "records/ImageRecordTable.h"
#include "records/RecordLog.h"
#include "records/SaveFialImageThread.h"
#include "service/DialogService.h"
#include "text/TextTable.h"

#include <QDebug>

namespace mm {

namespace {
// Every check reads the live parameters afresh, so settings copied in by takeSettings or
// cycleStart take effect in the very next test.
const SystemParams& P() { return liveParams(); }
}  // namespace

CycleController::CycleController(ControlPort& port, SignalState& signalState, ImageRecordTable& records,
                                 QObject* parent)
    : QObject(parent),
      m_port(port),
      m_signals(signalState),
      m_records(records),
      m_parallel(std::make_unique<ParallelInspection>()) {
    setObjectName(QStringLiteral("CycleController"));
    // detectSlotCount() as the forced stage means "none forced"; Run compares against it before
    // calling forcedStageStart.
    m_forcedStage = detectSlotCount();
    // The first stage shown is the product (0) only when product detection is on, otherwise the
    // mold cavity (1).
    m_stage = P().productDetectEnabled == 1 ? 0 : 1;
    createTimers();
}

CycleController::~CycleController() = default;

void CycleController::createTimers() {
    m_runTimer.setSingleShot(true);
    connect(&m_runTimer, &QTimer::timeout, this, &CycleController::Run);
    // Delay timers are not single-shot: each keeps calling TimerUp every 100 ms until its delay
    // has run out or the detection is no longer held.
    for (int d = 0; d < kMaxDetections; ++d)
        connect(&m_delayTimers[size_t(d)], &QTimer::timeout, this, [this, d] { TimerUp(d); });
    for (int k = 0; k < int(m_inputTimers.size()); ++k) {
        m_inputTimers[size_t(k)].setSingleShot(true);
        // One single-shot debounce timer per input; its timeout confirms the event only if the
        // input is still on.
        connect(&m_inputTimers[size_t(k)], &QTimer::timeout, this, [this, k] { TimerCheckInput(k); });
    }
    for (QTimer* t : {&m_timerShow, &m_inCheck, &m_outNg, &m_notAllowClose, &m_notAllowThimble}) t->setSingleShot(true);
    connect(&m_timerShow, &QTimer::timeout, this, &CycleController::TimerShow);
    connect(&m_inCheck, &QTimer::timeout, this, &CycleController::InCheck);
    connect(&m_outNg, &QTimer::timeout, this, &CycleController::OutTimerOutNG);
    connect(&m_notAllowClose, &QTimer::timeout, this, &CycleController::OutTimerNotAllowClose);
    connect(&m_notAllowThimble, &QTimer::timeout, this, &CycleController::OutTimerNotAllowThimble);
    // The extra-delay timers switch Output5 on when they expire; output5AndInputs starts them from
    // inputs 3 and 4.
    for (QTimer& t : m_output5) {
        t.setSingleShot(true);
        connect(&t, &QTimer::timeout, this, [this] {
            setOutput(Output5, true);
            publishOutputs();
        });
    }
    connect(&m_fps, &QTimer::timeout, this, &CycleController::SlotFPS);
}

// Stations past kMaxCameras are dropped and never fetched or judged.
void CycleController::setStations(const std::vector<CameraStation*>& stations) {
    m_stations = stations;
    if (m_stations.size() > size_t(kMaxCameras)) m_stations.resize(size_t(kMaxCameras));
}

void CycleController::start() {
    // Input changes run the cycle at once; an output change is followed by a pass in 1 ms.
    connect(&m_port, &ControlPort::sigIOChange, this, &CycleController::Run, Qt::UniqueConnection);
    connect(&m_port, &ControlPort::outputsChanged, this, [this] { m_runTimer.start(1); }, Qt::UniqueConnection);
    // Each finished pass feeds the port (runPassed is emitted at the end of endPass).
    connect(this, &CycleController::runPassed, &m_port, &ControlPort::feed, Qt::UniqueConnection);
    // The IO thread already polls the board: it must never see the idle word StartDetect makes
    // on the way, only the start-up word with the clamp prohibited.
    m_publishHeld = true;
    // StartDetect publishes a reset word, which m_publishHeld swallows, so the only word the board
    // sees is the one published below.
    StartDetect();
    // Until a first mold-cavity detection says otherwise the mold must not close.
    if (P().okNgPulses == 0) setOutput(Clamp, true);
    m_publishHeld = false;
    publishOutputs();
    m_displayPhase = Waiting;
    // The one-second timer drives the board watch and the alarm blink (SlotFPS).
    m_fps.start(1000);
    m_runTimer.start(5);
}

// ---- signals and machine type ------------------------------------------------------------

void CycleController::setOutput(int k, bool active) { m_signals.setOutput(k, active); }

// While m_publishHeld is set nothing reaches the port; otherwise the current word goes out
// together with the word the board falls back on.
void CycleController::publishOutputs() {
    if (m_publishHeld) return;
    m_port.publishOutputs(m_signals.outputs(), failSafeOutputs());
}

// The fail-safe word is the current outputs with the clamp prohibited. In pulse mode (okNgPulses
// non-zero) the ejector output is switched off; otherwise, when the ejector is controlled, it is
// set like the clamp.
std::uint32_t CycleController::failSafeOutputs() const {
    // The board keeps the last word it was given: with nothing judging, nothing may close or eject.
    SignalState held = m_signals;
    held.setOutput(Clamp, true);
    if (P().okNgPulses != 0)
        held.setOutput(Ejector, false);
    else if (P().productNoEjectorControl == 0)
        held.setOutput(Ejector, true);
    return held.outputs();
}

// The port watches the mold-open input (input 0) on its own only while running or learning, not in
// alarm, in level mode, and not on a turntable whose mold side is 1. The debounce is debounceTime
// tenths of a second, e.g. 3 gives 300 ms. Otherwise a zero bit disarms it.
void CycleController::guardMoldOpen() {
    const bool watching = (m_runMode == Running || m_runMode == Learning) && m_alarmState != Alarm &&
                          P().okNgPulses == 0 && !(turntable() && P().moldSide == 1);
    m_port.armCycleStartGuard(watching ? m_signals.boardBitOf(0) : 0u, P().debounceTime * 100,
                              cycleStartGuardWord());
    // This pass answered every mold-open signal it saw, unless one still waits out its debounce.
    if (!m_inputTimers[0].isActive()) m_port.releaseCycleStartGuard(m_guardSeen);
}

// Only prohibitions are added. Product slots are 0 and 2, so productDue holds when either is
// enabled.
std::uint32_t CycleController::cycleStartGuardWord() const {
    // What a cycle start on the mold-open signal prohibits (see cycleStartOutputs), and nothing
    // else: the guard only ever takes permissions back.
    SignalState guarded = m_signals;
    const bool separate = standardMachine() && P().separateDetectSignals == 1;
    bool productDue = false;
    for (int d = 0; d < detectSlotCount() && d < 4; d += 2) productDue = productDue || P().detectEnable[d] != 0;
    // In product-NG pulse mode a cycle start leaves the interlocks idle until the detections.
    const bool pulseMode = productDue && (P().productNgEjectorPulse != 0 || P().productAlarmCutEjector != 0);
    if (pulseMode) return guarded.outputs();
    // The clamp is prohibited at once only without pre-cut, without alarm-cut and without separate
    // signals; example: preCutTime 5 leaves the clamp to TimerUp when 0.5 s of the mold delay
    // remain.
    if (P().preCutTime == 0 && P().moldAlarmCutClamp == 0 && !separate) guarded.setOutput(Clamp, true);
    if (productDue && P().productNoEjectorControl == 0) guarded.setOutput(Ejector, true);
    return guarded.outputs();
}

// Reading an edge may change outputs inside SignalState; they are published right away rather than
// waiting for the end of the pass.
bool CycleController::inputEdge(int k, std::uint32_t lowSeen) {
    const bool edge = m_signals.inputEdge(k, m_port.boardInputs(), lowSeen);
    if (m_signals.takeOutputsChanged()) publishOutputs();
    return edge;
}

bool CycleController::inputLevel(int k) const { return m_signals.inputLevel(k, m_port.boardInputs()); }

// machineType 1 is the two-colour machine and 2 the turntable; every other value counts as
// standard.
bool CycleController::standardMachine() const { return P().machineType != 1 && P().machineType != 2; }
bool CycleController::twoColour() const { return P().machineType == 1; }
bool CycleController::turntable() const { return P().machineType == 2; }

// Even slots are product detections (kind 0), odd ones mold-cavity detections (kind 1); the kind
// indexes the pending masks and re-check counters.
int CycleController::stageKind(int s) const { return s & 1; }

// On two-sided machines a left slot also counts as enabled when its right twin is, e.g. slot 1
// when detectEnable[3] is set; slots 2 and 3 have no twin, and anything outside 0..3 is never
// enabled.
bool CycleController::slotEnabled(int s) const {
    if (s < 0 || s > 3) return false;
    if (standardMachine()) return P().detectEnable[s] != 0;
    return P().detectEnable[s] != 0 || (s + 2 < 4 && P().detectEnable[s + 2] != 0);
}

bool CycleController::detectionPending() const {
    for (int d = 0; d < detectSlotCount(); ++d)
        if (m_delayTimers[size_t(d)].isActive()) return true;
    return false;
}

// ---- Run ---------------------------------------------------------------------------------

void CycleController::Run() {
    // The guard count is read before any work, so guardMoldOpen releases only the mold-open
    // signals this pass has seen.
    m_guardSeen = m_port.cycleStartGuardCount();
    ++m_passCount;
    // The one-time white balance runs on the 50th pass, counted from start or from the last camera
    // loss, which resets m_passCount.
    if (m_passCount == 50 && startupCopies().colorAsMono != 0)
        for (CameraStation* s : m_stations) s->camera()->onceWhiteBalance();
    const bool pending = detectionPending();
    // While a detection delay runs, manual triggers are dropped and input edges are not turned
    // into events.
    if (pending) m_manualTrigger = -1;
    takeInputEdges(pending);
    // m_fetchPass numbers fetch rounds. A camera's last frame round, compared with
    // m_freshFromPass, tells whether its picture came after the trigger, and a new frame clears
    // the camera's await bit.
    ++m_fetchPass;
    for (size_t c = 0; c < m_stations.size(); ++c) {
        if (!m_stations[c]->fetchFrame()) continue;
        m_lastFramePass[c] = m_fetchPass;
        ++m_frameCount[c];
        m_awaitFrame &= ~(1u << c);
    }
    for (size_t c = 0; c < m_stations.size(); ++c) watchFrameSize(c);
    // A lost camera ends the pass here, before any branch could judge.
    if (cameraLossBranch()) return;

    // The alarm takes precedence over a pending re-check, which takes precedence over the normal
    // cycle.
    if (m_alarmState == Alarm) {
        alarmBranch();
    } else if (m_recheckPending) {
        recheckBranch();
    } else {
        doorDetection();
        if (m_runMode == Stopped) {
            if (twoColour()) {
                // While stopped, a two-colour machine still follows the side from inputs 2 and 3
                // unless the mold side pins it.
                if (m_inputEvent[2] && P().moldSide != 1) m_side = 1;
                if (m_inputEvent[3] && P().moldSide != 0) m_side = 0;
            }
            // Signals seen while stopped belong to no cycle: a start later must not judge an
            // image taken at a random moment of the machine's cycle.
            m_inputEvent.fill(false);
            m_inCheck.stop();
        } else {
            if (m_forcedStage != detectSlotCount()) forcedStageStart();
            // forcedStageStart may have judged and raised the alarm, so the state is tested again
            // before inputs start a cycle.
            if (m_alarmState != Alarm) output5AndInputs();
        }
    }
    endPass(100);
}

void CycleController::endPass(int runAgainMs) {
    // Outputs are published before the guard is re-armed, so the guard word is built from the word
    // the board already has.
    publishOutputs();
    guardMoldOpen();
    m_runTimer.start(runAgainMs);
    emit runPassed();
}

void CycleController::takeInputEdges(bool pending) {
    // A mold that closed and opened again while this thread was busy is a new cycle all the same.
    const std::uint32_t lowSeen = m_port.takeLowSeen();
    for (int k = 0; k < 8; ++k) {
        if (!inputEdge(k, lowSeen) || pending) continue;
        m_inputTimers[size_t(k)].stop();
        // A zero debounce makes the event at once; otherwise the timer runs debounceTime × 100 ms,
        // e.g. 2 gives 200 ms.
        if (P().debounceTime <= 0)
            m_inputEvent[size_t(k)] = true;
        else
            m_inputTimers[size_t(k)].start(P().debounceTime * 100);
    }
}

// Out-of-range indices are ignored; only inputs 0..7 have timers here.
void CycleController::TimerCheckInput(int k) {
    if (k < 0 || k >= 8) return;
    m_inputTimers[size_t(k)].stop();
    // The event counts only when the input is still on after the debounce time.
    m_inputEvent[size_t(k)] = inputLevel(k);
    // A confirmed mold open takes the last cycle's permissions back in the very next pass, not
    // up to one pass period later: the machine's ejector may already be waiting for them.
    if (m_inputEvent[size_t(k)]) m_runTimer.start(0);
}

bool CycleController::camerasReady() {
    bool connected = true;
    for (size_t c = 0; c < m_stations.size(); ++c) {
        const CameraStation& s = *m_stations[c];
        if (s.connected && !s.standIn) continue;
        connected = false;
        // The buffer still holds a picture from before the loss; a camera fed by its caller has
        // no such notion.
        if (s.camera() && !s.simulated()) m_awaitFrame |= 1u << c;
    }
    return connected && m_awaitFrame == 0;
}

// Only real, connected cameras are checked. Example: the cycle started at fetch round 40 and a
// camera's last frame came in round 39, so its picture predates the trigger.
bool CycleController::picturesOlderThanTrigger() const {
    for (size_t c = 0; c < m_stations.size(); ++c) {
        const CameraStation& s = *m_stations[c];
        if (s.camera() && !s.simulated() && s.connected && m_lastFramePass[c] < m_freshFromPass) return true;
    }
    return false;
}

// The warning and message go out once per loss (m_cameraOkShown), and hideMessage is emitted once
// on recovery.
bool CycleController::cameraLossBranch() {
    const bool lost = !camerasReady();
    if (!lost) {
        if (!m_cameraOkShown) {
            m_cameraOkShown = true;
            emit hideMessage();
        }
        return false;
    }
    // Resetting the pass count makes the white balance run again 50 passes after the loss.
    m_passCount = 0;
    // Without a camera nothing can be judged: the mold must not close.
    setOutput(Clamp, true);
    if (m_cameraOkShown) {
        m_cameraOkShown = false;
        qWarning() << "a camera is lost: the cycle waits, the clamp stays prohibited";
        emit showMessage(tz("警告：相机丢失，请检查连线！"));
    }
    m_inCheck.stop();
    endPass(500);
    return true;
}

// The door (input 1, or manual 1) always starts a re-check. In semi-auto, input 2 at a stage from
// 1 onward also does.
void CycleController::alarmBranch() {
    const bool door = m_inputEvent[1] || m_manualTrigger == 1;
    const bool semi = P().semiAuto != 0 && m_stage >= 1 && (m_inputEvent[2] || m_manualTrigger == 2);
    if (door || semi) {
        m_inputEvent[0] = m_inputEvent[1] = false;
        m_manualTrigger = -1;
        for (CameraStation* s : m_stations) s->ngCleared.fill(false);
        if (turntable()) {
            // On a turntable the side follows whichever of inputs 0 and 3 alone is on; both on or
            // both off keep the side.
            const bool in1 = inputLevel(0), in4 = inputLevel(3);
            if (in1 && !in4) m_side = 1;
            else if (!in1 && in4) m_side = 0;
        }
        NgReviewRecheck();
    }
    m_inCheck.stop();
}

// Each pass spends one re-check of the current stage kind. The mold clamp is prohibited at each
// re-check without pre-cut, and on the last one with pre-cut.
void CycleController::recheckBranch() {
    const int s = stageKind(m_stage);
    if (m_recheckLeft[size_t(s)] > 0) {
        --m_recheckLeft[size_t(s)];
        m_pendingMask[size_t(s)] = 0;
        if (s == 1 && (P().preCutTime == 0 || m_recheckLeft[1] == 0)) setOutput(Clamp, true);
        publishOutputs();
        for (size_t c = 0; c < m_stations.size(); ++c) {
            // Every station is judged, but only enabled slots below 4 mark a pending result.
            if (m_stage < 4 && P().detectEnable[m_stage] != 0) m_pendingMask[size_t(s)] |= 1u << c;
            RunAlgorithm(int(c), m_stage);
        }
        CheckNG();
    }
    m_inCheck.stop();
}

// Door-triggered detection judges the mold slot straight away through TimerUp(1), with no trigger
// delay. On two-sided machines the records of slot 3 are reset too.
void CycleController::doorDetection() {
    if (P().doorTriggersDetect == 0 || m_runMode == Stopped) return;
    if (!m_inputEvent[1] && m_manualTrigger != 1) return;
    m_manualTrigger = -1;
    for (size_t c = 0; c < m_stations.size(); ++c) {
        for (int slot : {1, 3}) {
            if (slot == 3 && standardMachine()) continue;
            m_stations[c]->ngCleared[size_t(slot)] = false;
            m_recordState[c][size_t(slot)] = 1;
        }
    }
    // The mark stays with the detection until it is judged, also when it waits for a picture
    // taken after the door opened.
    m_doorDetection = true;
    // Pictures fetched before the door opened count as stale for this judgement.
    m_freshFromPass = m_fetchPass;
    TimerUp(1);
}

void CycleController::markCycleStart() {
    m_freshFromPass = m_fetchPass;
    if (checkDay) checkDay();
    m_cycleStartTime = QDateTime::currentDateTime();
    // Times are kept in tenths of a second: two starts 12.3 s apart give m_cycleTime 123.
    const qint64 now = m_cycleStartTime.toMSecsSinceEpoch() / 100;
    // The first start has nothing to measure from: no cycle time until the second one.
    if (m_lastCycleStart > 0) m_cycleTime = int(now - m_lastCycleStart);
    m_lastCycleStart = now;
}

void CycleController::forcedStageStart() {
    const int s = m_forcedStage;
    // The forced stage is consumed before the enable test, so a disabled slot is simply dropped.
    m_forcedStage = detectSlotCount();
    if (!slotEnabled(s)) return;
    markCycleStart();
    if (s == 0) m_regionOutputEvent.fill(false);
    m_recheckLeft = {0, 0};
    for (size_t c = 0; c < m_stations.size(); ++c) m_recordState[c][size_t(s)] = 1;
    TimerUp(s);
    if (m_alarmState == Alarm) {
        // A manual start during the alarm: the machine stays held.
        if (P().okNgPulses == 0) {
            setOutput(Clamp, true);
            // The ejector is held only for a product stage under level ejector control without NG
            // pulse.
            if (stageKind(s) == 0 && P().productNoEjectorControl == 0 && P().productNgEjectorPulse == 0)
                setOutput(Ejector, true);
            publishOutputs();
        }
    }
}

void CycleController::output5AndInputs() {
    // extraDelay is in tenths of a second; the first one needs product detection on.
    if (m_inputEvent[3] && P().productDetectEnabled != 0 && P().extraDelay[0] > 0)
        m_output5[0].start(P().extraDelay[0] * 100);
    if (m_inputEvent[4] && P().extraDelay[1] > 0) m_output5[1].start(P().extraDelay[1] * 100);
    inputLoop();
    emit stateChanged();
}

void CycleController::inputLoop() {
    for (int pos = 0; pos < 8; ++pos) {
        // Events stay queued while a detection is pending; later passes handle them once it is
        // judged.
        if (detectionPending()) return;
        if (!m_inputEvent[size_t(pos)] && m_manualTrigger != pos) continue;
        m_inputEvent[size_t(pos)] = false;
        if (m_manualTrigger == pos) m_manualTrigger = -1;

        bool start;
        // A turntable starts on input 0 unless the mold side is 1, and on input 3 unless it is 0.
        // Other machines start on input 0, or on input 2 when detect signals are separate.
        if (turntable())
            start = (pos == 0 && P().moldSide != 1) || (pos == 3 && P().moldSide != 0);
        else
            start = pos == 0 || (pos == 2 && P().separateDetectSignals != 0);
        if (start) cycleStart(pos);
        if (m_pendingMask[1] != 0) moldRearm(pos);
        // startDelays returns false only when a zero-delay judgement left the controller stopped;
        // no further events are handled then.
        if (m_pendingMask[1] != 0 && !startDelays(pos)) return;
    }
}

void CycleController::takeSettings(const SystemParams& accepted) {
    // Settings accepted mid-cycle are held so that one cycle is never judged with two parameter
    // sets; cycleStart applies them.
    if (detectionPending() || m_pendingMask[0] != 0 || m_pendingMask[1] != 0) {
        m_heldSettings = std::make_unique<SystemParams>(accepted);
        qInfo() << "cycle: accepted settings wait for the next cycle start";
        return;
    }
    m_heldSettings.reset();
    copy(liveParams(), accepted);
}

// Screens showing settings see the held set before the cycle takes it over.
const SystemParams& CycleController::newestSettings() const {
    return m_heldSettings ? *m_heldSettings : liveParams();
}

void CycleController::cycleStart(int pos) {
    if (m_heldSettings) {
        copy(liveParams(), *m_heldSettings);
        m_heldSettings.reset();
        qInfo() << "cycle: accepted settings taken over at the cycle start";
    }
    // The port is told a cycle start was taken before the masks and outputs change.
    m_port.cycleStartTaken();
    markCycleStart();
    // A shown input-timeout message is cleared by the start instead of re-arming the timeout.
    if (m_inputTimeoutShown) {
        m_inputTimeoutShown = false;
        emit hideMessage();
    } else if (P().inputTimeout > 0) {
        m_inCheck.start(P().inputTimeout * 1000);
    }
    m_pendingMask = {0, 0};
    m_signals.doorMark = false;
    m_doorDetection = false;
    m_regionOutputEvent.fill(false);
    m_recheckLeft[0] = 0;
    // Mold re-checks are counted only in level mode; pulse mode gets none.
    m_recheckLeft[1] = P().okNgPulses != 0 ? 0 : P().moldRecheckCount;
    for (size_t c = 0; c < m_stations.size(); ++c) {
        for (int d = 0; d < detectSlotCount() && d < 4; ++d) {
            // Example: slots 0 and 1 enabled, two cameras: both pending masks become 0b11.
            if (P().detectEnable[d] != 0) m_pendingMask[size_t(d & 1)] |= 1u << c;
            m_stations[c]->ngCleared[size_t(d)] = false;
            m_recordState[c][size_t(d)] = 1;
        }
    }
    cycleStartOutputs(pos);
    // A turntable start on input 0 selects side 1, any other on side 0.
    if (turntable()) m_side = pos == 0 ? 1 : 0;
}

void CycleController::moldRearm(int pos) {
    bool rearm = false;
    if (twoColour()) {
        if (pos == 2 && P().moldSide != 1) {
            m_side = 1;
            rearm = true;
        }
        if (pos == 3 && P().moldSide != 0) {
            m_side = 0;
            rearm = true;
        }
    } else {
        // On standard machines and turntables only input 2 re-arms the mold, and on standard
        // machines only in semi-auto.
        rearm = pos == 2 && ((P().semiAuto != 0 && standardMachine()) || turntable());
    }
    if (!rearm) return;
    // The mold counts as due when slot 1 is enabled, or on two-sided machines slot 3.
    const bool mold = P().detectEnable[1] != 0 || (!standardMachine() && P().detectEnable[3] != 0);
    for (size_t c = 0; c < m_stations.size(); ++c) {
        m_stations[c]->ngCleared.fill(false);
        if (mold) m_pendingMask[1] |= 1u << c;
    }
    if (P().okNgPulses == 0) {
        if (P().preCutTime == 0) setOutput(Clamp, true);
        publishOutputs();
    }
}

// On two-sided machines only the two left slots' timers are used; when m_side is 0, k maps to
// enable slots 2 and 3.
bool CycleController::startDelays(int pos) {
    const bool sided = !standardMachine();
    const int n = sided ? 2 : detectSlotCount();
    const bool addUp = standardMachine() && P().semiAuto == 0 && P().productDetectEnabled != 0;
    int sum = 0;
    for (int k = 0; k < n; ++k) {
        const int e = sided && m_side == 0 ? k + 2 : k;
        if (P().detectEnable[e] == 0 || m_delayTimers[size_t(k)].isActive()) continue;
        const int trigger = P().detectTrigger[k];
        bool triggered = trigger == pos;
        // Trigger 255 matches any side input: inputs 2 and 3 on the two-colour machine, 0 and 3 on
        // the turntable, none on a standard machine.
        if (trigger == 255) triggered = twoColour() ? (pos == 2 || pos == 3) : turntable() && (pos == 0 || pos == 3);
        // A slot forced on a standard machine fires whatever the input, with its delay not added
        // to earlier ones.
        if (standardMachine() && k == m_forcedSlot) {
            triggered = true;
            sum = 0;
            m_forcedSlot = -1;
        }
        if (!triggered) continue;
        // When adding up, e.g. trigInDelay 5 and 10 with both slots triggered, slot 0 waits 0.5 s
        // and slot 1 waits 1.5 s.
        if (addUp && k >= 1)
            sum += P().trigInDelay[k];
        else
            sum = P().trigInDelay[k];
        if (sum <= 0) {
            m_delayRemaining[size_t(k)] = 0;
            TimerUp(k);
            // A zero-delay judgement may have stopped the controller; the caller must stop
            // handling events.
            if (m_runMode == Stopped) return false;
        } else {
            m_delayRemaining[size_t(k)] = float(sum) / 10.0f;
            m_delayTimers[size_t(k)].start(100);
            m_displayPhase = Detecting;
        }
    }
    return true;
}

// ---- detections --------------------------------------------------------------------------

void CycleController::TimerUp(int d) {
    // Slot indices outside kMaxDetections are ignored.
    if (d < 0 || d >= kMaxDetections) return;
    // Pre-cut: with preCutTime 5 the clamp is prohibited on the tick where the mold delay has 0.5
    // s left (10 × 0.5 ≤ 5.01).
    if (d == 1 && P().okNgPulses == 0 && P().preCutTime >= 1 && P().preCutTime <= 99 &&
        10.0f * m_delayRemaining[1] <= float(P().preCutTime) + 0.01f) {
        setOutput(Clamp, true);
        publishOutputs();
    }
    // On two-sided machines slot d maps to a stage by side: e.g. d 1 with m_side 0 gives stage 3.
    m_stage = standardMachine() ? d : (d < 2 ? d : d - 2) + (m_side == 0 ? 2 : 0);
    // The 0.11 threshold absorbs rounding of repeated 0.1 subtractions: 1.5 s is judged on the
    // 15th tick, when about 0.1 remains.
    if (m_delayRemaining[size_t(d)] > 0.11f) {
        m_delayRemaining[size_t(d)] -= 0.1f;
        emit delayTick(d);
        return;
    }
    bool earlierHeld = false;
    // An earlier slot still held keeps this one waiting too, so held detections are judged in slot
    // order.
    for (int k = 0; k < d; ++k) earlierHeld = earlierHeld || m_held[size_t(k)];
    if (!camerasReady() || earlierHeld || picturesOlderThanTrigger()) {
        // Nothing is judged on a missing or stale picture (one taken before the signal that
        // started the detection, say from a camera that stopped streaming but has not been
        // declared lost yet): the detection waits, with the permissions withheld, until every
        // camera delivers again; detections that waited together are then judged in slot order
        // (the product before the mold cavity).
        m_held[size_t(d)] = true;
        m_delayRemaining[size_t(d)] = 0;
        if (!m_delayTimers[size_t(d)].isActive()) m_delayTimers[size_t(d)].start(100);
        return;
    }
    m_held[size_t(d)] = false;
    m_delayTimers[size_t(d)].stop();
    m_delayRemaining[size_t(d)] = 0;
    if (latency) latency->begin(d);
    // Only a mold judgement started by the door carries the door mark into its records.
    m_doorTriggered = d == 1 && m_doorDetection;
    if (d == 1) m_doorDetection = false;
    judgeAll(m_stage);
    CheckNG();
    m_doorTriggered = false;
    if (latency) latency->outputsHanded(m_signals.outputs(), m_port.echoPending());
    bool allOk = true;
    for (CameraStation* s : m_stations) allOk = allOk && s->verdictOk();
    emit detectionDone(m_stage, allOk);
    m_displayPhase = DetectionDone;
    // An OK mold judgement with auto update makes the picture the new template, and the mold
    // models are rebuilt later in TimerShow.
    if (m_alarmState != Alarm && allOk && d == 1 && !m_recheckPending && P().templateAutoUpdate != 0) {
        for (CameraStation* s : m_stations) s->SaveReTrainImage(1);
        m_rebuildMold = true;
    }
}

void CycleController::RunAlgorithm(int c, int d) {
    if (c < 0 || c >= int(m_stations.size()) || d < 0 || d >= kMaxDetections) return;
    CameraStation& station = *m_stations[size_t(c)];
    // The pending bit is cleared before judging, so a result that is never produced still ends the
    // wait.
    m_pendingMask[size_t(d & 1)] &= ~(1u << c);
    if (m_runMode == Learning) {
        // While learning, a station only takes its template sample and its result is reset;
        // nothing is judged.
        if (!station.learnPending[size_t(d)]) return;
        station.dumpRaw(d, saveOriginalImages);
        if (d < 4 && P().detectEnable[d] != 0) station.SaveReTrainImage(d);
        station.learnPending[size_t(d)] = false;
        station.resetResult();
        // Learning ends only when no station has an enabled slot left to sample.
        for (CameraStation* s : m_stations)
            for (int e = 0; e < detectSlotCount() && e < 4; ++e)
                if (s->learnPending[size_t(e)] && P().detectEnable[e] != 0) return;
        learningEnded();
        return;
    }
    afterJudge(c, d, station.judge(d, m_cycleStartTime, saveOriginalImages));
}

void CycleController::afterJudge(int c, int d, bool ok) {
    if (!ok) {
        // NG outputs are set per camera only in level mode.
        if (P().okNgPulses == 0) cameraNgOutputs(c, d);
        // Only the first judgement of a cycle (record state 1) with no re-checks left goes into
        // the recent-NG ring.
        if (m_recordState[size_t(c)][size_t(d)] == 1 && m_recheckLeft[size_t(stageKind(d))] == 0)
            m_stations[size_t(c)]->keepRecentNg(d);
    }
    publishOutputs();
    if (judged) judged(c, d, ok);
}

void CycleController::judgeAll(int d) {
    const size_t n = m_stations.size();
    // Judging runs in parallel only with helpers, at least two stations and a valid slot; learning
    // stays serial because sampling is not a judgement.
    if (m_runMode == Learning || n < 2 || m_parallel->helpers() == 0 || d < 0 || d >= kMaxDetections) {
        for (size_t c = 0; c < n; ++c) RunAlgorithm(int(c), d);
        return;
    }
    for (size_t c = 0; c < n; ++c) {
        m_pendingMask[size_t(d & 1)] &= ~(1u << c);
        m_stations[c]->beginJudge(d, saveOriginalImages);
    }
    const std::vector<bool> ok =
        m_parallel->inspect(m_stations, d, m_cycleStartTime, m_stations[0]->inspectionSettings());
    for (size_t c = 0; c < n; ++c) {
        m_stations[c]->endJudge(d, ok[c]);
        afterJudge(int(c), d, ok[c]);
    }
}

void CycleController::learningEnded() {
    // StartDetect sets Running; the mode is put back to Learning right after, until the areas are
    // reviewed.
    StartDetect();
    if (P().okNgPulses == 0) {
        setOutput(Clamp, true);
        publishOutputs();
    }
    m_runMode = Learning;  // kept while the operator reviews the areas
    // Without a login check the area review always opens; a failed login check skips it and runs
    // on.
    if (!loginCheck || loginCheck()) {
        m_alarmState = AreaSetting;
        m_areaCheckPending = true;
        emit enterAreaSetting();
    } else {
        m_runMode = Running;
    }
    emit stateChanged();
}

void CycleController::TimerShow() {
    m_timerShow.stop();
    const int slotCount = detectSlotCount();
    // The stage advances only when the stage on screen is the current one, and not in alarm or
    // re-check. Example: two slots, stage 1 goes to 0, then back to 1 when product detection is
    // off.
    if (m_alarmState != Alarm && !m_recheckPending && m_shownStage == m_stage) {
        m_stage = (m_stage + 1) % slotCount;
        if (m_stage % 2 == 0 && P().productDetectEnabled == 0) m_stage = (m_stage + 1) % slotCount;
    }
    m_displayPhase = Waiting;
    if (m_alarmState == ResultShown) m_alarmState = Normal;
    emit stateChanged();
    rebuildRequestedTemplates();
}

void CycleController::requestRebuild(bool all) {
    if (all)
        m_rebuildAll = true;
    else
        m_rebuildMold = true;
}

// A full rebuild covers the mold rebuild too, so both requests are cleared.
void CycleController::rebuildRequestedTemplates() {
    if (m_rebuildAll) {
        for (CameraStation* s : m_stations)
            for (int d = 0; d < detectSlotCount() && d < 4; ++d)
                if (P().detectEnable[d] != 0) s->prepare(d);
        m_rebuildAll = false;
        m_rebuildMold = false;
    } else if (m_rebuildMold) {
        for (CameraStation* s : m_stations) s->prepare(1);
        m_rebuildMold = false;
    }
}

void CycleController::SlotFPS() {
    // The board is watched even while stopped; only the blink depends on running.
    watchBoard();
    if (m_runMode == Stopped) return;
    m_blinkPhase = !m_blinkPhase;
    emit blinkChanged(m_blinkPhase);
}

// ---- commands ----------------------------------------------------------------------------

void CycleController::StartDetect() {
    // Starting clears any refused re-check message and resets outputs before the ejector settings
    // add their holds.
    m_faults.clear(QStringLiteral("recheck"));
    m_signals.resetOutputs();
    if (P().cutEjectorOnClamp != 0) setOutput(Ejector, true);
    if (P().separateDetectSignals == 1 && P().productOkTimedCutEjector != 0 && P().ejectorPulse > 0)
        setOutput(Ejector, true);
    publishOutputs();
    m_alarmState = Normal;
    m_recheckPending = false;
    m_recheckLeft = {0, 0};
    ResetRun();
    m_runMode = Running;
    emit stateChanged();
}

void CycleController::ResetRun() {
    for (CameraStation* s : m_stations) s->resetResult();
    m_delayRemaining.fill(0);
}

void CycleController::StopDetect() {
    m_signals.resetOutputs();
    if (P().noClampWhenStopped == 1) setOutput(Clamp, true);
    publishOutputs();
    SetStopDetect();
}

void CycleController::SetStopDetect() {
    // Only the pending mask of the current stage kind is cleared.
    m_pendingMask[size_t(stageKind(m_stage))] = 0;
    for (int d = 0; d < kMaxDetections; ++d) {
        m_delayTimers[size_t(d)].stop();
        m_delayRemaining[size_t(d)] = 0;
    }
    m_held.fill(false);
    m_doorDetection = false;
    m_runMode = Stopped;
    emit stateChanged();
}

void CycleController::SlotStartStop() {
    // Nothing starts or stops while an editor is open or the alarm stands.
    if (screens.settingsShown || screens.areaEditorShown || m_alarmState == Alarm) return;
    if (m_runMode == Stopped) {
        StartDetect();
        if (P().moldOkTimedCutClamp != 0 && P().clampPulse > 0) {
            setOutput(Clamp, true);
            publishOutputs();
        }
        RecordLog::InsertRecord(tz("手动设置开始检测"));
        return;
    }
    if (stopLoginCheck && !stopLoginCheck()) return;
    if (!dialogs().question(tz("确定要停止检测吗？"))) return;
    // The screens are checked again after the question, which waits on the operator.
    if (screens.settingsShown || screens.areaEditorShown) return;
    StopDetect();
    RecordLog::InsertRecord(tz("手动设置停止检测"));
}

void CycleController::SlotReTrain() {
    if (screens.settingsShown || screens.areaEditorShown || screens.orderDialogShown || screens.ioNameDialogShown)
        return;
    if (loginCheck && !loginCheck()) return;
    if (!dialogs().question(tz("确定要重新进行模板采样？"), DefaultButton::No)) return;
    if (screens.settingsShown || screens.areaEditorShown || m_alarmState == Alarm) return;
    m_alarmState = Normal;
    for (CameraStation* s : m_stations) s->resetResult();
    if (m_runMode == Stopped) {
        StartDetect();
        if (P().moldOkTimedCutClamp != 0 && P().clampPulse > 0) {
            setOutput(Clamp, true);
            publishOutputs();
        }
    }
    m_runMode = Learning;
    // A deleteAllTemplates callback, when set, replaces each station's own template deletion.
    if (deleteAllTemplates) deleteAllTemplates();
    for (CameraStation* s : m_stations) {
        if (!deleteAllTemplates) s->templates().deleteAllTemplates();
        for (int d = 0; d < detectSlotCount() && d < 4; ++d) {
            // Every enabled slot is marked for sampling, and its ignore map is cleared because it
            // belonged to the old templates.
            s->learnPending[size_t(d)] = P().detectEnable[d] != 0;
            s->ignoreMaps().clearIgnoreMap(d);
        }
    }
    RecordLog::InsertRecord(tz("重新进行模板采样"));
    if (saveSerials) saveSerials();
    emit stateChanged();
}

void CycleController::SlotManualTrig(int stage) {
    if (screens.settingsShown || screens.areaEditorShown) return;
    // Stage 0 is refused with a note when product detection is off.
    if (stage < 0 || stage >= detectSlotCount()) return;
    if (stage == 0 && P().productDetectEnabled == 0) {
        dialogs().note(tz("警告：成品检测没有启用！"));
        return;
    }
    // The forced stage is picked up by the next Run pass; simulated cameras are triggered so that
    // a new frame exists.
    m_forcedStage = stage;
    for (CameraStation* s : m_stations) {
        s->ngCleared.fill(false);
        if (s->simulated()) s->camera()->simulateTrigger();
    }
}

void CycleController::NgReviewRecheck() {
    // The fault names every camera that is disconnected or still awaits a frame, by its 1-based
    // number.
    if (!camerasReady()) {
        // A re-check on a missing or stale picture could lift the alarm unjudged.
        qWarning() << "re-check refused: a camera is lost or has no new picture yet";
        QStringList cameras;
        for (size_t c = 0; c < m_stations.size(); ++c)
            if (!m_stations[c]->connected || (m_awaitFrame & (1u << c))) cameras << QString::number(c + 1);
        m_faults.raise(QStringLiteral("recheck"), tz("%1号相机没有新图像，重新检测未进行！").arg(cameras.join(QLatin1Char(','))));
        return;
    }
    m_faults.clear(QStringLiteral("recheck"));
    ResetRun();
    const int s = stageKind(m_stage);
    m_pendingMask[size_t(s)] = 0;
    // The mold clamp is prohibited unless alarm-cut handles it; the product ejector only under
    // plain level control.
    if (s == 1) {
        if (P().moldAlarmCutClamp == 0) setOutput(Clamp, true);
    } else if (P().productNoEjectorControl == 0 && P().productNgEjectorPulse == 0 && P().productAlarmCutEjector == 0) {
        setOutput(Ejector, true);
    }
    publishOutputs();
    for (size_t c = 0; c < m_stations.size(); ++c) {
        // Stations whose NG the operator cleared, slots past 3 and disabled slots are not judged
        // again.
        if (m_stations[c]->ngCleared[size_t(m_stage)] || m_stage >= 4 || P().detectEnable[m_stage] == 0) continue;
        m_pendingMask[size_t(s)] |= 1u << c;
        int& state = m_recordState[c][size_t(m_stage)];
        // A record in state 3 takes clearing state 7, one of the states UpdateFailImage handles.
        if (state == 3) state = 7;
        RunAlgorithm(int(c), m_stage);
    }
    CheckNG();
}

void CycleController::BackTrain() {
    if (P().okNgPulses == 0) {
        // After learning the clamp prohibition is lifted. On standard machines the ejector stays
        // held when it is cut on clamp and controlled in level mode.
        setOutput(Clamp, false);
        if (P().cutEjectorOnClamp != 0 && P().productDetectEnabled != 0 && P().productNoEjectorControl == 0 &&
            P().productNgEjectorPulse == 0 && standardMachine())
            setOutput(Ejector, true);
        publishOutputs();
    }
    m_runMode = Running;
    CheckNG();
    m_displayPhase = DetectionDone;
    // The full template rebuild runs at the next TimerShow.
    requestRebuild(true);
    emit stateChanged();
}

void CycleController::leaveAreaSetting() {
    m_alarmState = Normal;
    // When the operator opened area setting by hand, leaving it only redraws; after learning it
    // completes the sampling through BackTrain.
    if (!m_areaCheckPending) {
        emit stateChanged();
        return;
    }
    m_areaCheckPending = false;
    BackTrain();
}

void CycleController::enterAreaSettingByOperator() {
    if (m_alarmState == Alarm) return;
    m_alarmState = AreaSetting;
    emit stateChanged();
}

void CycleController::setClearingMethod(int c, int clearingState) {
    if (c < 0 || c >= int(m_stations.size()) || m_alarmState != Alarm) return;
    // Only a record in state 3 takes the chosen clearing state.
    int& state = m_recordState[size_t(c)][size_t(m_stage)];
    if (state == 3) state = clearingState;
}

void CycleController::clearNgByOperator(int c, int clearingState) {
    if (c < 0 || c >= int(m_stations.size()) || m_alarmState != Alarm) return;
    CameraStation& station = *m_stations[size_t(c)];
    // The station's NG for the current stage counts as cleared, so a following NgReviewRecheck
    // skips it.
    station.ngCleared[size_t(m_stage)] = true;
    // Only a held NG picture gets the caption; a camera without one must not file an empty picture.
    int& state = m_recordState[size_t(c)][size_t(m_stage)];
    if (state == 3) state = clearingState;
    station.resetResult();
    // The alarm stays while any station still has an NG verdict.
    for (CameraStation* s : m_stations)
        if (!s->verdictOk()) return;
    // Every NG of the stage is cleared: the alarm ends as after a good re-check.
    CheckNG();
}

// The helper count only decides whether judgeAll runs stations in parallel.
void CycleController::setInspectionHelpers(int helpers) { m_parallel->setHelpers(helpers); }

void CycleController::alarmOutputOff() {
    setOutput(AlarmOutput, false);
    publishOutputs();
}

}  // namespace mm

namespace mm {

// ---- faults the operator is told about ---------------------------------------------------

namespace {
// Status-frame checks (one a second) without a frame before the board counts as not answering;
// the board answers every 5 ms poll.
constexpr int kBoardQuietTicks = 2;
// Fault keys: raising a key that is already raised returns false, which keeps the log entries
// single.
const QString kBoardFault = QStringLiteral("io-board");
const QString kDiskFault = QStringLiteral("disk");
}  // namespace

// Called once a second: with no new status frame for two calls in a row the fault is raised once,
// and the next frame clears it.
void CycleController::watchBoard() {
    if (!m_port.running()) return;
    const quint64 frames = m_port.statusFrames();
    const bool answered = frames != m_boardFramesSeen;
    m_boardFramesSeen = frames;
    if (answered) {
        m_boardQuietTicks = 0;
        if (!m_boardSilent) return;
        m_boardSilent = false;
        m_faults.clear(kBoardFault);
        qInfo() << "the IO board answers again";
        RecordLog::InsertRecord(tz("IO板恢复应答"));
        return;
    }
    // A silent board is reported once; counting stops until it answers again.
    if (m_boardSilent || ++m_boardQuietTicks < kBoardQuietTicks) return;
    m_boardSilent = true;
    qWarning() << "the IO board does not answer: no status frame for" << m_boardQuietTicks << "s";
    m_faults.raise(kBoardFault, tz("IO初始化失败！"));
    RecordLog::InsertRecord(tz("IO板无应答"));
}

// Each camera has its own key; a normal size clears it, and a refused size reports both the
// refused and the start-up size.
void CycleController::watchFrameSize(size_t c) {
    const CameraStation& s = *m_stations[c];
    const QString key = QStringLiteral("camera-size-%1").arg(c + 1);
    const QSize refused = s.refusedFrameSize();
    if (refused.isEmpty()) {
        m_faults.clear(key);
        return;
    }
    // The machine stands still meanwhile: nothing is judged on this camera's pictures.
    m_faults.raise(key, tz("%1号相机图像尺寸变为%2×%3（启动时%4×%5），请重启程序！")
                            .arg(c + 1)
                            .arg(refused.width())
                            .arg(refused.height())
                            .arg(s.width())
                            .arg(s.height()));
}

// Two-sided machines name slots 0..3 as left and right product and mold cavity, with nothing
// beyond; standard machines name 0 and 1, then number from 3.
QString CycleController::detectionName(int d) {
    if (P().machineType == 1 || P().machineType == 2) {
        static const char* const sided[] = {"左成品", "左模腔", "右成品", "右模腔"};
        return d >= 0 && d < 4 ? tz(sided[d]) : QString();
    }
    if (d == 0) return tz("成品");
    if (d == 1) return tz("模腔");
    return QString::number(d + 1);
}

// Empty when the camera or slot is out of range, or when the slot has no saved regions, so unused
// slots raise no fault.
QString CycleController::templateTrouble(int camera, int d) const {
    if (camera < 0 || size_t(camera) >= m_stations.size() || d < 0 || d >= kMaxDetections) return QString();
    CameraStation& s = *m_stations[size_t(camera)];
    if (s.savedParams().regionCount[d] <= 0) return QString();
    QStringList notes;
    for (const TemplateLibrary::LoadProblem& p : s.templates().loadProblems(d)) {
        QString why;
        switch (p.reason) {
        case TemplateLibrary::LoadProblem::Missing: why = tz("文件缺失"); break;
        case TemplateLibrary::LoadProblem::Damaged: why = tz("文件损坏"); break;
        case TemplateLibrary::LoadProblem::WrongSize:
            why = tz("尺寸%1×%2与相机%3×%4不符").arg(p.fileWidth).arg(p.fileHeight).arg(s.width()).arg(s.height());
            break;
        }
        notes << tz("%1号相机 %2 模板%3无法使用：%4").arg(camera + 1).arg(detectionName(d)).arg(p.slot).arg(why);
    }
    return notes.join(tz("；"));
}

// One fault key per camera and slot, raised or cleared from the current load problems.
void CycleController::watchTemplates(int d) {
    for (size_t c = 0; c < m_stations.size(); ++c) {
        const QString key = QStringLiteral("template-%1-%2").arg(c + 1).arg(d + 1);
        const QString trouble = templateTrouble(int(c), d);
        if (trouble.isEmpty())
            m_faults.clear(key);
        else
            m_faults.raise(key, trouble);
    }
}

// Only the first failure is logged with its reason; repeats while the fault stands are dropped.
void CycleController::picturesNotWritten(const QString& reason) {
    if (!m_faults.raise(kDiskFault, tz("图片记录无法写入磁盘，请检查磁盘空间！"))) return;
    qCritical().noquote() << "pictures cannot be written:" << reason;
    RecordLog::InsertRecord(tz("图片记录无法写入磁盘，请检查磁盘空间！"));
}

// The filer calls back from its own thread; the calls are queued to this object's thread so that
// m_faults is only touched there.
void CycleController::watchPictureWriting(SaveFialImageThread& filer) {
    filer.writeFailed = [this](const QString& reason) {
        QMetaObject::invokeMethod(this, [this, reason] { picturesNotWritten(reason); }, Qt::QueuedConnection);
    };
    filer.writeRecovered = [this] {
        QMetaObject::invokeMethod(this, [this] { picturesWrittenAgain(); }, Qt::QueuedConnection);
    };
}

// The recovery is logged only when the disk fault was actually raised.
void CycleController::picturesWrittenAgain() {
    if (!m_faults.clear(kDiskFault)) return;
    RecordLog::InsertRecord(tz("图片记录恢复写入磁盘"));
}

}  // namespace mm
