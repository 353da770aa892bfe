#pragma once
// The inspection cycle: turns the machine's signals into timed detections and the judgements into
// the interlock outputs, the alarm, the picture records and the production counts. It runs on the
// GUI thread, driven by its own single-shot timer and woken at once by every input change the IO
// link reports.
//
// Outputs (logical index k, output k+1): 0 clamp interlock (active = clamping prohibited), 1
// ejector interlock, 2 alarm, 3 spare, 4 delayed output 5; in OK/NG pulse mode 0 is the NG pulse,
// 1 the OK pulse and 2 the alarm pulse.
//
// The screens read the state through the accessors and follow the signals; their own state that
// the cycle must respect (a settings screen or the area editor shown) comes in through
// ScreenFlags. Questions and the login go through the dialog service and the session.

#include "core/OperatorFaults.h"
#include "params/Limits.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mm {

class CameraStation;
class ControlPort;
class ParallelInspection;
class SaveFialImageThread;
class ImageRecordTable;
class LatencyRecord;
class SignalState;
struct SystemParams;

class CycleController : public QObject {
    Q_OBJECT
public:
    enum RunMode { Running = 1, Learning = 2, Stopped = 3 };
    enum AlarmState { Normal = 0, ResultShown = 1, Alarm = 2, AreaSetting = 3 };
    enum DisplayPhase { Detecting = 1, DetectionDone = 2, Waiting = 3 };
    enum Output { Clamp = 0, Ejector = 1, AlarmOutput = 2, Spare = 3, Output5 = 4 };

    // What the screens tell the cycle about themselves.
    struct ScreenFlags {
        bool settingsShown = false;
        bool areaEditorShown = false;
        bool orderDialogShown = false;
        bool ioNameDialogShown = false;
    };

    CycleController(ControlPort& port, SignalState& signalState, ImageRecordTable& records,
                    QObject* parent = nullptr);
    ~CycleController() override;

    // The cameras the cycle judges, in screen order.
    void setStations(const std::vector<CameraStation*>& stations);
    const std::vector<CameraStation*>& stations() const { return m_stations; }
    // The table the cycle files pictures into and counts in (the screens show its counters).
    const ImageRecordTable& records() const { return m_records; }
    // Start-up: reads the counters, StartDetect, the start-up output action, and the first pass
    // of Run in 5 ms.
    void start();

    int runMode() const { return m_runMode; }
    int alarmState() const { return m_alarmState; }
    int stage() const { return m_stage; }
    int shownStage() const { return m_shownStage; }
    int displayPhase() const { return m_displayPhase; }
    int side() const { return m_side; }
    bool blinkPhase() const { return m_blinkPhase; }
    bool areaCheckPending() const { return m_areaCheckPending; }
    bool recheckPending() const { return m_recheckPending; }
    int recheckLeft(int kind) const { return m_recheckLeft[size_t(kind & 1)]; }
    // Tenths of a second between the last two cycle starts; -1 before the second start.
    int cycleTime() const { return m_cycleTime; }
    float delayRemaining(int slot) const { return m_delayRemaining[size_t(slot)]; }
    int recordState(int camera, int slot) const { return m_recordState[size_t(camera)][size_t(slot)]; }
    bool inputTimeoutShown() const { return m_inputTimeoutShown; }
    bool cameraLost() const { return !m_cameraOkShown; }
    // Pass counter of Run (for the white-balance schedule and tests).
    int passCount() const { return m_passCount; }
    const QDateTime& cycleStartTime() const { return m_cycleStartTime; }

    // The faults the main screen lists for the operator while they last.
    OperatorFaults& faults() { return m_faults; }
    const OperatorFaults& faults() const { return m_faults; }
    // The image-record thread could not write a picture (reason: the system's word for it), or
    // writes again after such a failure: one line on the screen and one operation record per
    // episode.
    void picturesNotWritten(const QString& reason);
    void picturesWrittenAgain();
    // Hears those of the image-record thread (on this object's thread).
    void watchPictureWriting(SaveFialImageThread& filer);
    // The operator's name of detection slot d ("成品", "模腔"; sided on two-colour and turntable
    // machines).
    static QString detectionName(int d);
    // Why camera c's templates of detection d cannot be used ("" when they can, or when the
    // detection has no regions).
    QString templateTrouble(int camera, int d) const;

