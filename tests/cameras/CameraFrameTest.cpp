// The frame hand-over, frame counting, and a driver or family that blocks or throws behind the guard.

#include "cameras/GuardedCamera.h"
#include "cameras/GuardedFamily.h"
#include "FakeCamera.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace mm;
using mmtest::Fault;
using mmtest::FakeBehaviour;
using mmtest::FakeCamera;
using mmtest::fakeInfo;

namespace {

// Tests how a camera driver hands frames to callers and how a guard around a driver contains a
// call that blocks or throws. FakeCamera stands in for a driver: push fills a whole frame with one
// byte value, and FakeBehaviour chooses faults. GuardedCamera and GuardedFamily wrap a driver or a
// family, and each guarded call is bounded by the limits in GuardedCamera::timeouts. GuardTest
// sets these limits to 300 for each test and resets them afterwards. After a fault the guarded
// camera answers with failure until a reconnect succeeds once the driver has returned.
class GuardTest : public ::testing::Test {
protected:
    void SetUp() override { GuardedCamera::timeouts() = {300, 300, 300}; }
    void TearDown() override {
        // The gate is released before the limits are reset, so a fake still parked on it can
        // finish.
        gate.release();
        GuardedCamera::timeouts() = {};
    }
    // Fakes that are set to block wait on this gate until it is released.
    mmtest::Gate gate;
};

}  // namespace

