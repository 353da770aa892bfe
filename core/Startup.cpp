/*
 * Brings up the monitor's runtime objects in a fixed order and keeps them for the main window.
 * start() opens the parameter and serial databases and gives up when that fails. It then loads the
 * settings, builds the IO link and cycle controller, finds the cameras and gives each one a
 * supervisor, creates the result folders, sizes the image-record slots and starts their filing
 * thread, and finally builds one station per camera for the cycle. The order carries dependencies:
 * startIoLink creates m_cycle, which later steps use, and startImageRecords reads each camera's
 * image size, so the cameras must exist first. A one-minute timer runs the date check and rewrites
 * the latency summary.
 */
#include "core/Startup.h"

#include "cameras/CameraFamilies.h"
#include "cameras/CameraInterface.h"
#include "cameras/CameraRegistry.h"
#include "cameras/CameraSupervision.h"
#include "cameras/replay/ReplayFamily.h"
#include "core/CameraStation.h"
#include "core/CycleController.h"
#include "core/LatencyRecord.h"
#include "core/ProductionCounters.h"
#include "core/Session.h"
#include "io/ControlPort.h"
#include "io/SerialLink.h"
#include "io/SignalState.h"
#include "params/Databases.h"
#include "params/SystemParamStore.h"
#include "params/SystemParams.h"
#include "params/UserCodes.h"
#include "records/ImageRecordTable.h"
#include "records/RecordLog.h"
#include "records/SaveFialImageThread.h"
#include "service/DialogService.h"
#include "service/SystemActions.h"
#include "text/TextTable.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QThread>

