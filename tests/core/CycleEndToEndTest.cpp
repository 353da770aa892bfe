// The inspection cycle end to end over a real pseudo-terminal: the IO board simulator plays the
// moulding machine (or takes input changes from the test), the monitor's IO link polls it, and
// the cycle judges pictures against regions and templates written into the work folder the way
// the area editor writes them. Nothing here measures time: every step waits for the event it
// needs (a frame or event line of the simulator, a signal of the cycle) with a generous bound.

#include "cameras/CameraFamilies.h"
#include "cameras/CameraRegistry.h"
#include "cameras/replay/ReplayCamera.h"
#include "cameras/replay/ReplayFamily.h"
#include "support/CycleRig.h"
#include "core/Startup.h"
#include "core/WorkFolder.h"
#include "inspection/TemplateLibrary.h"
#include "io/IOThread.h"
#include "params/Databases.h"
#include "params/DetectParams.h"
#include "params/FactoryDefaults.h"
#include "params/SystemParamStore.h"
#include "params/SystemParams.h"
#include "regions/ClustomRect.h"
#include "support/BoardSimProcess.h"
#include "support/TestWorkdir.h"
#include "text/TextTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QImage>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

using namespace mm;
using mmtest::BoardSimProcess;
using mmtest::CycleRig;

namespace {

using Out = CycleController::Output;

QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QStringList{QStringLiteral("*.jpg")}, QDir::Files);
}

bool boardActive(int word, int k) { return word >= 0 && CycleRig::active(std::uint32_t(word), k); }

// The test's machine: the simulator on a pseudo-terminal linked in the work folder, commands
// from the test (or, with extra arguments, its machine mode), and the rig's cycle on its link.
class CycleOverLink : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        rig = std::make_unique<CycleRig>();
        SystemParams& p = liveParams();
        p.debounceTime = 0;
        p.inputTimeout = 0;
        p.trigInDelay[0] = 1;
        p.trigInDelay[1] = 1;
    }
    void TearDown() override {
        rig.reset();
        sim.reset();
    }
    // Starts the simulator, builds the rig on it and starts polling.
    void start(int cameras = 1, const QStringList& simArgs = {}, const std::vector<CameraInterface*>& cams = {}) {
        const QString link = workdir.file(QStringLiteral("ttyIO"));
        sim = std::make_unique<BoardSimProcess>(link, simArgs);
        ASSERT_TRUE(sim->started());
        rig->build(cameras, link, true, cams);
        rig->startIo();
        // The link is up once the board holds the monitor's first word.
        ASSERT_TRUE(sim->waitFor([&] { return sim->boardWord() >= 0; }));
    }
    // Sends a simulator command and waits until the monitor's link holds the resulting inputs.
    void inputs(const QByteArray& line, std::uint32_t expected) {
        sim->command(line);
        ASSERT_TRUE(sim->waitFor([&] { return rig->port->boardInputs() == expected; })) << line.constData();
    }
    bool waitBoard(const std::function<bool(int)>& condition) {
        return sim->waitFor([&] { return condition(sim->boardWord()); });
    }
    // A replay camera that delivers a picture only when told (stepFrame): a good picture, then
    // one with a part left in the mold. The good one is delivered already.
    void openSteppedCamera() {
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("frames")));
        ASSERT_TRUE(cv::imwrite("frames/1_good.png", mmtest::rigPicture(false)));
        ASSERT_TRUE(cv::imwrite("frames/2_part_left.png", mmtest::rigPicture(true)));
        ReplayFamily::setSources({workdir.file(QStringLiteral("frames"))}, 0);
        CameraInfo info;
        info.index = 0;
        stepped = std::make_unique<ReplayCamera>(info);
        ASSERT_TRUE(stepped->open());
        ASSERT_TRUE(stepped->startGrab());
        ASSERT_TRUE(stepped->stepFrame());
    }

    // Watches the board while the mold-open guard's debounce time passes three times over and
    // the cycle runs five passes; true when the clamp stayed granted on the board all along.
    bool clampStaysGranted() {
        sim->collect();
        const size_t from = sim->frames.size();
        QElapsedTimer watched;
        watched.start();
        const int until = rig->passes + 5;
        const qint64 guardTime = 3 * qint64(liveParams().debounceTime) * 100;
        if (!rig->waitUntil([&] { return watched.elapsed() > guardTime && rig->passes >= until; })) return false;
        sim->collect();
        for (size_t i = from; i < sim->frames.size(); ++i)
            if (sim->frames[i].cmd == 1 && boardActive(sim->frames[i].value & 0x3FF, Out::Clamp)) return false;
        return !boardActive(sim->boardWord(), Out::Clamp);
    }

    std::unique_ptr<CycleRig> rig;
    std::unique_ptr<BoardSimProcess> sim;
    std::unique_ptr<ReplayCamera> stepped;
};

// ---- the whole program's start-up with replay cameras against the machine -------------------

// Leaves no camera streaming, no database open and no setting behind for the next test.
struct StartupCleanup {
    ~StartupCleanup() {
        ReplayFamily::setSources({}, 5);
        cameraRegistry().discover({});
        cameraRegistry().createCameras(false);
        Databases::closeAll();
        setDialogService(std::make_unique<UnattendedDialogService>());
        liveParams().reset();
    }
};

