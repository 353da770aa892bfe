/*
 * Starts and paces the monitor's cycle without widgets. start opens the parameter databases, loads
 * the settings and publishes the start-up copies, then creates the cameras, result folders, cycle
 * timers and image-record thread, and finally schedules Run and the camera questions. Later steps
 * read startupCopies, so startCameras, which sets cameraCount there, must come before
 * createResultFolders. touched and setScreen share the logout and screen-off timers and keep
 * screenOn in step with the panel power. One global pointer, set through setController, exposes
 * the instance to other code.
 */
#include "app/CycleController.h"

#include "app/AppOptions.h"
#include "text/TextTable.h"
#include "cameras/CameraRegistry.h"
#include "cameras/CameraSupervision.h"
#include "cameras/CameraInterface.h"
#include "cameras/replay/ReplayFamily.h"
#include "params/Databases.h"
#include "params/SystemParamStore.h"
#include "params/SystemParams.h"
#include "params/UserCodes.h"
#include "records/ImageRecordTable.h"
#include "records/RecordLog.h"
#include "records/SaveFialImageThread.h"
#include "service/DialogService.h"
#include "service/SystemActions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QThread>

namespace mm {

namespace {
// Stays nullptr until setController is called. The destructor clears it only when it still points
// at the object being destroyed.
CycleController* g_controller = nullptr;
}

CycleController* controller() { return g_controller; }
void setController(CycleController* c) { g_controller = c; }

// The store is owned through a raw pointer and deleted in the destructor.
CycleController::CycleController(QObject* parent) : QObject(parent), m_store(new SystemParamStore) {}

CycleController::~CycleController() {
    if (g_controller == this) g_controller = nullptr;
    // Stopped between two files, so no half-written picture stays behind.
    if (m_recordThread) m_recordThread->stop();
    // start installs a lambda that captures this. Replacing it here keeps RecordLog from calling
    // into a destroyed controller.
    RecordLog::sources().userLevel = [] { return 0; };
    delete m_store;
}

void CycleController::createTimers() {
    // Only marks these timers single-shot; their slots are connected below or elsewhere.
    for (QTimer* t : {&TSClibrate, &TimerLogout, &TimerLCD}) t->setSingleShot(true);
    for (QTimer& t : TimerCheckInput) t.setSingleShot(true);
    connect(&TimerLogout, &QTimer::timeout, this, &CycleController::TimerLogoutSlot);
    connect(&TimerLCD, &QTimer::timeout, this, &CycleController::TimerLCDSlot);
}

bool CycleController::start() {
    createTimers();

    // Databases, repaired from the default copies when missing or unreadable.
    if (!Databases::openParamAndSerial()) {
        qCritical() << "parameter databases cannot be opened";
        return false;
    }
    RecordLog::sources().userLevel = [this] { return userLevel; };
    RecordLog::startup();

    // Settings, and the values that take effect only at start-up.
    SystemParams& live = liveParams();
    // load returns the slot count, which publishStartupCopies needs, so the two calls must stay in
    // this order.
    const int slotCount = m_store->load(live);
    SystemParamStore::publishStartupCopies(live, slotCount);
    UserCodes::load();

    startCameras();

    createResultFolders();

    // Cycle timers.
    runTimer.setSingleShot(true);
    connect(&runTimer, &QTimer::timeout, this, &CycleController::Run);
    // d is captured by value, so each of the eight timers calls TimerUp with its own index from 0
    // to 7.
    for (int d = 0; d < 8; ++d) {
        detectTimers[static_cast<size_t>(d)].setSingleShot(true);
        connect(&detectTimers[static_cast<size_t>(d)], &QTimer::timeout, this, [this, d] { TimerUp(d); });
    }
    for (QTimer* t : {&TimerShow, &OutTimerOutNG, &OutTimerNotAllowClose, &OutTimerNotAllowThimble, &InCheck,
                      &drawHintTimer})
        t->setSingleShot(true);
    for (QTimer& t : output5Timers) t.setSingleShot(true);
    connect(&checkDateTimer, &QTimer::timeout, this, &CycleController::SlotCheckDate);
    // The date check runs every 60 s and the blink tick every 1 s; both are repeating timers.
    checkDateTimer.start(60000);
    connect(&fpsTimer, &QTimer::timeout, this, &CycleController::SlotFPS);
    fpsTimer.start(1000);

    startImageRecords();
    QDir().mkpath(QStringLiteral("./RECORD"));
    QDir().mkpath(QStringLiteral("./ResStatistics"));

    // The first pass runs 5 ms after start, and Run re-arms the timer itself from then on.
    runTimer.start(5);
    // Asked once the main window is up and the event loop runs.
    QTimer::singleShot(0, this, &CycleController::askCameraQuestions);
    // The setting is in seconds, and 0 or less leaves the screen on. For example, 300 arms a
    // 300000 ms timer.
    if (live.screenOffTime > 0) TimerLCD.start(live.screenOffTime * 1000);
    return true;
}

void CycleController::startCameras() {
    CameraRegistry& registry = cameraRegistry();
    const AppOptions& options = appOptions();
    // Reset to the vendor families on each start. The replay family bit is added only when replay
    // folders were given.
    registry.driverMask = CameraRegistry::kAllVendorFamilies;
    if (!options.cameraReplay.isEmpty()) {
        ReplayFamily::setSources(options.cameraReplay, options.replayFps);
        registry.driverMask |= CameraRegistry::familyBit(QString::fromLatin1(ReplayFamily::kIid));
    }
    registry.discover(cameraSerials());
    startupCopies().cameraCount = registry.createCameras(startupCopies().colorAsMono != 0);

    // Each camera gets its settings (which starts its stream) and a supervisor that notices a
    // camera going quiet, records the loss and brings it back.
    for (int c = 0; c < registry.cameraCount(); ++c) {
        CameraInterface* camera = registry.camera(c);
        // Null cameras are skipped, so m_supervisions can hold fewer entries than the camera
        // count, and each supervisor keeps its own index c.
        if (!camera) continue;
        // Parented to the controller, so Qt deletes the supervisors with it. m_supervisions only
        // points at them.
        auto* supervision = new CameraSupervision(camera, c, this);
        applyCameraSettings(camera, c, liveParams(), &supervision->grabbing);
        supervision->start(1000);
        m_supervisions.push_back(supervision);
    }
}

void CycleController::askCameraQuestions() {
    CameraRegistry& registry = cameraRegistry();
    const CameraRegistry::SerialQuestion q = registry.serialQuestion(liveParams().serialCount);
    // Nothing happens when there is no question or the operator answers no.
    if (q == CameraRegistry::SerialQuestion::None || !dialogs().question(CameraRegistry::questionText(q))) return;
    registry.clearSerialNumbers(*m_store);
    // Other questions end after the serial numbers are cleared; only a changed camera count leads
    // to the reboot.
    if (q != CameraRegistry::SerialQuestion::CameraCountChanged) return;
    // The changed camera count takes effect with a fresh start of the machine.
    Databases::closeAll();
    QThread::msleep(500);
    systemActions().reboot();
}

void CycleController::startImageRecords() {
    const CameraRegistry& registry = cameraRegistry();
    std::vector<QSize> sizes;
    for (int c = 0; c < registry.cameraCount(); ++c) {
        int w = 0, h = 0;
        // Sizes are collected in camera-index order, one entry for each camera, so each slot in
        // the table matches its camera.
        registry.camera(c)->imageSize(&w, &h);
        sizes.emplace_back(w, h);
    }
    imageRecordTable().allocate(sizes);
    SaveFialImageThread::Options o;
    o.detections = detectSlotCount();
    o.ngKeep = startupCopies().ngImageKeep;
    o.okKeep = startupCopies().okImageKeep;
    // The thread is built over the table that the line above has just sized, so allocate must come
    // first.
    m_recordThread = std::make_unique<SaveFialImageThread>(imageRecordTable(), o);
    m_recordThread->start();
    // The window lives until the process ends, so the thread is stopped when the event loop ends.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_recordThread->stop(); });
}

void CycleController::createResultFolders() {
    const int cameras = startupCopies().cameraCount;
    QDir dir;
    for (int c = 1; c <= cameras; ++c) {
        for (int d = 1; d <= 8; ++d) {
            // Each camera from 1 to N and each detection from 1 to 8 gets four folders. For camera
            // 2, detection 3, these are the NG and OK folders under
            // ./alarmimage//camera2//detect3, ./cammer23, and ./originalimage//cammer23.
            dir.mkpath(QStringLiteral("%1//camera%2//detect%3//NG").arg(QStringLiteral("./alarmimage")).arg(c).arg(d));
            dir.mkpath(QStringLiteral("%1//camera%2//detect%3//OK").arg(QStringLiteral("./alarmimage")).arg(c).arg(d));
            dir.mkpath(QStringLiteral("./cammer%1%2").arg(c).arg(d));
            dir.mkpath(QStringLiteral("%1//cammer%2%3").arg(QStringLiteral("./originalimage")).arg(c).arg(d));
        }
    }
}

void CycleController::Run() {
    // The cycle's pass; the signal and camera steps join here as their subsystems arrive.
    emit runPassed();
    // A single-shot re-arm after the work, so passes never overlap and each one starts 100 ms
    // after the previous one ended.
    runTimer.start(100);
}

void CycleController::TimerUp(int) {}

void CycleController::SlotFPS() {
    // runMode 3 is stopped: the blink phase freezes and no blinkChanged is emitted.
    if (runMode == 3) return;
    blinkPhase = !blinkPhase;
    emit blinkChanged(blinkPhase);
}

void CycleController::SlotCheckDate() { RecordLog::SlotCheckDate(); }

// Expiry of the logout timer drops the user back to not logged in.
void CycleController::TimerLogoutSlot() { userLevel = 0; }

void CycleController::TimerLCDSlot() { setScreen(false); }

void CycleController::setScreen(bool on) {
    // Returns early when nothing changes, so screenPower is called only on a real change.
    if (on == screenOn) return;
    systemActions().screenPower(on);
    screenOn = on;
}

// Starting a running single-shot timer restarts it, so every touch pushes both deadlines back.
// With screenOffTime 60, a screen dark after 60 s idle is lit by the next touch, which then
// returns true.
bool CycleController::touched() {
    const SystemParams& p = liveParams();
    if (p.autoLogoutTime > 0) TimerLogout.start(p.autoLogoutTime * 1000);
    if (p.screenOffTime > 0) TimerLCD.start(p.screenOffTime * 1000);
    if (!screenOn) {
        setScreen(true);
        return true;
    }
    return false;
}

}  // namespace mm
