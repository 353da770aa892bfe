// The thermal measuring shared by the thermal drivers, on the simulated thermal camera: which
// regions become rules, how a region's temperature is chosen and compensated, the temperature
// range setting, the connection status of a thermal camera, and a bi-spectrum device.

#include "cameras/CameraRegistry.h"
#include "cameras/CameraSupervision.h"
#include "cameras/GuardedCamera.h"
#include "cameras/thermal/SimulatedThermalCamera.h"
#include "params/DetectParams.h"
#include "regions/Circle.h"
#include "regions/ClustomRect.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace mm;

namespace {

// Asks the camera for one region's temperature, naming the detection and region index in a JSON
// object. An unanswered query leaves the QVariant invalid, and toInt() then gives 0, which the
// cases below rely on.
int readTemperature(CameraInterface& cam, int d, int i) {
    QVariant answer;
    cam.getParam(QJsonObject{{"detect", d}, {"funcNO", i}}, &answer, 0);
    return answer.toInt();
}

// A temperature-alarm region: low/high alarm, type, compensation, emissivity, reflection.
void addTemperatureRegion(DetectParams& p, int d, ROIInterface* shape, int low, int high, int type,
                          int compensation = 0) {
    ASSERT_TRUE(p.appendRegion(d, shape, packHalves(95, compensation), packHalves(low, type), packHalves(high, -20),
                               FunctionTemperature));
}

}  // namespace

TEST(ThermalCamera, RegionsBecomeRulesAndAnswerByTypeWithCompensation) {
    SimulatedThermalCamera cam(CameraInfo(), 320, 240);
    ASSERT_TRUE(cam.open());
    // Every pixel outside the set areas reads 30, which is where the frame minimum of 30 comes
    // from.
    cam.setAmbient(30);
    cam.setSceneTemperature(QRect(100, 100, 20, 20), 180);  // a hot spot
    cam.setSceneTemperature(QRect(110, 110, 1, 1), 250);    // hotter at its middle pixel

    DetectParams p(0);
    // The centre of a 21 × 21 rectangle at 100 is 100 + 21/2 = 110 with integer division, which
    // lands on the 250 pixel. Compensation 3 then gives 253.
    addTemperatureRegion(p, 0, new ClustomRect(QRect(100, 100, 21, 21)), 100, 200, 2, 3);  // point: centre (110,110)
    // The 40 × 40 frame from 90 to 129 covers the whole hot spot and the ambient around it, so its
    // maximum is 250 and its minimum 30.
    addTemperatureRegion(p, 1, new ClustomRect(QRect(90, 90, 40, 40)), 100, 200, 2);       // frame, maximum
    addTemperatureRegion(p, 1, new ClustomRect(QRect(90, 90, 40, 40)), 100, 200, 0);       // frame, minimum
    addTemperatureRegion(p, 1, new ClustomRect(QRect(100, 100, 20, 20)), 100, 200, 1);     // frame, average
    addTemperatureRegion(p, 1, new Circle(110, 110, 15), 100, 200, 2);                     // not a rectangle
    // A defect region with plain values; it is not a temperature function, so it never becomes a
    // rule.
    ASSERT_TRUE(p.appendRegion(1, new ClustomRect(QRect(0, 0, 10, 10)), 3, 25, 100, FunctionDefect));
    cam.setParam(detectParamsHandOver(&p), 0);

    // Only the four temperature rectangles count; the circle and the defect region are left out.
    EXPECT_EQ(cam.ruleCount(), 4);
    ASSERT_TRUE(cam.rule(0));
    EXPECT_TRUE(cam.rule(0)->point());
    EXPECT_EQ(cam.rule(0)->reflection, -20);
    EXPECT_FALSE(cam.rule(14)) << "the circle is not pushed";

    const struct {
        int d, i, expected;
        const char* what;
    } cases[] = {
        {0, 0, 253, "point at the centre, plus the compensation"},
        {1, 0, 250, "maximum of the frame"},
        {1, 1, 30, "minimum of the frame"},
        {1, 2, 180, "average of the frame: (399 x 180 + 250) / 400 = 180.2, integer part"},
        {1, 3, 0, "circle: no rule on the device"},
        {1, 4, 0, "a defect region has no rule"},
        {7, 0, 0, "a detection beyond 1 has no rules"},
    };
    // Anything without a rule reads 0, through readTemperature's fallback.
    for (const auto& c : cases) EXPECT_EQ(readTemperature(cam, c.d, c.i), c.expected) << c.what;

    // A new push replaces the rules.
    DetectParams none(0);
    cam.setParam(detectParamsHandOver(&none), 0);
    EXPECT_EQ(cam.ruleCount(), 4) << "entries no region writes keep what the device had";
    // The point rule is still on the device, but without the stored compensation of 3 it now reads
    // the raw 250.
    EXPECT_EQ(readTemperature(cam, 0, 0), 250) << "the compensation table was cleared";
}