TEST(CycleEndToEnd, TypicalCycleWithReplayCamerasGrantsEjectorThenClampAndFilesTheRecords) {
    mmtest::TestWorkdir workdir;
    StartupCleanup cleanup;
    TextTable::fillTextTables();
    TextTable::setLanguage(0);
    setDialogService(std::make_unique<ScriptedDialogService>());
    WorkFolder::provision();
    ASSERT_TRUE(Databases::openParamAndSerial());
    {
        // The operator's setup of the camera: a region per detection, the good picture as the
        // template of the product and of the mold-cavity detection.
        DetectParams params(0);
        TemplateLibrary templates(0, mmtest::kRigWidth, mmtest::kRigHeight, kMaxDetections, 10, false);
        for (int d = 0; d < 2; ++d) {
            params.appendRegion(d, new ClustomRect(QRect(30, 20, 100, 80)), 3, 25, 100, FunctionDefect);
            ASSERT_TRUE(templates.resample(d, mmtest::rigPicture(false)));
        }
        ASSERT_TRUE(params.save());
    }
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("replay")));
    ASSERT_TRUE(cv::imwrite("replay/1.png", mmtest::rigPicture(false)));
    EXPECT_FALSE(QFile::exists(QStringLiteral("count.txt")));

    const QString link = workdir.file(QStringLiteral("ttyIO"));
    // The machine takes a permission only once the monitor has taken back the last cycle's after
    // the mold opened, however long the monitor needs for it.
    BoardSimProcess sim(link, {"--machine", "--cycles", "2", "--open-ms", "50", "--eject-ms", "50", "--close-ms", "100",
                               "--permission-ms", "30000", "--fresh-permissions", "--no-stdin"});
    ASSERT_TRUE(sim.started());
    StartupOptions options;
    options.ioDevice = link;
    options.cameraReplay = QStringList{workdir.file(QStringLiteral("replay"))};
    options.replayFps = 20;
    {
        Startup core(options);
        ASSERT_TRUE(core.start());
        ASSERT_EQ(core.stations().size(), 1u);
        liveParams().trigInDelay[0] = 5;
        liveParams().trigInDelay[1] = 20;
        std::vector<std::pair<int, bool>> detections;
        std::vector<std::array<int, 2>> ticksAtDetection;
        std::array<int, 2> ticks{};
        bool countFileAfterFirstMold = false;
        CycleController& cycle = core.cycle();
        QObject::connect(&cycle, &CycleController::delayTick, &cycle, [&](int slot) {
            if (slot < 2) ++ticks[size_t(slot)];
        });
        QObject::connect(&cycle, &CycleController::detectionDone, &cycle, [&](int stage, bool ok) {
            detections.emplace_back(stage, ok);
            ticksAtDetection.push_back(ticks);
            if (stage == 1 && detections.size() == 2) countFileAfterFirstMold = QFile::exists(QStringLiteral("count.txt"));
        });
        core.startIo();
        ASSERT_TRUE(sim.waitFor([&] { return sim.eventsNamed("cycle").size() >= 2; }, 60000));

        // Product detection, then mold-cavity detection, in every cycle; the delays counted
        // down 0.5 s and 0.5 s + 2.0 s in steps of 0.1 s.
        ASSERT_EQ(detections.size(), 4u);
        for (size_t i = 0; i < detections.size(); ++i) {
            EXPECT_EQ(detections[i], std::make_pair(int(i % 2), true)) << i;
        }
        EXPECT_EQ(ticksAtDetection[0][0], 4);
        EXPECT_EQ(ticksAtDetection[1][1], 24);
        EXPECT_EQ(ticksAtDetection[3][0] - ticksAtDetection[1][0], 4);
        EXPECT_EQ(ticksAtDetection[3][1] - ticksAtDetection[1][1], 24);
        for (const QJsonObject& c : sim.eventsNamed("cycle")) {
            EXPECT_TRUE(c.value("ejector").toBool());
            EXPECT_TRUE(c.value("clamp").toBool());
            EXPECT_FALSE(c.value("stopped").toBool());
            EXPECT_FALSE(c.value("alarm").toBool());
            EXPECT_GE(c.value("clampMs").toInt(), c.value("ejectorMs").toInt()) << "the ejector first, then the clamp";
            EXPECT_GE(c.value("clampGivenMs").toInt(), c.value("ejectorGivenMs").toInt());
        }
        EXPECT_TRUE(countFileAfterFirstMold) << "count.txt is written when a mold stage ends OK";

        // Both detections' OK pictures of both cycles are filed and counted.
        ASSERT_TRUE(sim.waitFor([] {
            return filesIn("alarmimage/camera1/detect1/OK").size() >= 2 && filesIn("alarmimage/camera1/detect2/OK").size() >= 2;
        }));
        EXPECT_TRUE(filesIn("alarmimage/camera1/detect1/NG").isEmpty());
        // The counts on disk follow the pictures the filing thread counted.
        EXPECT_TRUE(sim.waitFor([] {
            return mmtest::readFile(QStringLiteral("count.txt")) == QByteArray("4 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ");
        })) << mmtest::readFile(QStringLiteral("count.txt")).constData();
        EXPECT_TRUE(mmtest::recordSentences().contains(QString::fromUtf8("程序启动，相机数1")));
    }
}

// A folder provisioned with one camera's regions and templates, for the program's start-up.
void provisionOneCamera(const mmtest::TestWorkdir& workdir) {
    TextTable::fillTextTables();
    TextTable::setLanguage(0);
    setDialogService(std::make_unique<ScriptedDialogService>());
    WorkFolder::provision();
    ASSERT_TRUE(Databases::openParamAndSerial());
    DetectParams params(0);
    TemplateLibrary templates(0, mmtest::kRigWidth, mmtest::kRigHeight, kMaxDetections, 10, false);
    for (int d = 0; d < 2; ++d) {
        params.appendRegion(d, new ClustomRect(QRect(30, 20, 100, 80)), 3, 25, 100, FunctionDefect);
        ASSERT_TRUE(templates.resample(d, mmtest::rigPicture(false)));
    }
    ASSERT_TRUE(params.save());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("replay")));
    ASSERT_TRUE(cv::imwrite("replay/1.png", mmtest::rigPicture(false)));
    (void)workdir;
}

