// Connection supervision: a camera that stops delivering is recorded lost at the next tick,
// released and retried every tick; once back, its settings are applied again. The settings as
// features: applied in order, range-checked, restored from the device's defaults.

#include "text/TextTable.h"
#include "cameras/CameraSupervision.h"
#include "cameras/GuardedCamera.h"
#include "cameras/simulated/SimulateCamera.h"
#include "params/SystemParams.h"
#include "FakeCamera.h"

#include <gtest/gtest.h>

using namespace mm;
using mmtest::Fault;
using mmtest::FakeBehaviour;
using mmtest::FakeCamera;
using mmtest::fakeInfo;

TEST(CameraSupervision, UnpluggedCameraIsRecordedLostRetriedAndReappliedWhenBack) {
    FakeBehaviour b;
    FakeCamera cam(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000042"));
    ASSERT_TRUE(cam.open());
    CameraSupervision sup(&cam, 0);
    QStringList records;
    int applied = 0;
    sup.record = [&](const QString& s) { records.append(s); };
    sup.applySettings = [&] { ++applied; };
    sup.grabbing = true;

    cam.push(1);
    cam.push(2);
    sup.tick();
    EXPECT_TRUE(sup.connected());
    EXPECT_EQ(sup.framesLastSecond(), 2);

    // Unplugged: no frames, and the driver says it is gone.
    b.connected = false;
    b.calls.clear();
    sup.tick();
    EXPECT_FALSE(sup.connected());
    EXPECT_EQ(records, QStringList({tz("第%1次丢失相机, %2").arg(1).arg(QStringLiteral("HIK000042"))}));
    EXPECT_EQ(b.calls, QStringList({"release", "reconnect"}));
    EXPECT_EQ(applied, 0);

    // Still away: retried each tick, recorded only once.
    sup.tick();
    EXPECT_EQ(records.size(), 1);
    EXPECT_EQ(b.calls.count("reconnect"), 2);

    // Plugged in again.
    b.reconnectOk = true;
    sup.tick();
    EXPECT_TRUE(sup.connected());
    EXPECT_EQ(applied, 1);

    // A second loss carries the next number.
    b.connected = false;
    b.reconnectOk = false;
    sup.tick();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(1), tz("第%1次丢失相机, %2").arg(2).arg(QStringLiteral("HIK000042")));
}