TEST(ThermalCamera, ContrastSetsTheTemperatureRangeAtMostTwo) {
    SimulatedThermalCamera cam;
    ASSERT_TRUE(cam.open());
    // Values 0 to 2 are taken as they are, and anything above 2 is clamped to 2.
    for (const auto& [value, range] : {std::pair{0, 0}, {1, 1}, {2, 2}, {5, 2}}) {
        cam.setContrast(value);
        EXPECT_EQ(cam.temperatureRange(), range) << value;
    }
    // Thermal cameras report kind 2; the visible channel reports 1 and the simulated camera 0.
    EXPECT_EQ(cam.cameraKind(), 2);
}

TEST(ThermalCamera, LossIsNoticedByMissingPicturesAndEndsWhenTheyFlowAgain) {
    auto* thermal = new SimulatedThermalCamera(CameraInfo(), 64, 48, 50);
    GuardedCamera cam(thermal);
    ASSERT_TRUE(cam.open());
    CameraSupervision supervision(&cam, 0);
    QStringList records;
    supervision.record = [&](const QString& s) { records.append(s); };
    int applied = 0;
    supervision.applySettings = [&] { ++applied; };
    supervision.grabbing = true;
    ASSERT_TRUE(cam.startGrab());
    std::vector<uint8_t> frame(cam.frameByteLength());
    QElapsedTimer t;
    t.start();
    while (!cam.fetchImage(frame.data()) && t.elapsed() < 10000) QTest::qWait(10);

    thermal->setUnplugged(true);
    // The third tick without pictures says lost (one more may still see a last picture).
    for (int tick = 0; tick < 6 && supervision.connected(); ++tick) {
        int frames = 0;
        cam.takeFrameCount(&frames);  // drop what came before the unplug
        supervision.tick();
    }
    EXPECT_FALSE(supervision.connected());
    // The loss is recorded exactly once, however many ticks pass.
    EXPECT_EQ(records.size(), 1);
    thermal->setUnplugged(false);
    t.restart();
    // Ticks every 50 ms, for at most 10 s, until pictures flow again and the camera counts as
    // connected.
    while (!supervision.connected() && t.elapsed() < 10000) {
        QTest::qWait(50);
        supervision.tick();
    }
    EXPECT_TRUE(supervision.connected());
    // Reconnecting applies the camera settings exactly once.
    EXPECT_EQ(applied, 1);
    cam.stopGrab();
}

TEST(ThermalCamera, ABiSpectrumDeviceIsTwoCamerasWithOneSerialNumber) {
    // true makes the family enumerate two channels; the default family enumerates one.
    SimulatedThermalFamily family(true);
    const QList<CameraInfo> found = family.enumerate();
    ASSERT_EQ(found.size(), 2);
    EXPECT_STREQ(found[0].serialNumber, found[1].serialNumber);
    EXPECT_EQ(found[0].channelName, QStringLiteral("IRCamera"));
    EXPECT_EQ(found[1].channelName, QStringLiteral("RGBCamera"));
    EXPECT_EQ(found[0].sequence, 0);
    EXPECT_EQ(found[1].sequence, 1);
    std::unique_ptr<CameraInterface> thermal(family.createCamera(found[0]));
    std::unique_ptr<CameraInterface> visible(family.createCamera(found[1]));
    EXPECT_EQ(thermal->cameraKind(), 2);
    EXPECT_EQ(visible->cameraKind(), 1);
    EXPECT_FALSE(visible->feature(CameraFeatures::Temperature)) << "the visible channel measures nothing";
    EXPECT_TRUE(thermal->feature(CameraFeatures::Temperature));

    // Remembered by its one serial number, both channels move to the front together, in order.
    QList<CameraInfo> list;
    CameraInfo other;
    other.setSerialNumber("HIK000001");
    list << other << found;
    // Both channels share the remembered serial number, so they move ahead of the unmatched entry
    // that stood first and keep their IR-then-RGB order.
    CameraRegistry::sortBySerialNumbers(list, {QStringLiteral("THERMSIM01")});
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].channelName, QStringLiteral("IRCamera"));
    EXPECT_EQ(list[1].channelName, QStringLiteral("RGBCamera"));
    EXPECT_STREQ(list[2].serialNumber, "HIK000001");

    SimulatedThermalFamily single;
    EXPECT_EQ(single.enumerate().size(), 1);
}