TEST(CycleEndToEnd, TheBoardHoldsTheStartupWordBeforeTheCamerasAreSearched) {
    mmtest::TestWorkdir workdir;
    StartupCleanup cleanup;
    ASSERT_NO_FATAL_FAILURE(provisionOneCamera(workdir));
    const QString link = workdir.file(QStringLiteral("ttyIO"));
    BoardSimProcess sim(link);
    ASSERT_TRUE(sim.started());

    // The camera search is the first slow step: by then the board must have been told that the
    // mold may not close, whatever the last run left on it.
    const QString iid = QString::fromLatin1(ReplayFamily::kIid);
    CameraFamily* (*original)() = nullptr;
    for (const CameraFamilyEntry& e : cameraFamilies())
        if (iid == QLatin1String(e.iid)) original = e.make;
    ASSERT_NE(original, nullptr);
    bool clampProhibitedFirst = false;
    cameraRegistry().setFamilyFactory(iid, [&] {
        clampProhibitedFirst = sim.waitFor([&] { return boardActive(sim.boardWord(), Out::Clamp); }, 20000, false);
        return original();
    });
    StartupOptions options;
    options.ioDevice = link;
    options.cameraReplay = QStringList{workdir.file(QStringLiteral("replay"))};
    {
        Startup core(options);
        ASSERT_TRUE(core.start());
        EXPECT_TRUE(clampProhibitedFirst);
        EXPECT_EQ(sim.outputWords().size(), 1u) << "one word before and during the start-up";
    }
    cameraRegistry().setFamilyFactory(iid, original);
}

TEST(CycleEndToEnd, AnOrderlyEndLeavesTheBoardTheStoppedOutputsAndWaitsForTheirEcho) {
    mmtest::TestWorkdir workdir;
    StartupCleanup cleanup;
    ASSERT_NO_FATAL_FAILURE(provisionOneCamera(workdir));
    const QString link = workdir.file(QStringLiteral("ttyIO"));
    BoardSimProcess sim(link, {"--frames"});
    ASSERT_TRUE(sim.started());
    StartupOptions options;
    options.ioDevice = link;
    options.cameraReplay = QStringList{workdir.file(QStringLiteral("replay"))};
    options.replayFps = 20;
    {
        Startup core(options);
        ASSERT_TRUE(core.start());
        SystemParams& p = liveParams();
        p.noClampWhenStopped = 1;
        p.trigInDelay[0] = 1;
        p.trigInDelay[1] = 1;
        core.startIo();
        sim.command("input 1 on");
        ASSERT_TRUE(sim.waitFor([&] {
            const int w = sim.boardWord();
            return w >= 0 && !boardActive(w, Out::Clamp) && !boardActive(w, Out::Ejector);
        }));
    }
    // The monitor is gone; the board holds what stopping detection gives, and it answered a poll
    // after that word, so its echo went back before the link closed.
    ASSERT_TRUE(sim.waitFor([&] { return boardActive(sim.boardWord(), Out::Clamp); }, 5000));
    sim.collect();
    size_t last = 0;
    for (size_t i = 0; i < sim.frames.size(); ++i)
        if (sim.frames[i].cmd == 1 && sim.frames[i].ok) last = i;
    bool polledAfter = false;
    for (size_t i = last + 1; i < sim.frames.size(); ++i) polledAfter = polledAfter || sim.frames[i].cmd == 2;
    EXPECT_TRUE(polledAfter);
}

TEST(CycleEndToEnd, AnAlarmsHeldNgPictureIsFiledAndCountedAtAnOrderlyEnd) {
    mmtest::TestWorkdir workdir;
    StartupCleanup cleanup;
    ASSERT_NO_FATAL_FAILURE(provisionOneCamera(workdir));
    ASSERT_TRUE(cv::imwrite("replay/1.png", mmtest::rigPicture(true)));  // a part left in the mold
    const QString link = workdir.file(QStringLiteral("ttyIO"));
    BoardSimProcess sim(link);
    ASSERT_TRUE(sim.started());
    StartupOptions options;
    options.ioDevice = link;
    options.cameraReplay = QStringList{workdir.file(QStringLiteral("replay"))};
    options.replayFps = 20;
    {
        Startup core(options);
        ASSERT_TRUE(core.start());
        liveParams().trigInDelay[0] = 1;
        core.startIo();
        sim.command("input 1 on");
        ASSERT_TRUE(sim.waitFor([&] { return core.cycle().alarmState() == CycleController::Alarm; }));
        // The NG picture waits for the operator's re-check; the monitor is ended meanwhile.
    }
    EXPECT_EQ(filesIn("alarmimage/camera1/detect1/NG").size(), 1);
    EXPECT_EQ(mmtest::readFile(QStringLiteral("count.txt")), QByteArray("1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "));
}

TEST(CycleEndToEnd, SimulatedCamerasStandingInForMissingOnesGuardNothingUnlessAskedFor) {
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked for" : "standing in");
        mmtest::TestWorkdir workdir;
        StartupCleanup cleanup;
        ASSERT_NO_FATAL_FAILURE(provisionOneCamera(workdir));
        const QString link = workdir.file(QStringLiteral("ttyIO"));
        BoardSimProcess sim(link);
        ASSERT_TRUE(sim.started());
        StartupOptions options;  // no replay folder and no camera: the simulated ones come
        options.ioDevice = link;
        options.simulatedCameras = asked;
        Startup core(options);
        ASSERT_TRUE(core.start());
        ASSERT_TRUE(cameraRegistry().simulation());
        liveParams().trigInDelay[0] = 1;
        liveParams().trigInDelay[1] = 1;
        int passes = 0, detections = 0;
        CycleController& cycle = core.cycle();
        QObject::connect(&cycle, &CycleController::runPassed, &cycle, [&] { ++passes; });
        QObject::connect(&cycle, &CycleController::detectionDone, &cycle, [&](int, bool) { ++detections; });
        core.startIo();
        sim.command("input 1 on");
        ASSERT_TRUE(sim.waitFor([&] { return core.controlPort().boardInputs() == 0x001; }));
        if (asked) {
            ASSERT_TRUE(sim.waitFor([&] { return detections >= 2; }));
            continue;
        }
        const int from = passes;
        ASSERT_TRUE(sim.waitFor([&] { return passes >= from + 3; }));
        EXPECT_TRUE(cycle.cameraLost());
        EXPECT_EQ(detections, 0);
        for (int w : sim.outputWords()) EXPECT_TRUE(boardActive(w, Out::Clamp)) << "word " << w;
    }
}

// ---- mold NG, re-checks, alarm, safety door ---------------------------------------------------

