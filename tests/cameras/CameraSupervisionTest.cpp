// Connection supervision: a camera that stops delivering is recorded lost at the next tick,
// released and retried every tick; once back, its settings are applied again.

#include "text/TextTable.h"
#include "cameras/CameraSupervision.h"
#include "cameras/GuardedCamera.h"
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
    EXPECT_EQ(b.calls, QStringList({"setExternalTrigger 0", "setExposure 12", "setGain 20", "setContrast 100",
                                    "setSharpness 50", "setGamma 70", "setWideDynamicRange 1", "setAutoExposure 0",
                                    "stopGrab", "setCaptureSpeed 2", "startGrab", "setMirror 1 0"}));
}
