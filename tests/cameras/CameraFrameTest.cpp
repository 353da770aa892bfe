// The frame hand-over, frame counting, and a driver that blocks or throws behind the guard.

#include "cameras/GuardedCamera.h"
#include "FakeCamera.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace mm;
using mmtest::Fault;
using mmtest::FakeBehaviour;
using mmtest::FakeCamera;
using mmtest::fakeInfo;

namespace {

class GuardTest : public ::testing::Test {
protected:
    void SetUp() override { GuardedCamera::timeouts() = {300, 300, 300}; }
    void TearDown() override {
        gate.release();
        GuardedCamera::timeouts() = {};
    }
    mmtest::Gate gate;
};

}  // namespace

TEST(FrameHandOver, NewFrameIsHandedOverOnceAndTheDestinationIsLeftAloneAfterwards) {
    FakeBehaviour b;
    FakeCamera cam(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000001"));
    ASSERT_TRUE(cam.open());
    ASSERT_EQ(cam.frameByteLength(), 32u);

    std::vector<uint8_t> dest(32, 0);
    EXPECT_FALSE(cam.fetchImage(dest.data())) << "no frame yet";
    cam.push(7);
    EXPECT_TRUE(cam.fetchImage(dest.data()));
    EXPECT_EQ(dest, std::vector<uint8_t>(32, 7));

    dest.assign(32, 99);
    EXPECT_FALSE(cam.fetchImage(dest.data()));
    EXPECT_EQ(dest, std::vector<uint8_t>(32, 99)) << "untouched without a new frame";

    // Two frames before a fetch: the newest one is handed over, once.
    cam.push(1);
    cam.push(2);
    EXPECT_TRUE(cam.fetchImage(dest.data()));
    EXPECT_EQ(dest.front(), 2);
    EXPECT_FALSE(cam.fetchImage(dest.data()));
}

TEST(FrameHandOver, FrameCountsAreTakenPerCallAndOddSizedFramesAreDropped) {
    FakeBehaviour b;
    FakeCamera cam(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000001"));
    ASSERT_TRUE(cam.open());
    int frames = -1;
    EXPECT_FALSE(cam.takeFrameCount(&frames));
    EXPECT_EQ(frames, 0);
    for (int i = 0; i < 5; ++i) cam.push(uint8_t(i));
    EXPECT_TRUE(cam.takeFrameCount(&frames));
    EXPECT_EQ(frames, 5);
    EXPECT_FALSE(cam.takeFrameCount(&frames));
    EXPECT_EQ(frames, 0);

    std::vector<uint8_t> dest(32, 0);
    EXPECT_TRUE(cam.fetchImage(dest.data()));
    cam.pushBytes(std::vector<uint8_t>(31, 1));  // short frame from a confused SDK
    EXPECT_FALSE(cam.takeFrameCount(&frames));
    EXPECT_FALSE(cam.fetchImage(dest.data()));
}

TEST(FrameHandOver, ColourModeQuadruplesTheFrameLength) {
    FakeBehaviour b;
    FakeCamera cam(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000001"));
    cam.setColorMode(true);
    ASSERT_TRUE(cam.open());
    EXPECT_EQ(cam.frameByteLength(), 8u * 4u * 4u);
}

TEST_F(GuardTest, GuardedCameraKeepsTheHandOverSemantics) {
    FakeBehaviour b;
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
    EXPECT_TRUE(cam.takeFrameCount(&frames));
    EXPECT_EQ(frames, 1);
    EXPECT_FALSE(cam.faulted());
}

TEST_F(GuardTest, BlockingOrThrowingFetchIsContainedAndMarksTheCameraLost) {
    for (Fault fault : {Fault::Blocks, Fault::Throws}) {
        mmtest::Gate localGate;
        FakeBehaviour b;
        b.gate = &localGate;
        auto* driver = new FakeCamera(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000001"));
        GuardedCamera cam(driver);
        ASSERT_TRUE(cam.open());
        driver->push(3);
        b.fetch = fault;

        std::vector<uint8_t> dest(32, 0);
        EXPECT_FALSE(cam.fetchImage(dest.data()));
        EXPECT_EQ(dest, std::vector<uint8_t>(32, 0));
        EXPECT_TRUE(cam.faulted());
        EXPECT_FALSE(cam.isConnected());
        int frames = 0;
        EXPECT_FALSE(cam.takeFrameCount(&frames));
        EXPECT_EQ(cam.hung(), fault == Fault::Blocks);
        // While the driver is still blocked, calls answer at once with their failure value.
        EXPECT_FALSE(cam.reconnect());

        // The driver returns; a successful reconnect clears the fault.
        b.fetch = Fault::None;
        b.reconnectOk = true;
        localGate.release();
        for (int i = 0; i < 200 && cam.hung(); ++i) QThread::msleep(5);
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
    b.openBlocks = QStringList{QStringLiteral("HIK000001")};
    GuardedCamera cam(new FakeCamera(&b, QStringLiteral("hikcamera_IID"), fakeInfo("HIK000001")));
    EXPECT_FALSE(cam.open());
    EXPECT_TRUE(cam.hung());
    gate.release();
}