TEST_F(CycleOverLink, MoldNgRechecksTwiceRaisesTheAlarmAndTheSafetyDoorClearsAndRechecks) {
    liveParams().moldRecheckCount = 2;
    liveParams().outInitState[2] = 0;  // the alarm output idle low: the door switches it off
    // The product is good; what the cameras see afterwards holds a part in the mold.
    rig->onDetection = [this](int stage, bool) {
        if (stage == 0) rig->setPictures(true);
    };
    ASSERT_NO_FATAL_FAILURE(start(2));
    std::vector<std::pair<int, bool>> judged;  // re-checks left, alarm output active, per NG of camera 1
    QObject::connect(rig->stations[0].get(), &CameraStation::judgedNg, rig->cycle.get(),
                     [&](int) { judged.emplace_back(rig->cycle->recheckLeft(1), rig->activeNow(Out::AlarmOutput)); });

    inputs("input 1 on", 0x001);
    ASSERT_TRUE(waitBoard([](int w) { return boardActive(w, Out::AlarmOutput); }));
    ASSERT_EQ(judged.size(), 3u) << "the detection and two automatic re-checks";
    EXPECT_EQ(judged[0], std::make_pair(2, false));
    EXPECT_EQ(judged[1], std::make_pair(1, false));
    EXPECT_EQ(judged[2], std::make_pair(0, false)) << "the alarm comes only after the last NG";
    EXPECT_EQ(rig->detections, (std::vector<std::pair<int, bool>>{{0, true}, {1, false}}));
    EXPECT_TRUE(boardActive(sim->boardWord(), Out::Clamp));
    EXPECT_EQ(rig->cycle->alarmState(), CycleController::Alarm);
    EXPECT_EQ(rig->cycle->runMode(), CycleController::Stopped);
    EXPECT_EQ(rig->ngReviews, 1);
    EXPECT_EQ(mmtest::recordSentences().count(QString::fromUtf8("1号相机、2号相机 报警")), 1);
    for (std::uint32_t w : rig->words) {
        if (CycleRig::active(w, Out::AlarmOutput)) {
            EXPECT_TRUE(CycleRig::active(w, Out::Clamp));
        }
    }

    // Detection stopped: another mold opening judges nothing.
    inputs("input 1 off", 0x000);
    inputs("input 1 on", 0x001);
    ASSERT_TRUE(rig->runPasses(3));
    EXPECT_EQ(judged.size(), 3u);

    // The operator opens the safety door: the failing detection is judged again, still NG.
    inputs("input 2 on", 0x003);
    ASSERT_TRUE(rig->waitUntil([&] { return judged.size() == 4; }));
    EXPECT_EQ(rig->cycle->alarmState(), CycleController::Alarm);
    // Closing the door switches the alarm output off; the clamp stays prohibited.
    inputs("input 2 off", 0x001);
    ASSERT_TRUE(waitBoard([](int w) { return !boardActive(w, Out::AlarmOutput); }));
    EXPECT_TRUE(boardActive(sim->boardWord(), Out::Clamp));
    EXPECT_EQ(rig->cycle->alarmState(), CycleController::Alarm);

    // The part is out: the next door opening re-checks OK, lifts the alarm and allows the clamp.
    rig->setPictures(false);
    inputs("input 2 on", 0x003);
    ASSERT_TRUE(waitBoard([](int w) { return !boardActive(w, Out::Clamp); }));
    EXPECT_FALSE(boardActive(sim->boardWord(), Out::AlarmOutput));
    EXPECT_NE(rig->cycle->alarmState(), CycleController::Alarm);
    EXPECT_EQ(rig->cycle->runMode(), CycleController::Running);
    EXPECT_EQ(rig->ngReviewsLeft, 1);
    // The NG picture and its re-check picture of each camera are filed together as NG.
    ASSERT_TRUE(rig->waitUntil([] {
        return filesIn("alarmimage/camera1/detect2/NG").size() == 2 && filesIn("alarmimage/camera2/detect2/NG").size() == 2;
    }));
}

TEST_F(CycleOverLink, AMachineStoppedByAPartLeftInTheMoldRunsOnAfterTheOperatorsDoor) {
    // Cycle 2 leaves a part in the mold; the machine stands still without the clamp permission
    // until the operator opened the door, took the part out and the re-check found the mold empty.
    int products = 0;
    rig->onDetection = [&](int stage, bool) {
        if (stage == 0 && ++products == 2) rig->setPictures(true);
    };
    ASSERT_NO_FATAL_FAILURE(start(1, {"--machine", "--cycles", "3", "--open-ms", "50", "--eject-ms", "50", "--close-ms",
                                      "100", "--permission-ms", "3000", "--operator-ms", "300", "--door-ms", "200",
                                      "--fresh-permissions", "--no-stdin"}));
    ASSERT_TRUE(sim->waitFor([&] { return !sim->eventsNamed("stopped").empty(); }, 30000));
    const QJsonObject stop = sim->eventsNamed("stopped").front();
    EXPECT_EQ(stop.value("n").toInt(), 2);
    EXPECT_EQ(stop.value("waiting").toString(), QStringLiteral("clamp"));
    EXPECT_TRUE(stop.value("alarm").toBool());
    rig->setPictures(false);  // the operator takes the part out

    ASSERT_TRUE(sim->waitFor([&] { return sim->eventsNamed("cycle").size() >= 3; }, 30000));
    const auto cycles = sim->eventsNamed("cycle");
    for (int i : {0, 2}) {
        EXPECT_TRUE(cycles[size_t(i)].value("clamp").toBool()) << i;
        EXPECT_FALSE(cycles[size_t(i)].value("alarm").toBool()) << i;
    }
    EXPECT_TRUE(cycles[1].value("ejector").toBool());
    EXPECT_FALSE(cycles[1].value("clamp").toBool());
    EXPECT_TRUE(cycles[1].value("stopped").toBool());
    EXPECT_TRUE(cycles[1].value("alarm").toBool());
    EXPECT_GE(cycles[1].value("doors").toInt(), 1);
    EXPECT_EQ(rig->cycle->runMode(), CycleController::Running);
}

