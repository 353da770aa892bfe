// The MindVision driver on simulated devices behind its SDK layer: frame conversions, the
// settings on the SDK's integer scales (a range too small for its scale always gives the
// minimum), automatic exposure, a device unplugged and plugged in again, and the screen order of
// remembered serial numbers across the Hikrobot and MindVision families.

#include "cameras/CameraRegistry.h"
#include "cameras/CameraSupervision.h"
#include "cameras/GuardedCamera.h"
#include "cameras/areascan/HikCamera.h"
#include "cameras/areascan/MindCamera.h"
#include "cameras/areascan/SimulatedMvccSdk.h"
#include "cameras/areascan/SimulatedMindSdk.h"
#include "text/TextTable.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace mm;
using mind::SimulatedSdk;

namespace {

// A 64 x 48 device with sharpness and contrast ranges of 0..100 and a gamma range of 0..1000. The
// scale expectations in the settings test are worked out from these ranges.
SimulatedSdk::Device device(const char* serial, bool mono) {
    SimulatedSdk::Device d;
    d.description.productName = "MV-SUA133GC";
    d.description.serialNumber = serial;
    d.capability.mono = mono;
    d.capability.maxWidth = 64;
    d.capability.maxHeight = 48;
    d.capability.sharpness = {0, 100};
    d.capability.contrast = {0, 100};
    d.capability.gamma = {0, 1000};
    return d;
}

// Enumerates afresh each time. It returns null when the list has no entry at the index, for
// example index 0 with no devices.
std::unique_ptr<CameraInterface> make(MindFamily& family, int index) {
    const QList<CameraInfo> found = family.enumerate();
    if (index >= found.size()) return nullptr;
    return std::unique_ptr<CameraInterface>(family.createCamera(found.at(index)));
}

// Polls fetchImage every 5 ms for up to 10 s, handling Qt events between polls. On timeout it
// returns false, so the test fails instead of hanging.
bool waitForFrame(CameraInterface& cam, std::vector<uint8_t>& frame) {
    QElapsedTimer t;
    t.start();
    while (!cam.fetchImage(frame.data())) {
        if (t.elapsed() > 10000) return false;
        QTest::qWait(5);
    }
    return true;
}

}  // namespace