TEST(FrameHandOver, NewFrameIsHandedOverOnceAndTheDestinationIsLeftAloneAfterwards) {
    FakeBehaviour b;
    FakeCamera cam(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000001"));
    ASSERT_TRUE(cam.open());
    // 32 bytes: the fake image is 8 by 4 pixels at one byte each in this mode.
    ASSERT_EQ(cam.frameByteLength(), 32u);

    std::vector<uint8_t> dest(32, 0);
    // fetchImage returns true only when a frame newer than the last hand-over is waiting.
    EXPECT_FALSE(cam.fetchImage(dest.data())) << "no frame yet";
    cam.push(7);
    EXPECT_TRUE(cam.fetchImage(dest.data()));
    EXPECT_EQ(dest, std::vector<uint8_t>(32, 7));

    dest.assign(32, 99);
    EXPECT_FALSE(cam.fetchImage(dest.data()));
    EXPECT_EQ(dest, std::vector<uint8_t>(32, 99)) << "untouched without a new frame";

    // Two frames before a fetch: the newest one is handed over, once.
    cam.push(1);
    // Only the newest frame is kept: after pushing 1 then 2 the fetch gives 2, and the frame is
    // used up, so the next fetch fails.
    cam.push(2);
    EXPECT_TRUE(cam.fetchImage(dest.data()));
    EXPECT_EQ(dest.front(), 2);
    EXPECT_FALSE(cam.fetchImage(dest.data()));
}

TEST(FrameHandOver, FrameCountsAreTakenPerCallAndOddSizedFramesAreDropped) {
    FakeBehaviour b;
    FakeCamera cam(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000001"));
    ASSERT_TRUE(cam.open());
    // Starts at -1 to show that takeFrameCount writes 0 even when it returns false.
    int frames = -1;
    EXPECT_FALSE(cam.takeFrameCount(&frames));
    EXPECT_EQ(frames, 0);
    for (int i = 0; i < 5; ++i) cam.push(uint8_t(i));
    // The count covers the frames since the previous call (5 here), and taking it resets it.
    EXPECT_TRUE(cam.takeFrameCount(&frames));
    EXPECT_EQ(frames, 5);
    EXPECT_FALSE(cam.takeFrameCount(&frames));
    EXPECT_EQ(frames, 0);

    std::vector<uint8_t> dest(32, 0);
    EXPECT_TRUE(cam.fetchImage(dest.data()));
    cam.pushBytes(std::vector<uint8_t>(31, 1));  // short frame from a confused SDK
    // The 31-byte frame does not match the 32-byte length, so it neither counts nor becomes a new
    // frame to fetch.
    EXPECT_FALSE(cam.takeFrameCount(&frames));
    EXPECT_FALSE(cam.fetchImage(dest.data()));
}

TEST(FrameHandOver, ColourModeQuadruplesTheFrameLength) {
    FakeBehaviour b;
    FakeCamera cam(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000001"));
    cam.setColorMode(true);
    ASSERT_TRUE(cam.open());
    // 8 by 4 pixels at 4 bytes each gives 128; the mode is set before open here.
    EXPECT_EQ(cam.frameByteLength(), 8u * 4u * 4u);
}

TEST_F(GuardTest, GuardedCameraKeepsTheHandOverSemantics) {
    FakeBehaviour b;
    // The test keeps a plain pointer so it can push frames to the fake behind the guard.
    auto* driver = new FakeCamera(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000001"));
    GuardedCamera cam(driver);
    EXPECT_EQ(cam.iid(), QStringLiteral("hikcamera_IID"));
    EXPECT_EQ(cam.serialNumber(), QStringLiteral("HIK000001"));
    ASSERT_TRUE(cam.open());
    int w = 0, h = 0;
    cam.imageSize(&w, &h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);

    std::vector<uint8_t> dest(32, 0);
    driver->push(5);
    EXPECT_TRUE(cam.fetchImage(dest.data()));
    EXPECT_EQ(dest, std::vector<uint8_t>(32, 5));
    dest.assign(32, 9);
    EXPECT_FALSE(cam.fetchImage(dest.data()));
    EXPECT_EQ(dest, std::vector<uint8_t>(32, 9));

    int frames = 0;
    // The one frame pushed through the driver counts, even though it was fetched through the
    // guard.
    EXPECT_TRUE(cam.takeFrameCount(&frames));
    EXPECT_EQ(frames, 1);
    EXPECT_FALSE(cam.faulted());
}

TEST_F(GuardTest, BlockingOrThrowingFetchIsContainedAndMarksTheCameraLost) {
    for (Fault fault : {Fault::Blocks, Fault::Throws}) {
        // Each pass uses its own gate and behaviour; the fixture's gate is not used here.
        mmtest::Gate localGate;
        FakeBehaviour b;
        b.gate = &localGate;
        auto* driver = new FakeCamera(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000001"));
        GuardedCamera cam(driver);
        ASSERT_TRUE(cam.open());
        driver->push(3);
        // The fault is set after the push, so a frame is waiting when the fetch blocks or throws.
        b.fetch = fault;

        std::vector<uint8_t> dest(32, 0);
        EXPECT_FALSE(cam.fetchImage(dest.data()));
        // The destination keeps its zeros, so nothing was copied by the failed fetch.
        EXPECT_EQ(dest, std::vector<uint8_t>(32, 0));
        EXPECT_TRUE(cam.faulted());
        EXPECT_FALSE(cam.isConnected());
        int frames = 0;
        EXPECT_FALSE(cam.takeFrameCount(&frames));
        // Only a blocking call leaves the guard hung; a throw ends at once.
        EXPECT_EQ(cam.hung(), fault == Fault::Blocks);
        // While the driver is still blocked, calls answer at once with their failure value.
        EXPECT_FALSE(cam.reconnect());

        // The driver returns; a successful reconnect clears the fault.
        b.fetch = Fault::None;
        b.reconnectOk = true;
        localGate.release();
        // Polls for at most 200 × 5 ms, one second, until the stuck call has returned.
        for (int i = 0; i < 200 && cam.hung(); ++i) QThread::msleep(5);
        // The reconnect succeeds only now, with the driver no longer hung and reconnectOk set.
        EXPECT_TRUE(cam.reconnect());
        EXPECT_FALSE(cam.faulted());
        EXPECT_TRUE(cam.isConnected());
        driver->push(4);
        EXPECT_TRUE(cam.fetchImage(dest.data()));
        EXPECT_EQ(dest.front(), 4);
    }
}

TEST_F(GuardTest, BlockingOpenReturnsFailureWithinTheLimit) {
    FakeBehaviour b;
    b.gate = &gate;
    // Only open for this serial blocks.
    b.openBlocks = QStringList{QStringLiteral("HIK000001")};
    GuardedCamera cam(new FakeCamera(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000001")));
    // open gives up with false once the limit passes, while the driver stays blocked on the gate.
    EXPECT_FALSE(cam.open());
    EXPECT_TRUE(cam.hung());
    gate.release();
}

namespace {

// A thermal camera's measuring channel: it takes the regions and answers a region's temperature;
// a white balance that never returns stands for a device that stops answering settings.
class ThermalFake : public FakeCamera {
public:
    // Registers three features: regions with only a setter, temperature with only a getter, and a
    // white-balance command that waits on the given gate.
    ThermalFake(FakeBehaviour* b, mmtest::Gate* stuck) : FakeCamera(b, QStringLiteral("hikircamera_IID"), fakeInfo("IR0000001")) {
        namespace F = CameraFeatures;
        m_features.addData(
            F::TemperatureRegions,
            [this](const QVariant& v) {
                regions = v.toInt();
                return true;
            },
            {});
        m_features.addData(F::Temperature, {}, [this](const QVariant& request) {
            const QVariantMap r = request.toMap();
            // The answer encodes its inputs: with 300 regions, detect 1 and funcNO 4 it is 300 +
            // 10 + 4 = 314.
            return QVariant(regions + 10 * r.value(QStringLiteral("detect")).toInt() + r.value(QStringLiteral("funcNO")).toInt());
        });
        m_features.addCommand(F::WhiteBalanceOnce, [stuck](const QVariant&) {
            stuck->wait();
            return true;
        });
    }
    // Atomic because the setter runs on the guard's worker while the test reads the value.
    std::atomic<int> regions{0};
};

}  // namespace

TEST_F(GuardTest, FeaturesPassTheGuardAndASettingThatHangsIsContained) {
    FakeBehaviour b;
    auto* driver = new ThermalFake(&b, &gate);
    GuardedCamera cam(driver);
    ASSERT_TRUE(cam.open());

    // Settings, their list and the thermal measuring channel, all through the worker.
    cam.setGain(20);
    EXPECT_EQ(cam.feature(QStringLiteral("Gain"))->value, 20);
    EXPECT_FALSE(cam.setFeature(QStringLiteral("Gain"), 99)) << "out of range";
    // Kind 0 reaches the TemperatureRegions setter, so regions becomes 300.
    cam.setParam(QVariant(300), 0);
    EXPECT_EQ(driver->regions.load(), 300);
    QVariant answer;
    cam.getParam(QVariantMap{{QStringLiteral("detect"), 1}, {QStringLiteral("funcNO"), 4}}, &answer, 0);
    EXPECT_EQ(answer.toInt(), 314);
    QVariant untouched(-5);
    cam.getParam(QVariantMap{}, &untouched, 1);
    EXPECT_EQ(untouched.toInt(), -5) << "only kind 0 is known";

    // A white balance that never returns: the call ends within its limit, the camera counts as
    // lost, and everything else answers at once with its failure value meanwhile.
    cam.onceWhiteBalance();
    // onceWhiteBalance returns after its limit, while the command is still waiting on the gate.
    EXPECT_TRUE(cam.hung());
    EXPECT_TRUE(cam.faulted());
    EXPECT_FALSE(cam.isConnected());
    EXPECT_FALSE(cam.setFeature(QStringLiteral("Gain"), 10));
    // The feature list comes back empty while the driver is hung.
    EXPECT_TRUE(cam.features().isEmpty());
    gate.release();
    for (int i = 0; i < 200 && cam.hung(); ++i) QThread::msleep(5);
    EXPECT_FALSE(cam.hung());
    // Once the stuck command has returned, a setting passes again without a reconnect.
    EXPECT_TRUE(cam.setFeature(QStringLiteral("Gain"), 10));
}

TEST_F(GuardTest, FamilySearchThatBlocksEndsEmptyAndItsCamerasComeGuarded) {
    FakeBehaviour b;
    b.gate = &gate;
    b.devices = {fakeInfo("HIK000001", 0)};
    GuardedFamily family(new mmtest::FakeFamily(&b, QStringLiteral("hikcamera_IID")));
    EXPECT_EQ(family.iid(), QStringLiteral("hikcamera_IID"));
    // Unblocked, the search finds the one fake device.
    ASSERT_EQ(family.enumerate().size(), 1);
    std::unique_ptr<CameraInterface> cam(family.createCamera(b.devices.at(0)));
    ASSERT_TRUE(cam);
    // Cameras made by a guarded family are GuardedCamera instances themselves.
    EXPECT_NE(dynamic_cast<GuardedCamera*>(cam.get()), nullptr);
    EXPECT_EQ(cam->serialNumber(), QStringLiteral("HIK000001"));

    b.enumerateBlocks = true;
    // A blocked search ends at its limit with an empty list.
    EXPECT_TRUE(family.enumerate().isEmpty());
    EXPECT_FALSE(family.createCamera(b.devices.at(0))) << "still blocked: nothing made";
    gate.release();
}