TEST_F(CycleOverLink, TheClampGrantedByTheDoorsRecheckStaysGrantedUntilTheNextMoldOpening) {
    liveParams().debounceTime = 1;  // the mold-open guard waits 100 ms
    rig->onDetection = [this](int stage, bool) {
        if (stage == 0) rig->setPictures(true);
    };
    ASSERT_NO_FATAL_FAILURE(start());
    inputs("input 1 on", 0x001);
    ASSERT_TRUE(waitBoard([](int w) { return boardActive(w, Out::AlarmOutput); }));

    // The operator takes the part out with the door open; the re-check finds the mold empty
    // while the mold-open signal is still on.
    rig->setPictures(false);
    inputs("input 2 on", 0x003);
    ASSERT_TRUE(waitBoard([](int w) { return !boardActive(w, Out::Clamp); }));
    EXPECT_TRUE(clampStaysGranted()) << "the open mold of the alarm was taken for a new opening";
    EXPECT_EQ(rig->cycleStarts.size(), 1u);

    // The next opening is a new cycle, and the permission goes back until it is judged.
    inputs("input 2 off", 0x001);
    inputs("input 1 off", 0x000);
    inputs("input 1 on", 0x001);
    ASSERT_TRUE(rig->waitUntil([&] { return rig->cycleStarts.size() == 2; }));
    ASSERT_TRUE(rig->waitUntil([&] { return rig->detectionsOf(1) == 2; }));
}

TEST_F(CycleOverLink, DetectionStartedWithTheMoldOpenGrantsTheClampWithoutAGap) {
    liveParams().debounceTime = 1;
    ASSERT_NO_FATAL_FAILURE(start());
    rig->cycle->StopDetect();
    inputs("input 1 on", 0x001);
    ASSERT_TRUE(rig->runPasses(3));
    rig->cycle->SlotStartStop();
    ASSERT_EQ(rig->cycle->runMode(), CycleController::Running);
    ASSERT_TRUE(waitBoard([](int w) { return !boardActive(w, Out::Clamp); }));
    EXPECT_TRUE(clampStaysGranted()) << "the mold open at the start was taken for a new opening";
    EXPECT_TRUE(rig->cycleStarts.empty());
}

// ---- settings that drive the outputs -----------------------------------------------------------