    ScreenFlags screens;
    // Raw images of every judgement dumped into ./originalimage (the operator's test-image switch).
    bool saveOriginalImages = false;
    // The operator's login check before a protected command; true when allowed. Passes when not set.
    std::function<bool()> loginCheck;
    // The stop command's login (asks even without password protection when that is configured).
    std::function<bool()> stopLoginCheck;
    // The production-day check of the result statistics at every cycle start.
    std::function<void()> checkDay;
    // Counts a judged picture in the hourly statistics (hour of day, verdict, camera, stage);
    // set only when the result statistics are enabled.
    std::function<void(int hour, bool ok, int camera, int detection)> recordHourly;
    // Writes count.txt (every mold stage that ends OK, or in pulse mode).
    std::function<void()> countWrite;
    // Saves the camera serial numbers in their present order (at resampling).
    std::function<void()> saveSerials;
    // Resampling deletes every template through the area editor (which marks the cameras for
    // preparation and writes the record); without it the cycle deletes them itself.
    std::function<void()> deleteAllTemplates;
    // Switches a dark screen on when the alarm comes.
    std::function<void()> wakeScreen;
    // Camera c's detection d was judged and its outputs handed over (the results' publisher).
    std::function<void(int camera, int detection, bool ok)> judged;
    // Where the time from a delay's expiry to the decision's output word goes (may be null).
    LatencyRecord* latency = nullptr;

    // Output k+1 active or idle through the signal rules; nothing reaches the board before
    // publishOutputs.
    void setOutput(int k, bool active);
    // Hands the output word to the IO link, with the fail-safe word the IO thread leaves on the
    // board should this thread stall.
    void publishOutputs();
    // The present outputs with the clamp and the ejector prohibited (in pulse mode: the NG pulse
    // on, no OK pulse).
    std::uint32_t failSafeOutputs() const;
    // Rising edge of input k+1 on the link's latest input word (a door reset is published);
    // lowSeen: the inputs that were off meanwhile (ControlPort::takeLowSeen).
    bool inputEdge(int k, std::uint32_t lowSeen = 0);
    // The current level of input k+1 (after the spare-input substitution).
    bool inputLevel(int k) const;

    // The operator cleared camera c's NG of the current stage in NG review ("不检测此模" gives
    // clearing state 4, "添加为模板" state 5).
    void clearNgByOperator(int camera, int clearingState);
    // The operator left area setting (after the editor set alarmState 0).
    void leaveAreaSetting();
    // The operator opened the area editor from the main menu.
    void enterAreaSettingByOperator();
    // How the operator cleared camera c's NG of the current stage ("添加为模板" state 5), for
    // the caption of its held NG picture; the camera is judged again with the others.
    void setClearingMethod(int camera, int clearingState);
    // The operator left NG review without clearing; the alarm output goes idle.
    void alarmOutputOff();
    // The orderly end: the NG pictures held for a re-check or the operator's clearing go to
    // the filing thread as they are.
    void fileHeldRecords();
    // Threads that inspect beside the GUI thread (by default one less than the cores; 0: the
    // cameras are judged one after the other).
    void setInspectionHelpers(int helpers);
    // Settings accepted on a screen: taken over at once while no detection is under way, else
    // held until the next cycle start, so that one detection never mixes old and new values.
    void takeSettings(const SystemParams& accepted);
    bool settingsHeld() const { return m_heldSettings != nullptr; }
    // The newest accepted settings: the held ones, else the live ones.
    const SystemParams& newestSettings() const;

public slots:
    void Run();
    void TimerUp(int delaySlot);
    void RunAlgorithm(int camera, int detection);
    void CheckNG();
    void StartDetect();
    void StopDetect();
    void SetStopDetect();
    void ResetRun();
    void SlotStartStop();
    void SlotReTrain();
    void SlotManualTrig(int stage);
    void NgReviewRecheck();
    void BackTrain();
    void TimerShow();
    void TimerCheckInput(int input);
    void OutTimerNotAllowClose();
    void OutTimerNotAllowThimble();
    void OutTimerOutNG();
    void InCheck();
    void SlotFPS();

signals:
    void blinkChanged(bool phase);
    // One pass of Run ended (feeds the IO thread's heartbeat; screens refresh on it).
    void runPassed();
    // The shared message box: show a text, or hide it.
    void showMessage(const QString& text);
    void hideMessage();
    // Screen modes the cycle enters: NG review after an alarm, area setting after resampling,
    // and normal when an alarm is cleared.
    void enterNgReview();
    void enterAreaSetting();
    void leaveNgReview();
    // A detection of every camera ended (screens show the results).
    void detectionDone(int stage, bool allOk);
    // A delay counts down (screens repaint their countdown).
    void delayTick(int slot);
    void stateChanged();

private:
    // Run's steps.
    bool detectionPending() const;
    // Every camera connected and, once back from a loss, with a picture taken since; cameras
    // found lost are marked to wait for that picture.
    bool camerasReady();
    void takeInputEdges(bool pending);
    bool cameraLossBranch();
    // A connected camera has delivered no picture since the detection under way was triggered.
    bool picturesOlderThanTrigger() const;
    // Arms the IO thread's mold-open guard for the state the cycle is in and releases it once
    // the signal it guarded has been answered (see ControlPort::armCycleStartGuard).
    void guardMoldOpen();
    std::uint32_t cycleStartGuardWord() const;
    void alarmBranch();
    void recheckBranch();
    void doorDetection();
    void forcedStageStart();
    void output5AndInputs();
    void inputLoop();
    void cycleStart(int pos);
    void moldRearm(int pos);
    bool startDelays(int pos);
    void endPass(int runAgainMs);
    // Shared pieces.
    void markCycleStart();
    void markSlotDue(int slot);
    bool slotEnabled(int s) const;
    int stageKind(int s) const;
    bool standardMachine() const;
    bool twoColour() const;
    bool turntable() const;
    void requestRebuild(bool all);
    void rebuildRequestedTemplates();
    // CheckNG's steps and the output actions.
    void allOkOutputs(int s);
    void enterAlarm(int s);
    void showResult();
    void timedWindows(bool allOk, int s);
    void imageRecords(bool allOk, int s);
    void releaseRecords();
    void cameraNgOutputs(int camera, int s);
    void cycleStartOutputs(int pos);
    void learningEnded();
    // Every camera judged for detection d; the inspections side by side when the machine has
    // cores to spare, all that follows them in camera order.
    void judgeAll(int d);
    // What follows camera c's judgement: the NG output action, the recent-NG picture, publish.
    void afterJudge(int c, int d, bool ok);
    void createTimers();
    // Once a second: an IO board that stopped answering is said on the screen and in the
    // operation log, and so is its return.
    void watchBoard();
    // Camera c delivers pictures of another size than at start-up (said while it lasts).
    void watchFrameSize(size_t c);
    // After a judgement of detection d: template faults of the cameras said or withdrawn.
    void watchTemplates(int d);

