// The cycle driven through the IO link's input word on stations without cameras: the typical
// cycle of a standard machine, and an NG that raises the alarm.

#include "core/CameraStation.h"
#include "core/CycleController.h"
#include "core/WorkFolder.h"
#include "io/ControlPort.h"
#include "io/FrameParser.h"
#include "io/IOThread.h"
#include "io/SignalState.h"
#include "params/Databases.h"
#include "params/SystemParamStore.h"
#include "params/SystemParams.h"
#include "records/ImageRecordTable.h"
#include "records/RecordLog.h"
#include "support/TestWorkdir.h"
#include "text/TextTable.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using namespace mm;

namespace {

// Fixture for every test: a work folder, the param and serial databases, live params set so an
// input word counts at once, one 64x48 record slot, one station, and a cycle controller already
// started.
class CycleSmoke : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        TextTable::fillTextTables();
        WorkFolder::provision();
        ASSERT_TRUE(Databases::openParamAndSerial());
        RecordLog::startup();
        SystemParamStore store;
        const int slotCount = store.load(liveParams());
        SystemParamStore::publishStartupCopies(liveParams(), slotCount);
        SystemParams& p = liveParams();
        // Zero debounce and zero input timeout let a single status frame change the cycle's
        // inputs, with no repeats or waiting; all outputs start at 0.
        p.debounceTime = 0;
        p.trigInDelay[0] = 1;
        p.trigInDelay[1] = 2;
        p.inputTimeout = 0;
        for (int& v : p.outInitState) v = 0;
        // Built after the overrides above, so the signal settings take the tuned values rather
        // than the loaded ones.
        signalState = std::make_unique<SignalState>(IoSignalSettings::from(p));
        port = std::make_unique<ControlPort>(workdir.file("no-board"));
        // The slot size matches the station's 64x48 frame, and the table is filled before the
        // cycle controller takes a reference to it.
        records.allocate({QSize(64, 48)});
        station = std::make_unique<CameraStation>(0, 64, 48);
        cycle = std::make_unique<CycleController>(*port, *signalState, records);
        cycle->setStations({station.get()});
        cycle->start();
    }
    void TearDown() override {
        // The cycle goes first because it holds a raw pointer to the station; resetting liveParams
        // means the next test loads its params afresh.
        cycle.reset();
        station.reset();
        Databases::closeAll();
        liveParams().reset();
    }
    // The board reports this input word (the cycle runs at once on the change).
    void boardSends(int inputs) {
        const auto f = FrameParser::statusFrame(inputs, 0);
        // The poller gets the current desired outputs with the frame, so it handles the input word
        // against the controller's present output state.
        port->poller().processBytes(f.data(), int(f.size()), port->desiredOutputs());
    }
    // Bit k of the desired output word; for Clamp and Ejector, a set bit means the action is
    // prohibited.
    bool output(int k) const { return (port->desiredOutputs() >> k) & 1u; }

    std::unique_ptr<SignalState> signalState;
    std::unique_ptr<ControlPort> port;
    ImageRecordTable records;
    std::unique_ptr<CameraStation> station;
    std::unique_ptr<CycleController> cycle;
};

}  // namespace

TEST_F(CycleSmoke, MoldOpenRunsProductThenMoldDetectionAndReleasesEjectorThenClamp) {
    // The spy is made before the input changes, so neither detection's signal is missed.
    QSignalSpy done(cycle.get(), &CycleController::detectionDone);
    EXPECT_TRUE(output(CycleController::Clamp)) << "the clamp is prohibited until a detection allows it";
    boardSends(0x001);
    EXPECT_TRUE(output(CycleController::Clamp));
    EXPECT_TRUE(output(CycleController::Ejector));
    ASSERT_TRUE(done.wait(5000));
    // The first argument tells detections apart: 0 is the product detection and 1 is the mold
    // detection.
    EXPECT_EQ(done.at(0).at(0).toInt(), 0);
    EXPECT_FALSE(output(CycleController::Ejector)) << "product OK: ejector allowed";
    EXPECT_TRUE(output(CycleController::Clamp));
    // The first wait may already have seen both signals, and a second wait would then time out.
    if (done.count() < 2) {
        ASSERT_TRUE(done.wait(5000));
    }
    EXPECT_EQ(done.at(1).at(0).toInt(), 1);
    EXPECT_FALSE(output(CycleController::Clamp)) << "mold OK: clamp allowed";
    EXPECT_FALSE(output(CycleController::AlarmOutput));
    EXPECT_EQ(cycle->runMode(), CycleController::Running);
}

TEST_F(CycleSmoke, RegionThatCannotBeJudgedKeepsTheClampAndRaisesTheAlarm) {
    // A region with no mask cannot be judged: the monitor must not let the mold close.
    DetectParams& p = station->savedParams();
    ROIInterface* rect = createRegion(1);
    ASSERT_TRUE(rect);
    // Zero-size bounds on region list 1, the mold detection, give a spot check that cannot be
    // judged.
    rect->bounds = QRect(0, 0, 0, 0);
    p.regions[1].append(rect);
    p.regionCount[1] = 1;
    p.functionCode[1][0] = FunctionSpot;
    QSignalSpy done(cycle.get(), &CycleController::detectionDone);
    boardSends(0x001);
    // Waits for both detections, however the signals are spread over the waits.
    while (done.count() < 2) {
        ASSERT_TRUE(done.wait(5000));
    }
    EXPECT_TRUE(output(CycleController::Clamp));
    EXPECT_TRUE(output(CycleController::AlarmOutput));
    EXPECT_EQ(cycle->alarmState(), CycleController::Alarm);
    // The alarm also stops the cycle, leaving the clamp prohibited.
    EXPECT_EQ(cycle->runMode(), CycleController::Stopped);
}

TEST_F(CycleSmoke, TheJudgedPictureStaysWhileNewFramesComeAndAFrameIsJudgedAgainUntilTheNextOne) {
    // Uniform grey frames of the station's size; same holds only when no pixel differs.
    auto picture = [](int grey) { return cv::Mat(48, 64, CV_8UC1, cv::Scalar(grey)); };
    auto same = [](const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0; };
    const QDateTime start = QDateTime::currentDateTime();
    ASSERT_TRUE(station->setRawImage(picture(10)));
    station->judge(1, start, false);
    EXPECT_TRUE(same(station->displayImage(), picture(10)));
    EXPECT_TRUE(same(station->correctedImage(), picture(10)));
    EXPECT_TRUE(same(station->rawImage(), picture(10))) << "no new frame yet: the newest is the judged one";

    ASSERT_TRUE(station->setRawImage(picture(20)));
    // A frame shows on the display only once it is judged, so the judged picture stays until the
    // next judge call.
    EXPECT_TRUE(same(station->displayImage(), picture(10))) << "a new frame must not change the judged picture";
    EXPECT_TRUE(same(station->rawImage(), picture(20)));
    station->judge(1, start, false);
    EXPECT_TRUE(same(station->displayImage(), picture(20)));
    // No frame in between: the same picture is judged again, and stays the newest.
    station->judge(1, start, false);
    EXPECT_TRUE(same(station->displayImage(), picture(20)));
    EXPECT_TRUE(same(station->rawImage(), picture(20)));
    ASSERT_TRUE(station->setRawImage(picture(30)));
    EXPECT_TRUE(same(station->displayImage(), picture(20)));
}