namespace mm {

Startup::Startup(const StartupOptions& options, QObject* parent)
    : QObject(parent), m_options(options), m_store(std::make_unique<SystemParamStore>()) {}

Startup::~Startup() {
    // m_latency is only set by start(), so a Startup that never started writes no summary here.
    if (m_latency) m_latency->writeSummary(latencySummaryPath());
    // Stopped between two files, so no half-written picture stays behind.
    if (m_recordThread) m_recordThread->stop();
    if (m_port) m_port->stop();
}

bool Startup::start() {
    m_session = std::make_unique<Session>();

    // Databases, repaired from the default copies when missing or unreadable.
    bool repaired = false;
    // repaired reports that a file was rebuilt from the defaults. The note is shown even when the
    // open then succeeds; only a failed open ends start-up.
    const bool opened = Databases::openParamAndSerial(&repaired);
    if (repaired) dialogs().note(Databases::paramFileErrorText());
    if (!opened) {
        qCritical() << "parameter databases cannot be opened";
        return false;
    }
    RecordLog::startup();

    // Settings, and the values that take effect only at start-up.
    SystemParams& live = liveParams();
    // load returns the slot count, and publishStartupCopies fixes the start-up-only values from
    // this same load, so later edits of the live record do not change them.
    const int slotCount = m_store->load(live);
    SystemParamStore::publishStartupCopies(live, slotCount);
    UserCodes::load();

    // Order matters: startIoLink creates m_cycle and m_port, and startCameras must run before
    // startImageRecords and createStations, which index the created cameras.
    startIoLink();
    startCameras();
    createResultFolders();
    startImageRecords();
    createStations();

    connect(&m_checkDate, &QTimer::timeout, this, &Startup::SlotCheckDate);
    // 60000 ms, so SlotCheckDate runs once a minute.
    m_checkDate.start(60000);
    QDir().mkpath(QStringLiteral("./RECORD"));
    QDir().mkpath(QStringLiteral("./ResStatistics"));

    // The cycle starts before the session and before m_counters exists. The countWrite hook set
    // below reads m_counters only when it is called.
    m_cycle->start();
    // Asked once the main window is up and the event loop runs.
    QTimer::singleShot(0, this, &Startup::askCameraQuestions);
    m_session->start();
    RecordLog::InsertRecord(tz("程序启动，相机数%1").arg(startupCopies().cameraCount));
    m_counters = std::make_unique<ProductionCounters>(imageRecordTable());
    m_counters->CountRead();
    m_cycle->countWrite = [this] { m_counters->CountWrite(); };
    return true;
}

void Startup::startIoLink() {
    // Every output idle but the clamp interlock: the mold must not close before a detection
    // allowed it.
    const QString device =
        m_options.ioDevice.isEmpty() ? SerialLink::deviceForPort(startupCopies().ioPort) : m_options.ioDevice;
    // The signal rules come from the settings loaded in start(), so this must follow
    // m_store->load.
    m_signals = std::make_unique<SignalState>(IoSignalSettings::from(liveParams()));
    m_port = std::make_unique<ControlPort>(device);
    m_cycle = std::make_unique<CycleController>(*m_port, *m_signals, imageRecordTable());
    m_cycle->setOutput(CycleController::Clamp, true);
    // The clamp state is published into the cycle before startIo starts the port's polling.
    m_cycle->publishOutputs();
    m_cycle->wakeScreen = [this] {
        m_session->setScreen(true);
        m_session->touched();
    };
    m_cycle->loginCheck = [this] { return m_session->requireLogin(); };
    m_cycle->stopLoginCheck = [this] { return m_session->requireLoginFor(ProtectedAction::StopDetect); };
    // One entry per station in station order, with an empty string where a station has no camera,
    // so each position keeps its camera index.
    m_cycle->saveSerials = [this] {
        QStringList serials;
        for (CameraStation* s : m_stations)
            serials << (s->camera() ? s->camera()->serialNumber() : QString());
        cameraRegistry().saveSerialNumbers(false, serials, *m_store);
    };
    m_latency = std::make_unique<LatencyRecord>();
    m_cycle->latency = m_latency.get();
    // Queued, so echoSeen runs in the latency object's thread rather than in the thread that emits
    // the echo.
    connect(m_port.get(), &ControlPort::outputsEchoed, m_latency.get(), &LatencyRecord::echoSeen,
            Qt::QueuedConnection);
}

void Startup::createStations() {
    CameraRegistry& registry = cameraRegistry();
    // A station is made for every index, even when registry.camera(c) returns null.
    for (int c = 0; c < registry.cameraCount(); ++c) {
        auto* station = new CameraStation(c, registry.camera(c), this);
        station->recordWriter = [](const QString& sentence) { RecordLog::InsertRecord(sentence); };
        // The station's connected flag follows its supervision's lost and reconnected signals. An
        // index with no supervision gets no such link.
        if (c < int(m_supervisions.size())) {
            CameraSupervision* supervision = m_supervisions[size_t(c)];
            connect(supervision, &CameraSupervision::lost, station, [station] { station->connected = false; });
            connect(supervision, &CameraSupervision::reconnected, station, [station] { station->connected = true; });
        }
        m_stations.push_back(station);
    }
    m_cycle->setStations(m_stations);
}

void Startup::startIo() { m_port->start(); }

void Startup::startCameras() {
    CameraRegistry& registry = cameraRegistry();
    registry.driverMask = CameraRegistry::kAllVendorFamilies;
    if (!m_options.cameraReplay.isEmpty()) {
        ReplayFamily::setSources(m_options.cameraReplay, m_options.replayFps);
        // Replay cameras are used only through the replay family's bit. The search then covers the
        // vendor families plus replay.
        registry.driverMask |= CameraRegistry::familyBit(QString::fromLatin1(ReplayFamily::kIid));
    } else {
        // Replay folders name the cameras to use; otherwise GenICam cameras are searched too.
        registry.driverMask |= kGenicamBit;
    }
    registry.record = [](const QString& sentence) { RecordLog::InsertRecord(sentence); };
    registry.discover(cameraSerials());
    // The start-up camera count is overwritten with the number actually created.
    // createResultFolders and the start-up record read this value.
    startupCopies().cameraCount = registry.createCameras(startupCopies().colorAsMono != 0);

    // Each camera gets its settings (which starts its stream) and a supervisor that notices a
    // camera going quiet, records the loss and brings it back.
    for (int c = 0; c < registry.cameraCount(); ++c) {
        CameraInterface* camera = registry.camera(c);
        if (!camera) continue;
        auto* supervision = new CameraSupervision(camera, c, this);
        supervision->record = [](const QString& sentence) { RecordLog::InsertRecord(sentence); };
        // The supervision's grabbing flag is passed in for applyCameraSettings to set while it
        // starts the stream.
        applyCameraSettings(camera, c, liveParams(), &supervision->grabbing);
        supervision->start(1000);
        m_supervisions.push_back(supervision);
    }
}

void Startup::askCameraQuestions() {
    CameraRegistry& registry = cameraRegistry();
    // The registry decides from the serialCount setting whether a question is due; None skips the
    // dialog entirely.
    const CameraRegistry::SerialQuestion q = registry.serialQuestion(liveParams().serialCount);
    // Yes deletes the remembered numbers (and restarts for a changed count): Enter alone must not.
    if (q == CameraRegistry::SerialQuestion::None ||
        !dialogs().question(CameraRegistry::questionText(q), DefaultButton::No))
        return;
    // Any confirmed question clears the stored serial numbers, but only a changed camera count
    // goes on to the reboot.
    registry.clearSerialNumbers(*m_store);
    if (q != CameraRegistry::SerialQuestion::CameraCountChanged) return;
    // The changed camera count takes effect with a fresh start of the machine.
    Databases::closeAll();
    // The databases are closed and given 500 ms before the reboot request.
    QThread::msleep(500);
    systemActions().reboot();
}

void Startup::startImageRecords() {
    const CameraRegistry& registry = cameraRegistry();
    std::vector<QSize> sizes;
    for (int c = 0; c < registry.cameraCount(); ++c) {
        int w = 0, h = 0;
        registry.camera(c)->imageSize(&w, &h);
        sizes.emplace_back(w, h);
    }
    // One record slot per camera, sized to that camera's image.
    imageRecordTable().allocate(sizes);
    SaveFialImageThread::Options o;
    // The slot count and the NG/OK keep limits come from the start-up copies, so later edits of
    // these settings wait for a restart.
    o.detections = detectSlotCount();
    o.ngKeep = startupCopies().ngImageKeep;
    o.okKeep = startupCopies().okImageKeep;
    m_recordThread = std::make_unique<SaveFialImageThread>(imageRecordTable(), o);
    m_recordThread->start();
    // The start-up object lives until the process ends, so the thread is stopped when the event
    // loop ends.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_recordThread->stop(); });
}

void Startup::createResultFolders() {
    const int cameras = startupCopies().cameraCount;
    QDir dir;
    // Numbering starts at 1. Two cameras with 8 detections give 16 pairs and four folders each, 64
    // paths; mkpath leaves existing folders alone.
    for (int c = 1; c <= cameras; ++c) {
        for (int d = 1; d <= 8; ++d) {
            dir.mkpath(QStringLiteral("%1//camera%2//detect%3//NG").arg(QStringLiteral("./alarmimage")).arg(c).arg(d));
            dir.mkpath(QStringLiteral("%1//camera%2//detect%3//OK").arg(QStringLiteral("./alarmimage")).arg(c).arg(d));
            dir.mkpath(QStringLiteral("./cammer%1%2").arg(c).arg(d));
            dir.mkpath(QStringLiteral("%1//cammer%2%3").arg(QStringLiteral("./originalimage")).arg(c).arg(d));
        }
    }
}

void Startup::SlotCheckDate() {
    // Each minute the record log checks the date, then the latency summary is rewritten.
    RecordLog::SlotCheckDate();
    m_latency->writeSummary(latencySummaryPath());
}

}  // namespace mm