QString storedRow(const QString& connection, const QString& row) {
    QSqlQuery q(QSqlDatabase::database(connection));
    q.prepare(QStringLiteral("select value from sysparam where name=?"));
    q.addBindValue(row);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

TEST_F(CycleOverLink, ADamagedRowOfOutputSettingsIsRestoredAndAPartLeftInTheMoldNeverGetsTheClamp) {
    // The board's idle levels are the factory ones whatever the monitor believes: the clamp is
    // granted on the board when output 1 stands at its factory idle level.
    const std::uint32_t clampIdle = std::uint32_t(factorySystemParams().outInitState[0] & 1);
    const char* zeros = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
    struct Case {
        const char* row;
        const char* text;     // nullptr: the row is deleted
        const char* created;  // the text a deleted newer row is created with; nullptr: restored
    } const cases[] = {
        {"system7", nullptr, "0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"system7", "x 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0", nullptr},
        {"system7", "0 0 0 0", nullptr},
        {"system7", "0 0 0 0 99999999999 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0", nullptr},
        {"system1", nullptr, nullptr},
        {"system2", "0 10 3 zero", nullptr},
        {"system3", nullptr, nullptr},
        {"system5", "garbage", nullptr},
        {"system6", "0 0 0", nullptr},
        {"system8", nullptr, zeros},
        {"system12", "0 0 0 q", nullptr},
        {"numFailDetect", nullptr, nullptr},
        {"trigInDelay", "1 1 x", nullptr},
    };
    for (const Case& c : cases) {
        const QString row = QString::fromLatin1(c.row);
        SCOPED_TRACE(std::string(c.row) + " " + (c.text ? c.text : "deleted"));
        rig.reset();
        sim.reset();
        rig = std::make_unique<CycleRig>();
        {
            QSqlQuery q(QSqlDatabase::database(Databases::kParam));
            if (c.text) {
                q.prepare(QStringLiteral("update sysparam set value=? where name=?"));
                q.addBindValue(QString::fromLatin1(c.text));
            } else {
                q.prepare(QStringLiteral("delete from sysparam where name=?"));
            }
            q.addBindValue(row);
            ASSERT_TRUE(q.exec());
        }
        liveParams().reset();
        SystemParamStore store;
        store.load(liveParams());
        // The run and the file agree: a newer row is used as it is created, another is restored
        // from the saved group (here the factory's).
        EXPECT_EQ(store.restoredRows(), c.created ? QStringList() : QStringList{row});
        const QString stored = storedRow(Databases::kParam, row);
        EXPECT_EQ(stored, c.created ? QString::fromLatin1(c.created) : SystemParamStore::rowText(factorySystemParams(), row));
        if (row != "system8") {  // its detectCount 0 is repaired to 2
            EXPECT_EQ(SystemParamStore::rowText(liveParams(), row), stored);
        }
        SystemParams& p = liveParams();
        p.debounceTime = 0;
        p.inputTimeout = 0;
        p.trigInDelay[0] = 1;
        p.trigInDelay[1] = 1;

        rig->onDetection = [this](int stage, bool) {
            if (stage == 0) rig->setPictures(true);
        };
        ASSERT_NO_FATAL_FAILURE(start());
        inputs("input 1 on", 0x001);
        ASSERT_TRUE(rig->waitUntil([&] { return rig->cycle->alarmState() == CycleController::Alarm; }));
        ASSERT_TRUE(waitBoard([&](int w) { return w == int(rig->desired() & 0x3FF); }));
        for (int w : sim->outputWords()) EXPECT_NE(std::uint32_t(w) & 1u, clampIdle) << "word " << w;
    }
}

// ---- timers and edges ----------------------------------------------------------------------

TEST_F(CycleOverLink, InputTimeoutProhibitsTheClampWarnsAndTheNextCycleStartHidesTheWarning) {
    liveParams().inputTimeout = 2;
    ASSERT_NO_FATAL_FAILURE(start());
    inputs("input 1 on", 0x001);
    ASSERT_TRUE(waitBoard([](int w) { return !boardActive(w, Out::Clamp); }));
    ASSERT_TRUE(rig->messages.isEmpty()) << "the cycle ended before the timeout";

    const QString warning = QString::fromUtf8("警告：长时间没有输入信号！");
    ASSERT_TRUE(waitBoard([](int w) { return boardActive(w, Out::Clamp); }));
    ASSERT_TRUE(rig->waitUntil([&] { return rig->messages.size() == 1; }));
    EXPECT_EQ(rig->messages.front(), warning);
    EXPECT_TRUE(rig->cycle->inputTimeoutShown());
    EXPECT_EQ(mmtest::recordSentences().count(warning), 1);

    inputs("input 1 off", 0x000);
    const int hidden = rig->hiddenMessages;
    inputs("input 1 on", 0x001);
    ASSERT_TRUE(rig->waitUntil([&] { return rig->cycleStarts.size() == 2; }));
    EXPECT_EQ(rig->hiddenMessages, hidden + 1);
    EXPECT_FALSE(rig->cycle->inputTimeoutShown());
    ASSERT_TRUE(waitBoard([](int w) { return !boardActive(w, Out::Clamp); }));
}

TEST_F(CycleOverLink, DebounceRejectsAPulseShorterThanTheDebounceTime) {
    liveParams().debounceTime = 10;  // 1 s
    ASSERT_NO_FATAL_FAILURE(start());
    const QDateTime pulseStart = QDateTime::currentDateTime();
    inputs("input 1 on", 0x001);
    ASSERT_TRUE(rig->runPasses(1));
    inputs("input 1 off", 0x000);
    if (pulseStart.msecsTo(QDateTime::currentDateTime()) >= 1000)
        GTEST_SKIP() << "the machine was too slow to send a pulse shorter than the debounce time";

    const QDateTime held = QDateTime::currentDateTime();
    inputs("input 1 on", 0x001);
    ASSERT_TRUE(rig->waitUntil([&] { return rig->detectionsOf(1) == 1; }));
    ASSERT_EQ(rig->cycleStarts.size(), 1u);
    EXPECT_GE(rig->cycleStarts.front(), held) << "the cycle started from the held input, not from the pulse";
}

TEST_F(CycleOverLink, ASecondMoldOpenEdgeWhileADelayCountsIsIgnored) {
    liveParams().trigInDelay[0] = 20;
    liveParams().trigInDelay[1] = 10;
    ASSERT_NO_FATAL_FAILURE(start());
    inputs("input 1 on", 0x001);
    ASSERT_TRUE(rig->waitUntil([&] { return rig->cycleStarts.size() == 1; }));
    inputs("input 1 off", 0x000);
    inputs("input 1 on", 0x001);
    ASSERT_TRUE(rig->runPasses(2));
    ASSERT_TRUE(rig->detections.empty()) << "the second edge came after the delay";
    ASSERT_TRUE(rig->waitUntil([&] { return rig->detectionsOf(1) == 1; }));
    ASSERT_TRUE(rig->runPasses(5));
    EXPECT_EQ(rig->cycleStarts.size(), 1u);
    EXPECT_EQ(rig->detections, (std::vector<std::pair<int, bool>>{{0, true}, {1, true}}));
}

// ---- what the monitor cannot judge ------------------------------------------------------------

TEST_F(CycleOverLink, ACameraLostDuringADelayHoldsTheClampUntilItReturnsAndTheCycleGoesOn) {
    liveParams().trigInDelay[0] = 10;
    liveParams().trigInDelay[1] = 10;
    ASSERT_NO_FATAL_FAILURE(start(2));
    inputs("input 1 on", 0x001);
    ASSERT_TRUE(rig->waitUntil([&] { return rig->cycleStarts.size() == 1; }));
    rig->stations[1]->connected = false;
    ASSERT_TRUE(rig->detections.empty()) << "the delay ran out before the camera was lost";
    const size_t wordsAtLoss = rig->words.size();
    sim->collect();
    const size_t framesAtLoss = sim->frames.size();

    const QString lost = QString::fromUtf8("警告：相机丢失，请检查连线！");
    ASSERT_TRUE(rig->waitUntil([&] { return rig->messages.contains(lost); }));
    // The delay runs out while the camera is away: nothing is judged, nothing is allowed.
    ASSERT_TRUE(rig->waitUntil([&] { return rig->cycle->delayRemaining(0) <= 0 && rig->cycle->delayRemaining(1) <= 0; }));
    ASSERT_TRUE(rig->runPasses(3));
    EXPECT_TRUE(rig->detections.empty());
    EXPECT_TRUE(rig->cycle->cameraLost());
    EXPECT_TRUE(boardActive(sim->boardWord(), Out::Clamp));
    EXPECT_TRUE(boardActive(sim->boardWord(), Out::Ejector));

    sim->collect();
    const size_t framesAtReturn = sim->frames.size();
    const size_t wordsAtReturn = rig->words.size();
    rig->stations[1]->connected = true;
    ASSERT_TRUE(waitBoard([](int w) { return !boardActive(w, Out::Clamp); }));
    EXPECT_EQ(rig->detections, (std::vector<std::pair<int, bool>>{{0, true}, {1, true}}));
    EXPECT_GE(rig->hiddenMessages, 1);
    for (size_t i = wordsAtLoss; i < wordsAtReturn; ++i)
        EXPECT_TRUE(CycleRig::active(rig->words[i], Out::Clamp)) << "word " << i << " while the camera was away";
    for (size_t i = framesAtLoss; i < framesAtReturn; ++i) {
        if (sim->frames[i].cmd == 1) {
            EXPECT_TRUE(boardActive(sim->frames[i].value & 0x3FF, Out::Clamp)) << "frame " << i;
        }
    }
}

TEST_F(CycleOverLink, ACameraBackFromALossIsJudgedOnItsNextPictureNotOnTheOneBefore) {
    // First a good picture, then, after the loss, a picture with a part in the mold.
    ASSERT_NO_FATAL_FAILURE(openSteppedCamera());
    ReplayCamera& camera = *stepped;
    liveParams().trigInDelay[0] = 10;
    ASSERT_NO_FATAL_FAILURE(start(1, {}, {&camera}));

    inputs("input 1 on", 0x001);
    ASSERT_TRUE(rig->waitUntil([&] { return rig->cycleStarts.size() == 1; }));
    rig->stations[0]->connected = false;
    ASSERT_TRUE(rig->detections.empty()) << "the delay ran out before the camera was lost";
    ASSERT_TRUE(rig->waitUntil([&] { return rig->cycle->cameraLost() && rig->cycle->delayRemaining(0) <= 0; }));
    rig->stations[0]->connected = true;
    ASSERT_TRUE(rig->runPasses(3));
    EXPECT_TRUE(rig->detections.empty()) << "no new picture since the camera came back";
    EXPECT_TRUE(rig->cycle->cameraLost());

    ASSERT_TRUE(camera.stepFrame());
    ASSERT_TRUE(rig->waitUntil([&] { return !rig->detections.empty(); }));
    EXPECT_EQ(rig->detections.front(), std::make_pair(0, false)) << "judged on the picture taken after the return";
    ASSERT_TRUE(waitBoard([](int w) { return boardActive(w, Out::AlarmOutput); }));
    EXPECT_TRUE(boardActive(sim->boardWord(), Out::Clamp));
    EXPECT_TRUE(boardActive(sim->boardWord(), Out::Ejector));
    rig.reset();
    ReplayFamily::setSources({}, 5);
}

TEST_F(CycleOverLink, ADoorTriggeredDetectionThatWaitsForAFreshPictureKeepsItsDoorMark) {
    ASSERT_NO_FATAL_FAILURE(openSteppedCamera());
    ReplayCamera& camera = *stepped;
    liveParams().doorTriggersDetect = 1;
    ASSERT_NO_FATAL_FAILURE(start(1, {}, {&camera}));
    ASSERT_TRUE(rig->runPasses(3));  // the good picture is fetched before the door opens

    inputs("input 2 on", 0x002);
    ASSERT_TRUE(rig->runPasses(3));
    EXPECT_TRUE(rig->detections.empty()) << "judged on a picture from before the door opened";
    ASSERT_TRUE(camera.stepFrame());
    ASSERT_TRUE(rig->waitUntil([&] { return rig->cycle->alarmState() == CycleController::Alarm; }));
    ASSERT_EQ(rig->detections, (std::vector<std::pair<int, bool>>{{1, false}}));
    // The held NG picture carries the door's caption.
    const QImage expected = rig->stations[0]->composeRecordPicture(1, false, true, nullptr);
    const QImage unmarked = rig->stations[0]->composeRecordPicture(1, false, false, nullptr);
    ASSERT_NE(expected, unmarked);
    const ImageRecordSlot& slot = rig->table->slot(0, 1, ImageRecordTable::NgSlot);
    ASSERT_GE(slot.pixels.size(), size_t(expected.sizeInBytes()));
    EXPECT_EQ(std::memcmp(slot.pixels.data(), expected.constBits(), size_t(expected.sizeInBytes())), 0);
    rig.reset();
    ReplayFamily::setSources({}, 5);
}

TEST_F(CycleOverLink, APictureTakenBeforeTheMoldOpenedIsNeverJudged) {
    // A camera that stays connected but delivers nothing after its first, good picture (a
    // stalled stream the supervision has not declared lost yet); its next picture shows a part.
    ASSERT_NO_FATAL_FAILURE(openSteppedCamera());
    ReplayCamera& camera = *stepped;
    liveParams().trigInDelay[0] = 5;
    ASSERT_NO_FATAL_FAILURE(start(1, {}, {&camera}));
    ASSERT_TRUE(rig->runPasses(3));  // the good picture is fetched before the mold opens

    inputs("input 1 on", 0x001);
    ASSERT_TRUE(rig->waitUntil([&] { return rig->cycleStarts.size() == 1; }));
    ASSERT_TRUE(rig->waitUntil([&] { return rig->cycle->delayRemaining(0) <= 0; }));
    ASSERT_TRUE(rig->runPasses(3));
    EXPECT_TRUE(rig->detections.empty()) << "judged on a picture from before the mold opened";
    EXPECT_FALSE(rig->cycle->cameraLost());
    EXPECT_TRUE(boardActive(sim->boardWord(), Out::Clamp));
    EXPECT_TRUE(boardActive(sim->boardWord(), Out::Ejector));

    ASSERT_TRUE(camera.stepFrame());
    ASSERT_TRUE(rig->waitUntil([&] { return !rig->detections.empty(); }));
    EXPECT_EQ(rig->detections.front(), std::make_pair(0, false)) << "judged on the first picture after the signal";
    EXPECT_TRUE(boardActive(sim->boardWord(), Out::Clamp));
    rig.reset();
    ReplayFamily::setSources({}, 5);
}

TEST_F(CycleOverLink, AStalledGuiThreadLeavesTheInterlocksProhibitedOnTheBoard) {
    ASSERT_NO_FATAL_FAILURE(start());
    inputs("input 1 on", 0x001);
    ASSERT_TRUE(waitBoard([](int w) { return !boardActive(w, Out::Clamp) && !boardActive(w, Out::Ejector); }));
    const int granted = sim->boardWord();
    EXPECT_EQ(rig->port->failSafeOutputs().value_or(0), rig->cycle->failSafeOutputs());

    // From here this thread handles no event, as if it hung; its last feed lies 20 s back.
    rig->port->poller().lastFeed.store(IOThread::nowSeconds() - 20);
    sim->collect();
    const size_t before = sim->frames.size();
    auto failSafeSent = [&] {
        for (size_t i = before; i < sim->frames.size(); ++i)
            if (sim->frames[i].cmd == 1 && boardActive(sim->frames[i].value & 0x3FF, Out::Clamp)) return true;
        return false;
    };
    ASSERT_TRUE(sim->waitFor(failSafeSent, 20000, false));
    const int failSafe = sim->boardWord();
    EXPECT_TRUE(boardActive(failSafe, Out::Clamp));
    EXPECT_TRUE(boardActive(failSafe, Out::Ejector));
    EXPECT_EQ(failSafe & ~0x3, granted & ~0x3) << "the other outputs stay as they were";
    // Then the board hears nothing more until this thread runs again.
    const size_t silentFrom = sim->frames.size();
    EXPECT_FALSE(sim->waitFor([&] { return sim->frames.size() > silentFrom + 10; }, 1500, false));

    ASSERT_TRUE(waitBoard([&](int w) { return w == granted; })) << "the cycle's word returns with its heartbeat";
}

TEST_F(CycleOverLink, TheIoThreadTakesThePermissionsBackAtMoldOpenWhileTheGuiThreadIsBusy) {
    ASSERT_NO_FATAL_FAILURE(start());
    inputs("input 1 on", 0x001);
    ASSERT_TRUE(waitBoard([](int w) { return !boardActive(w, Out::Clamp) && !boardActive(w, Out::Ejector); }));
    inputs("input 1 off", 0x000);  // the mold closes on the permissions of this cycle
    ASSERT_TRUE(rig->runPasses(3));
    ASSERT_EQ(rig->cycleStarts.size(), 1u);

    // The mold opens again while this thread handles no event: the IO thread alone takes both
    // permissions back, so the machine cannot use the last cycle's.
    sim->command("input 1 on");
    ASSERT_TRUE(sim->waitFor([&] { return boardActive(sim->boardWord(), Out::Clamp) && boardActive(sim->boardWord(), Out::Ejector); },
                             20000, false));
    EXPECT_EQ(rig->cycleStarts.size(), 1u) << "the cycle has not run meanwhile";
    // The cycle then answers the signal: it judges the new picture and gives the permissions.
    ASSERT_TRUE(waitBoard([](int w) { return !boardActive(w, Out::Clamp) && !boardActive(w, Out::Ejector); }));
    EXPECT_EQ(rig->cycleStarts.size(), 2u);
    EXPECT_FALSE(rig->port->guardHolding());
}

TEST_F(CycleOverLink, AMoldClosedAndOpenedAgainWhileTheGuiThreadWasBusyStartsANewCycle) {
    ASSERT_NO_FATAL_FAILURE(start());
    inputs("input 1 on", 0x001);
    ASSERT_TRUE(rig->waitUntil([&] { return rig->detectionsOf(1) == 1; }));
    ASSERT_TRUE(waitBoard([](int w) { return !boardActive(w, Out::Clamp); }));

    // This thread handles no event while the mold closes and opens again (the IO thread keeps
    // polling: its heartbeat was fed a moment ago).
    sim->command("input 1 off");
    ASSERT_TRUE(sim->waitFor([&] { return rig->port->boardInputs() == 0x000; }, 20000, false));
    sim->command("input 1 on");
    ASSERT_TRUE(sim->waitFor([&] { return rig->port->boardInputs() == 0x001; }, 20000, false));

    ASSERT_TRUE(rig->waitUntil([&] { return rig->detectionsOf(1) == 2; }));
    EXPECT_EQ(rig->cycleStarts.size(), 2u);
}

// ---- operator commands -----------------------------------------------------------------------

TEST_F(CycleOverLink, ResamplingLearnsNewTemplatesOpensAreaSettingAndResumesThroughBackTrain) {
    ASSERT_NO_FATAL_FAILURE(start());
    cv::Mat newPart = mmtest::rigPicture(false);
    cv::rectangle(newPart, cv::Rect(40, 30, 30, 10), cv::Scalar(0), cv::FILLED);
    ASSERT_TRUE(QFile::exists(QStringLiteral("cammer11/template0.bmp")));

    rig->cycle->SlotReTrain();
    EXPECT_EQ(rig->dialogs->questions.value(0), QString::fromUtf8("确定要重新进行模板采样？"));
    EXPECT_EQ(rig->cycle->runMode(), CycleController::Learning);
    EXPECT_FALSE(QFile::exists(QStringLiteral("cammer11/template0.bmp")));
    EXPECT_TRUE(mmtest::recordSentences().contains(QString::fromUtf8("重新进行模板采样")));

    rig->setPictures(false);
    rig->stations[0]->setRawImage(newPart);
    inputs("input 1 on", 0x001);
    ASSERT_TRUE(rig->waitUntil([&] { return rig->areaSettings == 1; }));
    EXPECT_EQ(rig->cycle->alarmState(), CycleController::AreaSetting);
    EXPECT_TRUE(rig->cycle->areaCheckPending());
    EXPECT_EQ(rig->cycle->runMode(), CycleController::Learning);
    ASSERT_TRUE(waitBoard([](int w) { return boardActive(w, Out::Clamp); }));
    for (const char* file : {"cammer11/template0.bmp", "cammer12/template0.bmp"}) {
        QImage learned(QString::fromLatin1(file));
        ASSERT_FALSE(learned.isNull()) << file;
        learned = learned.convertToFormat(QImage::Format_Grayscale8);
        const cv::Mat view(learned.height(), learned.width(), CV_8UC1, learned.bits(), size_t(learned.bytesPerLine()));
        EXPECT_EQ(cv::countNonZero(view != newPart), 0) << file;
    }

    // The operator leaves the area editor: detection resumes and the mold may close.
    rig->cycle->leaveAreaSetting();
    ASSERT_TRUE(waitBoard([](int w) { return !boardActive(w, Out::Clamp); }));
    EXPECT_EQ(rig->cycle->runMode(), CycleController::Running);
    EXPECT_FALSE(rig->cycle->areaCheckPending());
    // Once the result has been shown the models are rebuilt on the new templates.
    ASSERT_TRUE(rig->waitUntil([&] { return rig->cycle->displayPhase() == CycleController::Waiting; }));
    inputs("input 1 off", 0x000);
    inputs("input 1 on", 0x001);
    ASSERT_TRUE(rig->waitUntil([&] { return rig->detections.size() >= 4; }));
    EXPECT_EQ(rig->detections[2], std::make_pair(0, true));
    EXPECT_EQ(rig->detections[3], std::make_pair(1, true));
}

}  // namespace