// The colour sensor's three bytes come back reversed with a zero fourth byte. A mono sensor in
// colour mode repeats its grey value into the three colour bytes.
TEST(MindCamera, FramesAreConvertedToTheFrameFormat) {
    const struct {
        const char* what;
        bool mono, colourMode;
        std::vector<uint8_t> pixel;
    } cases[] = {
        {"colour sensor, colour mode: b0 b1 b2 -> b2 b1 b0 0", false, true, {50, 100, 200, 0}},
        {"colour sensor, grey mode: the SDK's mono output", false, false, {124}},
        {"mono sensor, colour mode: grey pixels", true, true, {124, 124, 124, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedSdk sdk;
        // A fresh simulated SDK per case keeps each case's device and colour mode apart.
        sdk.addDevice(device("MIND00000001", c.mono));
        MindFamily family(&sdk);
        std::unique_ptr<CameraInterface> cam = make(family, 0);
        ASSERT_TRUE(cam);
        // The colour mode is set before open, and the frame length checked after open follows it:
        // 4 bytes per pixel in colour mode, 1 in grey.
        cam->setColorMode(c.colourMode);
        ASSERT_TRUE(cam->open());
        ASSERT_TRUE(cam->startGrab());
        std::vector<uint8_t> frame(cam->frameByteLength());
        ASSERT_EQ(frame.size(), size_t(64 * 48) * c.pixel.size());
        ASSERT_TRUE(waitForFrame(*cam, frame));
        for (size_t p = 0; p < frame.size(); p += c.pixel.size())
            ASSERT_TRUE(std::equal(c.pixel.begin(), c.pixel.end(), frame.begin() + long(p))) << "pixel " << p / c.pixel.size();
        cam->release();
    }
}

TEST(MindCamera, SettingsUseTheSdksIntegerScales) {
    SimulatedSdk sdk;
    sdk.addDevice(device("MIND00000001", false));
    MindFamily family(&sdk);
    std::unique_ptr<CameraInterface> cam = make(family, 0);
    // Colour mode is on, which the frame-speed expectation depends on: speed 2 is written as 3.
    cam->setColorMode(true);
    ASSERT_TRUE(cam->open());
    cam->setExposure(12);
    cam->setGain(32);
    cam->setSharpness(50);
    cam->setContrast(150);
    cam->setGamma(100);
    cam->setCaptureSpeed(2);
    cam->setMirror(true, false);
    cam->setWideDynamicRange(true);
    const std::string s = "MIND00000001";
    EXPECT_EQ(sdk.value(s, "ExposureTime"), 12000);
    // The factor 0.015625 is 1/64, so gain 32 lands halfway through the device's 16..80 analog
    // gain range.
    EXPECT_EQ(sdk.value(s, "AnalogGain"), 48) << "16 + (80 - 16) x 0.015625 x 32";
    EXPECT_EQ(sdk.value(s, "Sharpness"), 50);
    EXPECT_EQ(sdk.value(s, "Contrast"), 0) << "range 0..100 over 200 steps: step 0, always the minimum";
    EXPECT_EQ(sdk.value(s, "Gamma"), 400) << "(1000 div 250) x 100";
    EXPECT_EQ(sdk.value(s, "FrameSpeed"), 3) << "colour mode: speed + 1";
    EXPECT_EQ(sdk.value(s, "MirrorH"), 1);
    EXPECT_EQ(sdk.value(s, "MirrorV"), 0);
    // Wide dynamic range is not read back as a value. It is seen as the last call the SDK recorded
    // for the device.
    EXPECT_EQ(sdk.commonCalls(s).back(), "set_awdr_enable(true)");

    // Starting automatic exposure returns an empty object and sets the target to 120. Stopping it
    // returns the device's exposure, still 12000 from the setting above, and turns the automatic
    // state off.
    EXPECT_TRUE(cam->autoExposure(true).isEmpty());
    EXPECT_EQ(sdk.value(s, "AeTarget"), 120);
    const QJsonObject stopped = cam->autoExposure(false);
    EXPECT_EQ(stopped.value("ExposureTime").toInt(), 12000);
    EXPECT_EQ(sdk.value(s, "AeState"), 0);
}

TEST(MindCamera, UnpluggedAndPluggedInAgainIsRecordedOnceAndReopened) {
    SimulatedSdk sdk;
    sdk.addDevice(device("MIND00000042", false));
    MindFamily family(&sdk);
    const QList<CameraInfo> found = family.enumerate();
    ASSERT_EQ(found.size(), 1);
    // The camera is wrapped in GuardedCamera so supervision goes through the same guarded calls as
    // in the application.
    GuardedCamera cam(family.createCamera(found.at(0)));
    ASSERT_TRUE(cam.open());
    CameraSupervision supervision(&cam, 0);
    QStringList records;
    int applied = 0;
    supervision.record = [&](const QString& r) { records.append(r); };
    supervision.applySettings = [&] { ++applied; };
    supervision.grabbing = cam.startGrab();
    std::vector<uint8_t> frame(cam.frameByteLength());
    ASSERT_TRUE(waitForFrame(cam, frame));

    // Frames counted before the unplug are taken off first. The single tick that follows then
    // records the loss once, and the next tick after plug-in reconnects and applies settings once.
    sdk.unplug("MIND00000042");
    int frames = 0;
    cam.takeFrameCount(&frames);
    supervision.tick();
    EXPECT_FALSE(supervision.connected());
    EXPECT_EQ(records, QStringList({tz("第%1次丢失相机, %2").arg(1).arg(QStringLiteral("MIND00000042"))}));
    sdk.plugIn("MIND00000042");
    supervision.tick();
    EXPECT_TRUE(supervision.connected());
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(waitForFrame(cam, frame));
    cam.release();
}

// Two Hikrobot devices and one MindVision device are searched together in one registry. Each
// factory lambda captures its simulated SDK by reference, so the SDKs must outlive the registry's
// families.
TEST(MindCamera, RememberedSerialNumbersOrderTheCamerasAcrossFamilies) {
    mvcc::SimulatedSdk hik;
    for (const char* serial : {"HIK000001", "HIK000002"}) {
        mvcc::SimulatedSdk::Device d;
        d.info.manufacturerName = "Hikrobot";
        d.info.modelName = "MV-CA050-10GM";
        d.info.serialNumber = serial;
        hik.addDevice(d);
    }
    SimulatedSdk mind;
    mind.addDevice(device("MIND00000003", true));
    CameraRegistry registry;
    registry.record = [](const QString&) {};
    registry.setFamilyFactory(QString::fromLatin1(HikCamera::kIid), [&hik] { return new HikFamily(&hik); });
    registry.setFamilyFactory(QString::fromLatin1(MindCamera::kIid), [&mind] { return new MindFamily(&mind); });
    registry.driverMask = CameraRegistry::familyBit(QString::fromLatin1(HikCamera::kIid)) |
                          CameraRegistry::familyBit(QString::fromLatin1(MindCamera::kIid));
    // The remembered serials list HIK000002 before HIK000001. That reverses the library's order,
    // and the unremembered MindVision camera comes after both.
    registry.discover({"HIK000002", "HIK000001"});
    ASSERT_EQ(registry.createCameras(false), 3);
    QStringList order;
    for (int c = 0; c < registry.cameraCount(); ++c) order << registry.camera(c)->serialNumber();
    EXPECT_EQ(order, QStringList({"HIK000002", "HIK000001", "MIND00000003"}));
    // Each camera is released explicitly before the simulated SDKs go out of scope.
    for (int c = 0; c < registry.cameraCount(); ++c) registry.camera(c)->release();
}