TEST(CameraSupervision, LossRecordNamesTheCamerasOwnSerialNumber) {
    // A camera opened without a usable remembered number adopts its device's number; after a
    // swap the remembered list names another camera. The record names the one that was lost.
    FakeBehaviour b;
    auto* driver = new FakeCamera(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000042"));
    GuardedCamera cam(driver);
    ASSERT_TRUE(cam.open());
    driver->adoptSerial(QStringLiteral("HIK000777"));
    CameraSupervision sup(&cam, 0);
    QStringList records;
    sup.record = [&](const QString& s) { records.append(s); };
    sup.grabbing = true;
    b.connected = false;
    sup.tick();
    EXPECT_EQ(records, QStringList({tz("第%1次丢失相机, %2").arg(1).arg(QStringLiteral("HIK000777"))}));
}

TEST(CameraSupervision, NoFramesWhileNotGrabbingOrStillConnectedIsNoLoss) {
    FakeBehaviour b;
    FakeCamera cam(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000042"));
    ASSERT_TRUE(cam.open());
    CameraSupervision sup(&cam, 0);
    QStringList records;
    sup.record = [&](const QString& s) { records.append(s); };
    b.connected = false;
    sup.tick();  // not grabbing: the camera is not asked
    EXPECT_TRUE(sup.connected());
    b.connected = true;
    sup.grabbing = true;
    sup.tick();  // asked, and still there (an external trigger that did not fire)
    EXPECT_TRUE(sup.connected());
    EXPECT_TRUE(records.isEmpty());
}

TEST(CameraSupervision, DriverBlockedInFetchIsReportedLost) {
    GuardedCamera::timeouts() = {300, 300, 300};
    mmtest::Gate gate;
    FakeBehaviour b;
    b.gate = &gate;
    auto* driver = new FakeCamera(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000042"));
    {
        GuardedCamera cam(driver);
        ASSERT_TRUE(cam.open());
        CameraSupervision sup(&cam, 0);
        QStringList records;
        sup.record = [&](const QString& s) { records.append(s); };
        sup.grabbing = true;
        driver->push(1);
        sup.tick();
        ASSERT_TRUE(sup.connected());

        b.fetch = Fault::Blocks;
        std::vector<uint8_t> dest(cam.frameByteLength());
        driver->push(2);  // the SDK keeps delivering, but the hand-over hangs
        EXPECT_FALSE(cam.fetchImage(dest.data()));
        sup.tick();
        EXPECT_FALSE(sup.connected());
        EXPECT_EQ(records.size(), 1);
        gate.release();
    }
    GuardedCamera::timeouts() = {};
}

TEST(CameraSettings, AppliedInTheFixedOrderFromTheGivenSettings) {
    FakeBehaviour b;
    FakeCamera cam(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000042"));
    SystemParams p;
    p.exposeTime[1] = 12;
    p.adjustPlus[1] = 20;
    p.contrast[1] = 100;
    p.sharp[1] = 50;
    p.gamma[1] = 70;
    p.autoShading = 1;
    p.autoExposure = 0;
    p.captureSpeed = 2;
    p.mirrorH[1] = 1;
    p.mirrorV[1] = 0;
    bool grabbing = false;
    applyCameraSettings(&cam, 1, p, &grabbing);
    EXPECT_TRUE(grabbing);
    EXPECT_EQ(b.calls, QStringList({"ExternalTrigger 0", "Exposure 12", "Gain 20", "Contrast 100", "Sharpness 50",
                                    "Gamma 70", "WideDynamicRange 1", "AutoExposure 0", "stopGrab", "CaptureSpeed 2",
                                    "startGrab", "MirrorHorizontal 1", "MirrorVertical 0"}));
    EXPECT_EQ(cam.featureValues().value(QStringLiteral("Gamma")), 70);
}

TEST(CameraSettings, ValueOutsideAFeaturesRangeIsRefusedAndTheOldValueStays) {
    FakeBehaviour b;
    FakeCamera cam(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000042"));
    ASSERT_TRUE(cam.setFeature(QStringLiteral("Gain"), 64));
    for (int bad : {65, -1}) EXPECT_FALSE(cam.setFeature(QStringLiteral("Gain"), bad)) << bad;
    EXPECT_FALSE(cam.setFeature(QStringLiteral("Gain"), QStringLiteral("loud")));
    EXPECT_EQ(cam.feature(QStringLiteral("Gain"))->value, 64);
    EXPECT_EQ(cam.feature(QStringLiteral("Gain"))->maximum, 64);
    // A setting the device does not have is no fault: the settings are the same for every make.
    EXPECT_FALSE(cam.setFeature(QStringLiteral("Spare"), QVariant()));
    EXPECT_FALSE(cam.feature(QStringLiteral("Spare")).has_value());
    EXPECT_EQ(b.calls, QStringList({"Gain 64"}));
}

TEST(CameraSettings, RestoringDefaultsCopiesWhatTheCameraReportsIntoItsOwnEntries) {
    FakeBehaviour b;
    auto* driver = new FakeCamera(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000042"));
    GuardedCamera cam(driver);
    SystemParams p;
    p.captureSpeed = 3;
    p.autoExposure = 1;
    p.autoShading = 0;
    p.exposeTime[2] = 1;
    p.adjustPlus[2] = 2;
    p.sharp[2] = 3;
    p.contrast[2] = 4;
    p.gamma[2] = 5;
    p.exposeTime[1] = 99;
    ASSERT_TRUE(loadCameraDefaults(&cam, 2, &p));
    EXPECT_EQ(b.reapplied.value(QStringLiteral("CaptureSpeed")).toInt(), 3);
    EXPECT_TRUE(b.reapplied.value(QStringLiteral("AutoExposure")).toBool());
    EXPECT_FALSE(b.reapplied.value(QStringLiteral("WideDynamicRange")).toBool());
    EXPECT_EQ(p.exposeTime[2], 40);
    EXPECT_EQ(p.adjustPlus[2], 12);
    EXPECT_EQ(p.gamma[2], 100);
    EXPECT_EQ(p.sharp[2], 0);
    EXPECT_EQ(p.exposeTime[1], 99) << "another camera's entry";

    // A value the camera does not report leaves its entry alone.
    copyCameraValues({{QStringLiteral("Gain"), 9}}, 2, &p);
    EXPECT_EQ(p.adjustPlus[2], 9);
    EXPECT_EQ(p.exposeTime[2], 40);

    // A camera without defaults to load changes nothing.
    SimulateCamera simulated;
    EXPECT_FALSE(loadCameraDefaults(&simulated, 2, &p));
    EXPECT_EQ(p.adjustPlus[2], 9);
}

TEST(CameraSettings, OneKeyExposureAnswersWhatTheAutomaticExposureChose) {
    FakeBehaviour b;
    GuardedCamera cam(new FakeCamera(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000042")));
    EXPECT_TRUE(cam.autoExposure(true).isEmpty());
    const QJsonObject chosen = cam.autoExposure(false);
    EXPECT_EQ(chosen.value(QStringLiteral("ExposureTime")).toInt(), 25000);
    EXPECT_EQ(chosen.value(QStringLiteral("Gain")).toInt(), 7);
    SimulateCamera simulated;
    EXPECT_TRUE(simulated.autoExposure(false).isEmpty()) << "no automatic exposure: empty, as before";
}
