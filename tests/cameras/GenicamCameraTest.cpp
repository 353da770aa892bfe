// GenICam cameras through Aravis, against the library's own simulated cameras: the fake device
// inside the library (always), and end to end over loopback against the GigE Vision camera
// simulator started by the test: discovery, a stream reaching fetchImage, settings read back
// from the device, the simulator killed (loss recorded) and started again (reconnected).

#include "cameras/CameraFamilies.h"
#include "cameras/CameraRegistry.h"
#include "cameras/CameraSupervision.h"
#include "cameras/GuardedCamera.h"
#include "cameras/genicam/GenicamCamera.h"
#include "cameras/genicam/GenicamFamily.h"
#include "params/SystemParams.h"
#include "support/FakeGvCamera.h"
#include "text/TextTable.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace mm;

namespace {

const QString kIid = QString::fromLatin1(GenicamFamily::kIid);

bool waitUntil(const std::function<bool()>& done, int deadlineMs, int stepMs = 20) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > deadlineMs) return false;
        QTest::qWait(stepMs);
    }
    return true;
}

// A registry that searches only the GenICam family (with or without the library's fake device).
std::unique_ptr<CameraRegistry> genicamRegistry(bool withLibraryFake) {
    auto registry = std::make_unique<CameraRegistry>();
    registry->setFamilyFactory(kIid, [withLibraryFake] { return new GenicamFamily(withLibraryFake); });
    registry->driverMask = kGenicamBit;
    registry->record = [](const QString&) {};
    return registry;
}

std::unique_ptr<CameraInterface> openSerial(CameraRegistry& registry, const QByteArray& serial, bool colour) {
    registry.discover({});
    for (const CameraInfo& info : registry.found())
        if (QByteArray(info.serialNumber) == serial) return std::unique_ptr<CameraInterface>(registry.createCamera(info, colour));
    return nullptr;
}

GenicamCamera* driverOf(CameraInterface* camera) {
    return qobject_cast<GenicamCamera*>(static_cast<GuardedCamera*>(camera)->driver());
}

}  // namespace

TEST(GenicamCamera, LibraryFakeDeviceStreamsInBothFrameFormatsAndTakesItsSettings) {
    for (const bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "colour" : "grey");
        auto registry = genicamRegistry(true);
        // The library's fake device has the serial number "1".
        std::unique_ptr<CameraInterface> cam = openSerial(*registry, "1", colour);
        ASSERT_TRUE(cam);
        EXPECT_EQ(cam->iid(), kIid);
        EXPECT_EQ(cam->cameraKind(), 1);
        int w = 0, h = 0;
        cam->imageSize(&w, &h);
        ASSERT_GT(w, 0);
        ASSERT_GT(h, 0);
        ASSERT_EQ(cam->frameByteLength(), size_t(w) * size_t(h) * (colour ? 4u : 1u));

        bool grabbing = false;
        applyCameraSettings(cam.get(), 0, liveParams(), &grabbing);
        ASSERT_TRUE(grabbing);
        std::vector<uint8_t> frame(cam->frameByteLength(), 0xAB);
        ASSERT_TRUE(waitUntil([&] { return cam->fetchImage(frame.data()); }, 20000));
        // The picture was written whole: no byte of the fill pattern survives in a colour
        // frame's fourth bytes, and the picture is not empty.
        if (colour) {
            for (size_t p = 3; p < frame.size(); p += 4) ASSERT_EQ(frame[p], 0) << "pixel " << p / 4;
        }
        EXPECT_TRUE(std::any_of(frame.begin(), frame.end(), [](uint8_t b) { return b != 0 && b != 0xAB; }));
        int frames = 0;
        EXPECT_TRUE(cam->takeFrameCount(&frames));
        EXPECT_GT(frames, 0);

        // Settings land on the device in its own units.
        GenicamCamera* d = driverOf(cam.get());
        ASSERT_TRUE(d);
        cam->setExposure(12);
        cam->setGain(32);
        const QVariantMap v = d->deviceValues();
        EXPECT_DOUBLE_EQ(v.value("ExposureTime").toDouble(), 12000.0);
        EXPECT_DOUBLE_EQ(v.value("Gain").toDouble(), 5.0);  // half of the fake's 0..10
        EXPECT_EQ(v.value("PixelFormat").toString(), colour ? QStringLiteral("RGB8") : QStringLiteral("Mono8"));
        // An out-of-range value is refused and leaves the device alone.
        EXPECT_FALSE(cam->setFeature(CameraFeatures::Gain, 65));
        EXPECT_DOUBLE_EQ(d->deviceValues().value("Gain").toDouble(), 5.0);
        cam->release();
    }
}

TEST(GenicamCamera, GigEVisionSimulatorOverLoopbackIsFoundStreamsIsLostAndComesBack) {
    const QString serial = QStringLiteral("MMGV%1").arg(QCoreApplication::applicationPid() % 100000, 5, 10, QLatin1Char('0'));
    mmtest::FakeGvCamera simulator(serial);
    QString why;
    ASSERT_TRUE(simulator.start(&why)) << why.toStdString();

    auto registry = genicamRegistry(false);
    std::unique_ptr<CameraInterface> cam;
    ASSERT_TRUE(waitUntil([&] { return (cam = openSerial(*registry, serial.toLatin1(), false)) != nullptr; }, 30000, 200))
        << "the simulator was not found on loopback";
    const CameraInfo info = cam->cameraInfo();
    EXPECT_STREQ(info.address, "127.0.0.1");

    CameraSupervision supervision(cam.get(), 0);
    QStringList records;
    supervision.record = [&](const QString& s) { records.append(s); };
    applyCameraSettings(cam.get(), 0, liveParams(), &supervision.grabbing);
    GenicamCamera* d = driverOf(cam.get());
    ASSERT_TRUE(d);

    std::vector<uint8_t> frame(cam->frameByteLength());
    if (!waitUntil([&] { return cam->fetchImage(frame.data()); }, 20000)) {
        const GenicamCamera::StreamCounts c = d->streamCounts();
        if (c.completed == 0 && c.failed == 0)
            GTEST_SKIP() << "the GigE Vision stream does not reach this machine over loopback (no packet "
                            "arrived; the control channel works): nothing to test the stream on";
        FAIL() << "no complete frame: " << c.failed << " failed buffers, " << c.underruns << " underruns";
    }

    cam->setGain(64);
    EXPECT_DOUBLE_EQ(d->deviceValues().value("Gain").toDouble(), 10.0);

    // Unplugged: the supervision notices within its ticks and records the loss once.
    simulator.kill();
    ASSERT_TRUE(waitUntil([&] {
        supervision.tick();
        return !supervision.connected();
    }, 60000, 1000));
    EXPECT_EQ(records, QStringList({tz("第%1次丢失相机, %2").arg(1).arg(serial)}));

    // Plugged in again: found by its serial number, streaming, settings applied afresh.
    ASSERT_TRUE(simulator.start(&why)) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] {
        supervision.tick();
        return supervision.connected();
    }, 60000, 1000));
    EXPECT_EQ(records.size(), 1);
    EXPECT_TRUE(waitUntil([&] { return cam->fetchImage(frame.data()); }, 20000));
    cam->release();
}
