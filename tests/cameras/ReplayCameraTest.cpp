// The replay camera: the pictures of a folder, sorted by name and looping, as a stream.

#include "cameras/CameraRegistry.h"
#include "cameras/CameraSupervision.h"
#include "cameras/replay/ReplayCamera.h"
#include "support/TestWorkdir.h"
#include "FakeCamera.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

using namespace mm;


namespace {

class ReplayCameraTest : public mmtest::WorkdirTest {
protected:
    void TearDown() override { ReplayCamera::setSources({}, 5.0); }
    // A small grey picture of one value, in the format the name's suffix says.
    static void picture(const QString& path, int value, int width = 16, int height = 8) {
        QImage img(width, height, QImage::Format_Grayscale8);
        img.fill(QColor(value, value, value));
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(img.save(path));
    }
    static int firstByteAfterStep(ReplayCamera& cam) {
        std::vector<uint8_t> dest(cam.frameByteLength(), 0);
        if (!cam.stepFrame()) return -1;
        if (!cam.fetchImage(dest.data())) return -2;
        return dest[0];
    }
};

}  // namespace

TEST_F(ReplayCameraTest, StreamsThePicturesSortedByNameAndLoops) {
    picture(QStringLiteral("a/02.png"), 20);
    picture(QStringLiteral("a/01.bmp"), 10);
    picture(QStringLiteral("a/03.jpg"), 30);
    mmtest::writeFile(QStringLiteral("a/notes.txt"), "not a picture");
    ReplayCamera::setSources({QStringLiteral("a")}, 0);
    ReplayCamera proto;
    const QList<CameraInfo> list = proto.enumerate();
    ASSERT_EQ(list.size(), 1);
    ReplayCamera cam(list.at(0));
    ASSERT_TRUE(cam.open());
    ASSERT_TRUE(cam.startGrab());
    int w = 0, h = 0;
    cam.imageSize(&w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(cam.files().size(), 3);

    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) seen.push_back(firstByteAfterStep(cam));
    EXPECT_NEAR(seen[0], 10, 0);
    EXPECT_NEAR(seen[1], 20, 0);
    EXPECT_NEAR(seen[2], 30, 3);  // JPEG is lossy
    EXPECT_NEAR(seen[3], 10, 0);

    std::vector<uint8_t> dest(cam.frameByteLength(), 0);
    EXPECT_FALSE(cam.fetchImage(dest.data())) << "one hand-over per frame";
    int frames = 0;
    EXPECT_TRUE(cam.takeFrameCount(&frames));
    EXPECT_EQ(frames, 4);
}

TEST_F(ReplayCameraTest, OneCameraPerFolderWithAStableSerialNumber) {
    picture(QStringLiteral("cam1/x.png"), 1);
    picture(QStringLiteral("cam2/x.png"), 2);
    ReplayCamera::setSources({QStringLiteral("cam1"), QStringLiteral("cam2")}, 0);
    const QList<CameraInfo> list = ReplayCamera().enumerate();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].iid, QStringLiteral("replaycamera_IID"));
    EXPECT_NE(list[0].serialText(), list[1].serialText());
    EXPECT_EQ(list[0].serialText(), QString::fromLatin1(ReplayCamera::serialForFolder(QStringLiteral("cam1"))));
    EXPECT_TRUE(CameraRegistry::isValidSerial(list[0].serialText()));

    // Through the registry: searched only when its bit is set, and ordered by remembered numbers.
    CameraRegistry registry;
    registry.discover(mmtest::noSerials());
    EXPECT_TRUE(registry.found().isEmpty());
    registry.driverMask |= CameraRegistry::ReplayBit;
    QStringList remembered = mmtest::noSerials();
    remembered[0] = list[1].serialText();
    registry.discover(remembered);
    ASSERT_EQ(registry.createCameras(false), 2);
    EXPECT_FALSE(registry.simulation());
    EXPECT_EQ(registry.camera(0)->serialNumber(), list[1].serialText());
    EXPECT_EQ(registry.camera(0)->cameraKind(), 1);
}

TEST_F(ReplayCameraTest, FolderWithoutPicturesDoesNotOpen) {
    QDir().mkpath(QStringLiteral("empty"));
    mmtest::writeFile(QStringLiteral("broken/a.png"), "not really a PNG");
    ReplayCamera::setSources({QStringLiteral("empty"), QStringLiteral("missing"), QStringLiteral("broken")}, 0);
    for (const CameraInfo& info : ReplayCamera().enumerate()) {
        ReplayCamera cam(info);
        EXPECT_FALSE(cam.open()) << info.addressText().toStdString();
        EXPECT_FALSE(cam.isConnected());
    }
}

TEST_F(ReplayCameraTest, OtherSizesAreScaledAndColourModeGivesFourBytes) {
    picture(QStringLiteral("a/1.png"), 50, 16, 8);
    picture(QStringLiteral("a/2.png"), 80, 32, 32);
    ReplayCamera::setSources({QStringLiteral("a")}, 0);
    ReplayCamera cam(ReplayCamera().enumerate().at(0));
    cam.setColorMode(true);
    ASSERT_TRUE(cam.open());
    EXPECT_EQ(cam.frameByteLength(), 16u * 8u * 4u);
    EXPECT_EQ(firstByteAfterStep(cam), 50);
    EXPECT_EQ(firstByteAfterStep(cam), 80);
}

TEST_F(ReplayCameraTest, StreamingCameraWhoseFolderVanishesIsFoundLostAndComesBack) {
    for (int i = 0; i < 3; ++i) picture(QStringLiteral("live/%1.png").arg(i), 40 * i);
    ReplayCamera::setSources({QStringLiteral("live")}, 200);
    ReplayCamera cam(ReplayCamera().enumerate().at(0));
    ASSERT_TRUE(cam.open());
    ASSERT_TRUE(cam.startGrab());
    CameraSupervision sup(&cam, 0);
    QStringList records;
    int applied = 0;
    sup.record = [&](const QString& s) { records.append(s); };
    sup.applySettings = [&] { ++applied; };
    sup.grabbing = true;

    // Wait for frames to stream in (bounded; no duration is asserted).
    std::vector<uint8_t> dest(cam.frameByteLength());
    QElapsedTimer t;
    t.start();
    bool got = false;
    while (!got && t.elapsed() < 5000) {
        got = cam.fetchImage(dest.data());
        if (!got) QThread::msleep(2);
    }
    ASSERT_TRUE(got);
    sup.tick();
    EXPECT_TRUE(sup.connected());

    // The folder goes away (a USB stick pulled): the stream stops and the camera is lost.
    ASSERT_TRUE(QDir(QStringLiteral("live")).removeRecursively());
    t.restart();
    while (cam.isConnected() && t.elapsed() < 5000) QThread::msleep(2);
    ASSERT_FALSE(cam.isConnected());
    cam.takeFrameCount(nullptr);  // frames from before the loss belong to the last second
    sup.tick();
    EXPECT_FALSE(sup.connected());
    EXPECT_EQ(records.size(), 1);
    EXPECT_TRUE(records.at(0).contains(cam.serialNumber()));

    // Back again: the next tick reopens it and applies the settings.
    for (int i = 0; i < 3; ++i) picture(QStringLiteral("live/%1.png").arg(i), 40 * i);
    sup.tick();
    EXPECT_TRUE(sup.connected());
    EXPECT_EQ(applied, 1);
    cam.stopGrab();
}
