// The DO3THINK driver on simulated devices behind its DVP layer: the frame decimation of the
// capture speed, the colour conversion, restoring the defaults without losing the frame size, and
// a device unplugged and opened again by its name.

#include "cameras/CameraSupervision.h"
#include "cameras/areascan/Do3thinkCamera.h"
#include "cameras/areascan/SimulatedDvpSdk.h"
#include "text/TextTable.h"

#include <gtest/gtest.h>

#include <memory>

using namespace mm;
using dvp::SimulatedSdk;

namespace {

// One simulated device; cam stays null unless enumerate finds exactly one, so every test asserts
// rig.cam before using it.
struct Rig {
    explicit Rig(bool colourSensor, bool colourMode) {
        SimulatedSdk::Device d;
        d.info.friendlyName = "DO3THINK M3S130";
        d.info.serialNumber = "DO3T000000000001";
        d.colour = colourSensor;
        sdk.addDevice(d);
        const QList<CameraInfo> found = family.enumerate();
        if (found.size() == 1) cam.reset(family.createCamera(found.at(0)));
        if (cam) cam->setColorMode(colourMode);
    }
    // Members are built in order, so family gets an already constructed sdk, and cam is destroyed
    // before family and sdk.
    SimulatedSdk sdk;
    Do3thinkFamily family{&sdk};
    std::unique_ptr<CameraInterface> cam;
    const std::string serial = "DO3T000000000001";
};

}  // namespace

TEST(Do3thinkCamera, CaptureSpeedKeepsOneFrameInDecimationPlusOne) {
    // Each tuple is speed, frames kept and newest value; nine frames valued 1 to 9 are delivered,
    // so speed 2 keeps 3, 6 and 9, and speed 4 keeps only 5.
    for (const auto& [speed, kept, last] : {std::tuple{0, 9, 9}, {2, 3, 9}, {4, 1, 5}}) {
        SCOPED_TRACE(speed);
        Rig rig(false, false);
        ASSERT_TRUE(rig.cam && rig.cam->open());
        rig.cam->setCaptureSpeed(speed);
        ASSERT_TRUE(rig.cam->startGrab());
        rig.sdk.deliver(rig.serial, 9);
        int frames = 0;
        rig.cam->takeFrameCount(&frames);
        EXPECT_EQ(frames, kept);
        std::vector<uint8_t> frame(rig.cam->frameByteLength());
        ASSERT_TRUE(rig.cam->fetchImage(frame.data()));
        EXPECT_EQ(frame.front(), last) << "the newest kept frame";
    }
}

TEST(Do3thinkCamera, ColourFramesBecomeBlueGreenRedZero) {
    Rig rig(true, true);
    ASSERT_TRUE(rig.cam && rig.cam->open());
    ASSERT_TRUE(rig.cam->startGrab());
    rig.sdk.deliver(rig.serial, 1);
    std::vector<uint8_t> frame(rig.cam->frameByteLength());
    // In colour mode a 32 by 24 frame takes four bytes per pixel.
    ASSERT_EQ(frame.size(), size_t(32 * 24 * 4));
    ASSERT_TRUE(rig.cam->fetchImage(frame.data()));
    for (size_t p = 0; p < frame.size(); p += 4)
        ASSERT_EQ(std::vector<uint8_t>(frame.begin() + long(p), frame.begin() + long(p) + 4), (std::vector<uint8_t>{2, 1, 1, 0}));
}

TEST(Do3thinkCamera, DefaultsAreReadBackAndTheFrameSizeStays) {
    Rig rig(false, false);
    ASSERT_TRUE(rig.cam && rig.cam->open());
    rig.cam->setExposure(50);
    rig.cam->setGamma(200);
    // The 50 given reaches the device as 50000, a factor of 1000.
    EXPECT_EQ(rig.sdk.value(rig.serial, "Exposure"), 50000);
    // The map lists features to apply again after the reset; the answer holds the values read
    // back, so 20 and 100 replace the 50 and 200 set above.
    const QMap<QString, int> values = rig.cam->loadDefaults({{CameraFeatures::WideDynamicRange, true}});
    EXPECT_EQ(values.value(CameraFeatures::Exposure), 20);
    EXPECT_EQ(values.value(CameraFeatures::Gamma), 100);
    // The WideDynamicRange asked for is applied again as the device's HdrEnable setting.
    EXPECT_EQ(rig.sdk.config(rig.serial, "HdrEnable"), "true");
    rig.sdk.deliver(rig.serial, 1);
    std::vector<uint8_t> frame(rig.cam->frameByteLength());
    EXPECT_TRUE(rig.cam->fetchImage(frame.data())) << "frames of the opened size still arrive";
}

TEST(Do3thinkCamera, UnpluggedIsRecordedAndOpenedAgainByName) {
    Rig rig(false, false);
    ASSERT_TRUE(rig.cam && rig.cam->open());
    CameraSupervision supervision(rig.cam.get(), 0);
    QStringList records;
    int applied = 0;
    supervision.record = [&](const QString& r) { records.append(r); };
    supervision.applySettings = [&] { ++applied; };
    // Supervision asks the camera only while grabbing, so it takes the result of startGrab.
    supervision.grabbing = rig.cam->startGrab();
    rig.sdk.deliver(rig.serial, 1);
    supervision.tick();
    EXPECT_TRUE(supervision.connected());

    rig.sdk.unplug(rig.serial);
    supervision.tick();
    EXPECT_FALSE(supervision.connected());
    // The loss record is numbered 1 and names the device's serial number.
    EXPECT_EQ(records, QStringList({tz("第%1次丢失相机, %2").arg(1).arg(QStringLiteral("DO3T000000000001"))}));
    rig.sdk.plugIn(rig.serial);
    supervision.tick();
    EXPECT_TRUE(supervision.connected());
    // Once plugged in again, the next tick opens it again by name and applies the settings once.
    EXPECT_EQ(applied, 1);
    rig.sdk.deliver(rig.serial, 1);
    std::vector<uint8_t> frame(rig.cam->frameByteLength());
    // A buffer sized before the loss still receives frames, so the frame size survived reopening.
    EXPECT_TRUE(rig.cam->fetchImage(frame.data()));
}