    ControlPort& m_port;
    SignalState& m_signals;
    ImageRecordTable& m_records;
    std::vector<CameraStation*> m_stations;

    int m_runMode = Running;
    int m_alarmState = Normal;
    int m_displayPhase = Waiting;
    bool m_areaCheckPending = false;
    int m_stage = 0;
    int m_shownStage = 0;
    int m_side = 1;
    std::array<bool, 8> m_inputEvent{};
    int m_manualTrigger = -1;
    int m_forcedStage = 2;
    int m_forcedSlot = -1;
    std::array<std::uint32_t, 2> m_pendingMask{};
    std::unique_ptr<SystemParams> m_heldSettings;
    std::array<float, kMaxDetections> m_delayRemaining{};
    std::array<int, 2> m_recheckLeft{};
    bool m_recheckPending = false;
    int m_cycleTime = -1;
    qint64 m_lastCycleStart = 0;
    std::array<int, kMaxCameras> m_frameCount{};
    // Passes of Run that fetched frames, the pass in which each camera last delivered one, and
    // the pass from which on a picture may be judged for the detection under way.
    std::uint64_t m_fetchPass = 0;
    std::array<std::uint64_t, kMaxCameras> m_lastFramePass{};
    std::uint64_t m_freshFromPass = 0;
    quint64 m_guardSeen = 0;  // the IO thread's guard count when the pass began
    std::uint32_t m_awaitFrame = 0;  // cameras back from a loss without a new picture yet
    std::array<bool, kMaxDetections> m_held{};  // delay ran out while a camera could not deliver
    bool m_cameraOkShown = true;
    bool m_inputTimeoutShown = false;
    std::array<bool, 10> m_regionOutputEvent{};
    std::array<std::array<int, kMaxDetections>, kMaxCameras> m_recordState{};
    bool m_doorTriggered = false;  // the detection being judged was started by the safety door
    bool m_doorDetection = false;  // a door-triggered mold detection waits to be judged
    bool m_publishHeld = false;  // start(): the word goes out once, whole
    bool m_blinkPhase = false;
    int m_passCount = 0;
    bool m_rebuildAll = false;
    bool m_rebuildMold = false;
    QDateTime m_cycleStartTime;

    OperatorFaults m_faults;
    quint64 m_boardFramesSeen = 0;
    int m_boardQuietTicks = 0;
    bool m_boardSilent = false;
    std::unique_ptr<ParallelInspection> m_parallel;
    QTimer m_runTimer;
    std::array<QTimer, kMaxDetections> m_delayTimers;
    std::array<QTimer, 8> m_inputTimers;
    QTimer m_timerShow, m_inCheck, m_outNg, m_notAllowClose, m_notAllowThimble;
    std::array<QTimer, 2> m_output5;
    QTimer m_fps;
};

}  // namespace mm
