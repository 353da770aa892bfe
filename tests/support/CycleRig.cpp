/*
 * Builds an in-process inspection cycle for tests. The constructor prepares the work folder, opens
 * the databases and loads the live parameters. build publishes the startup copies, optionally
 * saves regions and templates, wires the port, signal state, record table, camera stations, cycle
 * controller and picture-writing thread together, and connects the controller's signals to
 * counters and lists the tests read. Tests then call startIo or feedInputs, and waitUntil or
 * runPasses to let queued events run. The destructor stops the threads first and restores the
 * process-wide dialog service and parameters.
 */
#include "support/CycleRig.h"

#include "core/ProductionCounters.h"
#include "core/WorkFolder.h"
#include "inspection/TemplateLibrary.h"
#include "io/IOThread.h"
#include "params/Databases.h"
#include "params/DetectParams.h"
#include "params/SystemParamStore.h"
#include "params/SystemParams.h"
#include "records/RecordLog.h"
#include "regions/ClustomRect.h"
#include "text/TextTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <opencv2/imgproc.hpp>

#include <algorithm>

using namespace mm;

namespace mmtest {

// A grey picture with a darker centred rectangle half its size. The NG picture adds a bright 24 x
// 24 square at the centre, which is its only difference from the good picture used as the
// template.
cv::Mat rigPicture(bool ng, int width, int height) {
    cv::Mat picture(height, width, CV_8UC1, cv::Scalar(120));
    cv::rectangle(picture, cv::Rect(width / 4, height / 4, width / 2, height / 2), cv::Scalar(60), cv::FILLED);
    if (ng) cv::rectangle(picture, cv::Rect(width / 2 - 12, height / 2 - 12, 24, 24), cv::Scalar(250), cv::FILLED);
    return picture;
}

// Reads the remarks of every RECORD row; if the query fails the list is empty.
QStringList recordSentences() {
    QStringList out;
    QSqlQuery q(QSqlDatabase::database(Databases::kRecord));
    if (q.exec(QStringLiteral("select remarks from RECORD"))) {
        while (q.next()) out << q.value(0).toString();
    }
    return out;
}

CycleRig::CycleRig() {
    TextTable::fillTextTables();
    TextTable::setLanguage(0);
    // Every question put to the scripted dialog service is answered yes. The service owns the
    // object, and dialogs keeps a plain pointer to it for the tests.
    auto d = std::make_unique<ScriptedDialogService>();
    d->answer = true;
    dialogs = d.get();
    setDialogService(std::move(d));
    // A connection left open by an earlier test would still point into its deleted folder.
    Databases::closeAll();
    // The order is work folder, then databases, then the record log, and only then are the
    // parameters loaded into liveParams.
    WorkFolder::provision();
    Databases::openParamAndSerial();
    RecordLog::startup();
    SystemParamStore store;
    store.load(liveParams());
}

// The threads are stopped before cycle, stations and port are released. cycle holds references to
// port, signalState and table, so it is destroyed before port.
CycleRig::~CycleRig() {
    if (filer) filer->stop();
    if (port) port->stop();
    cycle.reset();
    stations.clear();
    port.reset();
    Databases::closeAll();
    setDialogService(std::make_unique<UnattendedDialogService>());
    // Resetting liveParams keeps these parameters from reaching the next test.
    liveParams().reset();
}

void CycleRig::build(int cameras, const QString& device, bool writeSetup,
                     const std::vector<CameraInterface*>& cameraObjects) {
    SystemParams& live = liveParams();
    // The number of detection slots in use sizes the saved regions, the templates and the filer's
    // detections.
    const int slotCount = live.deriveRunFlags();
    SystemParamStore::publishStartupCopies(live, slotCount);
    // The camera count is set after publishing, so the startup copies match the rig.
    startupCopies().cameraCount = cameras;

    if (writeSetup) {
        // What the area editor leaves behind: a region per detection in use, saved in the
        // camera's table, and the good picture as the detection's first template.
        for (int c = 0; c < cameras; ++c) {
            DetectParams params(c);
            TemplateLibrary templates(c, kRigWidth, kRigHeight, kMaxDetections, startupCopies().templateCount, false);
            for (int d = 0; d < slotCount; ++d) {
                // Every slot gets the same 100 x 80 rectangle at (30,20), and the good picture as
                // its template.
                params.appendRegion(d, new ClustomRect(QRect(30, 20, 100, 80)), 3, 25, 100, FunctionDefect);
                templates.resample(d, rigPicture(false));
            }
            // regionsHook lets a test change the regions before they are saved.
            if (regionsHook) regionsHook(params);
            params.save();
        }
    }

    signalState = std::make_unique<SignalState>(IoSignalSettings::from(live));
    // An empty device name opens the port as "no-board".
    port = std::make_unique<ControlPort>(device.isEmpty() ? QStringLiteral("no-board") : device);
    table = std::make_unique<ImageRecordTable>();
    table->allocate(std::vector<QSize>(size_t(cameras), QSize(kRigWidth, kRigHeight)));
    cycle = std::make_unique<CycleController>(*port, *signalState, *table);
    std::vector<CameraStation*> list;
    for (int c = 0; c < cameras; ++c) {
        // A camera object passed for this index is used; otherwise the station takes rig-sized
        // pictures that setPicture replaces.
        CameraInterface* camera = size_t(c) < cameraObjects.size() ? cameraObjects[size_t(c)] : nullptr;
        if (camera)
            stations.push_back(std::make_unique<CameraStation>(c, camera));
        else
            stations.push_back(std::make_unique<CameraStation>(c, kRigWidth, kRigHeight));
        // Each station writes its record sentences straight into the record log.
        stations.back()->recordWriter = [](const QString& sentence) { RecordLog::InsertRecord(sentence); };
        if (!camera) stations.back()->setRawImage(rigPicture(false));
        list.push_back(stations.back().get());
    }
    cycle->setStations(list);
    ImageRecordTable* records = table.get();
    // The lambda captures a plain pointer to the table, which stays valid as long as table is
    // alive.
    cycle->countWrite = [records] { ProductionCounters(*records).CountWrite(); };

    SaveFialImageThread::Options o;
    o.detections = slotCount;
    o.ngKeep = startupCopies().ngImageKeep;
    o.okKeep = startupCopies().okImageKeep;
    // Short pauses let the filer finish quickly within a test.
    o.filePauseMs = 10;
    o.recheckPauseMs = 10;
    o.passPauseMs = 10;
    filer = std::make_unique<SaveFialImageThread>(*table, o);
    cycle->watchPictureWriting(*filer);
    filer->start();

    // Makes alarmimage/cameraN/detectM/OK and NG for every camera and slot, numbered from 1,
    // before any picture is written.
    for (int c = 1; c <= cameras; ++c)
        for (int d = 1; d <= kMaxDetections; ++d)
            for (const char* verdict : {"OK", "NG"})
                QDir().mkpath(QStringLiteral("alarmimage/camera%1/detect%2/%3").arg(c).arg(d).arg(QLatin1String(verdict)));
    // With cycle as the context object, these connections are removed when cycle is destroyed.
    QObject::connect(cycle.get(), &CycleController::detectionDone, cycle.get(), [this](int stage, bool ok) {
        if (onDetection) onDetection(stage, ok);
        detections.emplace_back(stage, ok);
    });
    // Each change of the port's outputs records the desired word at that moment.
    QObject::connect(port.get(), &ControlPort::outputsChanged, cycle.get(), [this] { words.push_back(desired()); });
    QObject::connect(cycle.get(), &CycleController::delayTick, cycle.get(), [this](int slot) {
        // Ticks for slots outside delayTicks are ignored, so a test counts only the slots it has
        // sized delayTicks for.
        if (slot >= 0 && slot < int(delayTicks.size())) ++delayTicks[size_t(slot)];
    });
    QObject::connect(cycle.get(), &CycleController::showMessage, cycle.get(), [this](const QString& m) { messages << m; });
    QObject::connect(cycle.get(), &CycleController::hideMessage, cycle.get(), [this] { ++hiddenMessages; });
    QObject::connect(cycle.get(), &CycleController::runPassed, cycle.get(), [this] {
        ++passes;
        const QDateTime& start = cycle->cycleStartTime();
        // A start time is added only when it differs from the last one, so several passes within
        // one cycle give one entry.
        if (start.isValid() && (cycleStarts.empty() || cycleStarts.back() != start)) cycleStarts.push_back(start);
    });
    QObject::connect(cycle.get(), &CycleController::enterNgReview, cycle.get(), [this] { ++ngReviews; });
    QObject::connect(cycle.get(), &CycleController::leaveNgReview, cycle.get(), [this] { ++ngReviewsLeft; });
    QObject::connect(cycle.get(), &CycleController::enterAreaSetting, cycle.get(), [this] { ++areaSettings; });
    cycle->start();
}

void CycleRig::startIo() { port->start(); }

void CycleRig::feedInputs(std::uint32_t word) { port->poller().inputsReceived(word); }

void CycleRig::setPicture(int camera, bool ng) { stations[size_t(camera)]->setRawImage(rigPicture(ng)); }

void CycleRig::setPictures(bool ng) {
    for (size_t c = 0; c < stations.size(); ++c) setPicture(int(c), ng);
}

bool CycleRig::active(std::uint32_t word, int k) {
    // An output counts as active when its bit differs from its configured initial state: bit 1
    // with an initial state of 1 is inactive.
    return ((word >> k) & 1u) != std::uint32_t(liveParams().outInitState[k] != 0 ? 1 : 0);
}

bool CycleRig::waitUntil(const std::function<bool()>& done, int deadlineMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > deadlineMs) return false;
        // Events are processed in slices of up to 5 ms, followed by a 1 ms sleep, so signals
        // queued by the threads arrive during the wait; the deadline only bounds a failure.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

bool CycleRig::runPasses(int n) {
    // The target counts from the passes already seen, so n more passes must arrive.
    const int until = passes + n;
    return waitUntil([&] { return passes >= until; });
}

int CycleRig::detectionsOf(int stage) const {
    // Counts the entries in detections that belong to one stage.
    return int(std::count_if(detections.begin(), detections.end(), [stage](const auto& d) { return d.first == stage; }));
}

}  // namespace mmtest
