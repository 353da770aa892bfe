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
#include "records/ResultStatistics.h"
#include "records/TemperatureChartData.h"
#include "records/SaveFialImageThread.h"
#include "service/DialogService.h"
#include "service/SystemActions.h"
#include "text/TextTable.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QThread>

namespace mm {

namespace {
// How long the orderly end waits for the board to echo its last word.
constexpr int kEndEchoMs = 1000;
}  // namespace

Startup::Startup(const StartupOptions& options, QObject* parent)
    : QObject(parent), m_options(options), m_store(std::make_unique<SystemParamStore>()) {}

Startup::~Startup() { end(); }

void Startup::end() {
    if (m_ended) return;
    m_ended = true;
    // The board keeps the last word it was given, with nobody watching from now on.
    if (m_port) {
        if (m_cycle) {
            m_cycle->StopDetect();
            m_port->publishAndStop(m_port->desiredOutputs(), m_cycle->failSafeOutputs(), kEndEchoMs);
        } else {
            m_port->stop();
        }
    }
    // The camera threads read process-wide objects (the replay pictures, the registry) that
    // static destruction takes away; none may still run then.
    for (CameraSupervision* s : m_supervisions) s->stop();
    CameraRegistry& registry = cameraRegistry();
    for (int c = 0; c < registry.cameraCount(); ++c)
        if (CameraInterface* camera = registry.camera(c)) camera->stopGrab();
    if (m_latency) m_latency->writeSummary(latencySummaryPath());
    // Every picture the cycle holds or released is filed and counted before the counts are
    // written for the last time.
    if (m_cycle) m_cycle->fileHeldRecords();
    if (m_recordThread) m_recordThread->stopAndDrain();
    if (m_counters) m_counters->CountWrite();
}

namespace {
// The image values the camera tab previews, from a settings record.
void showImageValues(CameraInterface* camera, int c, const SystemParams& p) {
    if (!camera) return;
    camera->setExposure(p.exposeTime[c]);
    camera->setGain(p.adjustPlus[c]);
    camera->setContrast(p.contrast[c]);
    camera->setSharpness(p.sharp[c]);
    camera->setGamma(p.gamma[c]);
    camera->setMirror(p.mirrorH[c] != 0, p.mirrorV[c] != 0);
    camera->setAutoExposure(p.autoExposure != 0);
    camera->setWideDynamicRange(p.autoShading != 0);
}
}  // namespace

SettingsApply::Targets Startup::settingsTargets() {
    SettingsApply::Targets t;
    t.current = [this]() -> const SystemParams& { return m_cycle ? m_cycle->newestSettings() : liveParams(); };
    t.publish = [this](const SystemParams& accepted) {
        if (m_cycle)
            m_cycle->takeSettings(accepted);
        else
            copy(liveParams(), accepted);
        if (m_signals) m_signals->setSettings(IoSignalSettings::from(accepted));
    };
    t.store = [this](const SystemParams& accepted) { return m_store->save(accepted); };
    t.record = [](const QString& sentence) { RecordLog::InsertRecord(sentence); };
    t.cameraCount = int(m_stations.size());
    t.cameraImageValues = [](int c, const SystemParams& p) { showImageValues(cameraRegistry().camera(c), c, p); };
    t.cameraFreeRun = [](int c) {
        if (CameraInterface* camera = cameraRegistry().camera(c)) camera->setExternalTrigger(false);
    };
    t.cameraRestart = [](int c, int speed) {
        if (CameraInterface* camera = cameraRegistry().camera(c)) {
            camera->stopGrab();
            camera->setCaptureSpeed(speed);
            camera->startGrab();
        }
    };
    t.prepareTemplates = [this](int c) {
        if (c < int(m_stations.size())) m_stations[size_t(c)]->prepareAll();
    };
    t.prepareDifference = t.prepareTemplates;
    return t;
}

void Startup::previewCamera(int c) { showImageValues(cameraRegistry().camera(c), c, editParams()); }

SettingsApply::Outcome Startup::applySettings() { return SettingsApply::apply(editParams(), settingsTargets()); }

bool Startup::start() {
    m_session = std::make_unique<Session>();

    // Databases, repaired from the default copies when missing or unreadable.
    bool repaired = false;
    const bool opened = Databases::openParamAndSerial(&repaired);
    if (repaired) dialogs().note(Databases::paramFileErrorText());
    if (!opened) {
        qCritical() << "parameter databases cannot be opened";
        return false;
    }
    RecordLog::startup();

    // Settings, and the values that take effect only at start-up.
    SystemParams& live = liveParams();
    const int slotCount = m_store->load(live);
    if (!m_store->restoredRows().isEmpty()) {
        // The run uses the restored rows; the operator should restore the group or call for help.
        dialogs().note(Databases::paramFileErrorText());
        RecordLog::InsertRecord(Databases::paramFileErrorText().remove(QLatin1Char('\n')) + QStringLiteral(" (") +
                                m_store->restoredRows().join(QStringLiteral(", ")) + QLatin1Char(')'));
    }
    SystemParamStore::publishStartupCopies(live, slotCount);
    UserCodes::load();

    startIoLink();
    startCameras();
    createResultFolders();
    // Read before the filing thread counts anything; it writes them after every pass that did.
    m_counters = std::make_unique<ProductionCounters>(imageRecordTable());
    m_counters->CountRead();
    startImageRecords();
    createStations();

    connect(&m_checkDate, &QTimer::timeout, this, &Startup::SlotCheckDate);
    m_checkDate.start(60000);
    QDir().mkpath(QStringLiteral("./RECORD"));
    QDir().mkpath(QStringLiteral("./ResStatistics"));
    startResultStatistics();

    m_cycle->start();
    // Asked once the main window is up and the event loop runs.
    QTimer::singleShot(0, this, &Startup::askCameraQuestions);
    m_session->start();
    RecordLog::InsertRecord(tz("程序启动，相机数%1").arg(startupCopies().cameraCount));
    m_cycle->countWrite = [this] { m_counters->CountWrite(); };
    return true;
}

void Startup::startResultStatistics() {
    m_statistics = std::make_unique<ResultStatistics>(startupCopies().cameraCount, startupCopies().detectSlotCount);
    if (!m_statistics->startup()) {
        dialogs().note(tz("结果统计文件错误，请还原\n参数组或联系供应商！"));
        systemActions().reboot();
    }
    m_statistics->rotated = [] {
        if (TemperatureChartData* data = TemperatureChartData::instance()) data->clearDay();
    };
    m_cycle->checkDay = [this] { m_statistics->checkDay(); };
    if (startupCopies().statisticsEnabled != 0)
        m_cycle->recordHourly = [this](int hour, bool ok, int camera, int detection) {
            m_statistics->recordHourly(hour, ok, camera, detection);
        };
}

void Startup::startIoLink() {
    // Every output idle but the clamp interlock: the mold must not close before a detection
    // allowed it.
    const QString device =
        m_options.ioDevice.isEmpty() ? SerialLink::deviceForPort(startupCopies().ioPort) : m_options.ioDevice;
    m_signals = std::make_unique<SignalState>(IoSignalSettings::from(liveParams()));
    m_port = std::make_unique<ControlPort>(device);
    m_cycle = std::make_unique<CycleController>(*m_port, *m_signals, imageRecordTable());
    m_cycle->setOutput(CycleController::Clamp, true);
    m_cycle->publishOutputs();
    // The board may still hold the last run's permissions: it gets this word before anything
    // slow (the cameras, the screens) comes up.
    m_port->start();
    m_cycle->wakeScreen = [this] { m_session->wakeForAlarm(); };
    m_cycle->loginCheck = [this] { return m_session->requireLogin(); };
    m_cycle->stopLoginCheck = [this] { return m_session->requireLoginFor(ProtectedAction::StopDetect); };
    m_cycle->saveSerials = [this] {
        QStringList serials;
        for (CameraStation* s : m_stations)
            serials << (s->camera() ? s->camera()->serialNumber() : QString());
        cameraRegistry().saveSerialNumbers(false, serials, *m_store);
    };
    m_latency = std::make_unique<LatencyRecord>();
    m_cycle->latency = m_latency.get();
    connect(m_port.get(), &ControlPort::outputsEchoed, m_latency.get(), &LatencyRecord::echoSeen,
            Qt::QueuedConnection);
}

void Startup::createStations() {
    CameraRegistry& registry = cameraRegistry();
    for (int c = 0; c < registry.cameraCount(); ++c) {
        auto* station = new CameraStation(c, registry.camera(c), this);
        station->standIn = registry.simulation() && !m_options.simulatedCameras;
        station->recordWriter = [](const QString& sentence) { RecordLog::InsertRecord(sentence); };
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
        registry.driverMask |= CameraRegistry::familyBit(QString::fromLatin1(ReplayFamily::kIid));
    } else {
        // Replay folders name the cameras to use; otherwise GenICam cameras are searched too.
        registry.driverMask |= kGenicamBit;
    }
    registry.record = [](const QString& sentence) { RecordLog::InsertRecord(sentence); };
    registry.discover(cameraSerials());
    startupCopies().cameraCount = registry.createCameras(startupCopies().colorAsMono != 0);

    // Each camera gets its settings (which starts its stream) and a supervisor that notices a
    // camera going quiet, records the loss and brings it back.
    for (int c = 0; c < registry.cameraCount(); ++c) {
        CameraInterface* camera = registry.camera(c);
        if (!camera) continue;
        auto* supervision = new CameraSupervision(camera, c, this);
        supervision->record = [](const QString& sentence) { RecordLog::InsertRecord(sentence); };
        applyCameraSettings(camera, c, liveParams(), &supervision->grabbing);
        supervision->start(1000);
        m_supervisions.push_back(supervision);
    }
}

void Startup::askCameraQuestions() {
    CameraRegistry& registry = cameraRegistry();
    const CameraRegistry::SerialQuestion q = registry.serialQuestion(liveParams().serialCount);
    // Yes deletes the remembered numbers (and restarts for a changed count): Enter alone must not.
    if (q == CameraRegistry::SerialQuestion::None ||
        !dialogs().question(CameraRegistry::questionText(q), DefaultButton::No))
        return;
    registry.clearSerialNumbers(*m_store);
    if (q != CameraRegistry::SerialQuestion::CameraCountChanged) return;
    // The changed camera count takes effect with a fresh start of the machine.
    Databases::closeAll();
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
    imageRecordTable().allocate(sizes);
    SaveFialImageThread::Options o;
    o.detections = detectSlotCount();
    o.ngKeep = startupCopies().ngImageKeep;
    o.okKeep = startupCopies().okImageKeep;
    ProductionCounters* counters = m_counters.get();
    o.counted = [counters] { counters->CountWrite(); };
    m_recordThread = std::make_unique<SaveFialImageThread>(imageRecordTable(), o);
    // The operator hears of a full disk on the screen and in the operation log, once per episode.
    m_cycle->watchPictureWriting(*m_recordThread);
    m_recordThread->start();
}

void Startup::createResultFolders() {
    const int cameras = startupCopies().cameraCount;
    QDir dir;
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
    RecordLog::SlotCheckDate();
    m_latency->writeSummary(latencySummaryPath());
}

}  // namespace mm
