// The simulated cameras: template pictures 0 and 1 of the fifth detection, one per trigger.

#include "cameras/simulated/SimulateCamera.h"
#include "cameras/simulated/SimulateFamily.h"
#include "cameras/CameraSupervision.h"
#include "params/SystemParams.h"
#include "support/TestWorkdir.h"

#include <QDir>
#include <QImage>

using namespace mm;

namespace {

// The tests write templates by relative paths such as cammer15/template0.bmp; the checks below
// show camera index 0 reading the cammer15 folder and index 1 reading cammer25.
class SimulateCameraTest : public mmtest::WorkdirTest {
protected:
    // A grey picture with one value everywhere, stored where the simulated camera looks.
    static void storeTemplate(const QString& path, int width, int height, int value,
                              QImage::Format format = QImage::Format_Grayscale8) {
        QImage img(width, height, format);
        // A grey picture gets the same value in every byte. Any other format is filled with red
        // only, so blue and green stay 0, which is what the colour test checks byte by byte.
        img.fill(format == QImage::Format_Grayscale8 ? QColor(value, value, value) : QColor(value, 0, 0));
        // The folder is created first because QImage::save does not create missing directories.
        QDir().mkpath(QFileInfo(path).path());
        // A fatal assertion inside this helper returns only from the helper, not from the calling
        // test.
        ASSERT_TRUE(img.save(path, "BMP"));
    }
    // Builds a fresh family for each call and takes entry 0 or 1, the only two entries the
    // enumeration gives.
    static CameraInfo info(int index) { return SimulateFamily().enumerate().at(index); }
};

}  // namespace

TEST_F(SimulateCameraTest, EnumeratesTwoVirtualCameras) {
    SimulateFamily family;
    const QList<CameraInfo> list = family.enumerate();
    ASSERT_EQ(list.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(list[i].index, i);
        EXPECT_EQ(list[i].sequence, -1);
        EXPECT_EQ(list[i].iid, QStringLiteral("simulatecamera_IID"));
        EXPECT_STREQ(list[i].serialNumber, "");
        EXPECT_STREQ(list[i].address, "");
    }
    std::unique_ptr<CameraInterface> cam(family.createCamera(list[1]));
    EXPECT_EQ(cam->cameraKind(), 0);
    EXPECT_EQ(cam->cameraInfo().index, 1);
    EXPECT_EQ(cam->iid(), QStringLiteral("simulatecamera_IID"));
    EXPECT_EQ(cam->serialNumber(), QString());
    EXPECT_TRUE(cam->isConnected());
    // The camera reports itself connected, yet reconnect() answers false.
    EXPECT_FALSE(cam->reconnect());
    EXPECT_TRUE(cam->startGrab());
    EXPECT_EQ(family.deviceCount(), 2);
    int w = 0, h = 0;
    // Reports 1920 x 1080 although this test stored no template.
    cam->imageSize(&w, &h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
}

TEST_F(SimulateCameraTest, TakesTheSettingsOfARealCameraWithoutEffectOnItsPictures) {
    storeTemplate(QStringLiteral("cammer15/template0.bmp"), 1920, 1080, 10);
    SimulateCamera cam(info(0));
    ASSERT_TRUE(cam.open());
    const SystemParams p = [] {
        SystemParams s;
        s.exposeTime[0] = 30;
        s.adjustPlus[0] = 64;
        s.sharp[0] = 100;
        s.contrast[0] = 200;
        s.gamma[0] = 250;
        s.mirrorH[0] = 1;
        s.captureSpeed = 12;
        return s;
    }();
    bool grabbing = false;
    // Camera slot 0 takes the index-0 entry of each per-camera array in p, and the grabbing flag
    // is set to true.
    applyCameraSettings(&cam, 0, p, &grabbing);
    EXPECT_TRUE(grabbing);
    // Only the recorded values are checked here; sharp and contrast are not looked at.
    const QMap<QString, int> v = cam.featureValues();
    EXPECT_EQ(v.value(QStringLiteral("Exposure")), 30);
    EXPECT_EQ(v.value(QStringLiteral("Gain")), 64);
    EXPECT_EQ(v.value(QStringLiteral("Gamma")), 250);
    EXPECT_EQ(v.value(QStringLiteral("MirrorHorizontal")), 1);
    EXPECT_EQ(v.value(QStringLiteral("CaptureSpeed")), 12);
    cam.simulateTrigger();
    std::vector<uint8_t> dest(cam.frameByteLength());
    cam.fetchImage(dest.data());
    // The stored value 10 comes back unchanged, so gain 64 did not brighten the picture.
    EXPECT_EQ(dest[0], 10) << "not mirrored, not brightened";
    // No defaults to load, no automatic exposure, no white balance: nothing happens.
    EXPECT_TRUE(cam.loadDefaults({}).isEmpty());
    EXPECT_TRUE(cam.autoExposure(false).isEmpty());
    cam.onceWhiteBalance();
}

TEST_F(SimulateCameraTest, TriggersAlternateBetweenTheTwoTemplatesOfItsFolder) {
    storeTemplate(QStringLiteral("cammer15/template0.bmp"), 1920, 1080, 10);
    storeTemplate(QStringLiteral("cammer15/template1.bmp"), 1920, 1080, 20);
    storeTemplate(QStringLiteral("cammer25/template0.bmp"), 1920, 1080, 30);
    SimulateCamera first(info(0)), second(info(1));
    ASSERT_TRUE(first.open());
    ASSERT_TRUE(second.open());
    // The buffer is pre-filled with 0xEE, so reading 0 afterwards proves the first fetch cleared
    // it.
    std::vector<uint8_t> dest(first.frameByteLength(), 0xEE);

    // Cleared to black before the first picture.
    EXPECT_FALSE(first.fetchImage(dest.data()));
    EXPECT_EQ(dest[0], 0);

    // The order 10, 20, 10 shows a counter that goes template0, template1 and then wraps back to
    // template0.
    for (int expected : {10, 20, 10}) {
        first.simulateTrigger();
        EXPECT_FALSE(first.fetchImage(dest.data())) << "never reports a new frame";
        EXPECT_EQ(dest[0], expected);
        // The last byte is checked as well, so the whole frame was copied and not just its start.
        EXPECT_EQ(dest[dest.size() - 1], expected);
    }
    second.simulateTrigger();
    second.fetchImage(dest.data());
    EXPECT_EQ(dest[0], 30);
    // cammer25/template1.bmp is missing: the picture stays, the counter still advances.
    second.simulateTrigger();
    second.fetchImage(dest.data());
    EXPECT_EQ(dest[0], 30);
    // After two triggers the counter went 0 → 1 → 0, even though loading template1 failed.
    EXPECT_EQ(second.nextFileName(), QStringLiteral("cammer25/template0.bmp"));
}

TEST_F(SimulateCameraTest, PictureOfAnotherSizeIsIgnored) {
    storeTemplate(QStringLiteral("cammer15/template0.bmp"), 1920, 1080, 40);
    storeTemplate(QStringLiteral("cammer15/template1.bmp"), 1280, 1024, 90);
    SimulateCamera cam(info(0));
    ASSERT_TRUE(cam.open());
    std::vector<uint8_t> dest(cam.frameByteLength());
    // The first trigger loads the 1920 x 1080 picture with value 40. The second finds a 1280 x
    // 1024 picture, so the frame keeps 40.
    cam.simulateTrigger();
    cam.simulateTrigger();
    cam.fetchImage(dest.data());
    EXPECT_EQ(dest[0], 40);
}

TEST_F(SimulateCameraTest, ColourModeGivesFourBytesPerPixelEvenFromAGreyFile) {
    storeTemplate(QStringLiteral("cammer15/template0.bmp"), 1920, 1080, 60);
    storeTemplate(QStringLiteral("cammer15/template1.bmp"), 1920, 1080, 200, QImage::Format_RGB32);
    SimulateCamera cam(info(0));
    cam.setColorMode(true);
    ASSERT_TRUE(cam.open());
    // Colour mode uses 4 bytes per pixel: 1920 × 1080 × 4 = 8,294,400 bytes.
    ASSERT_EQ(cam.frameByteLength(), size_t(1920) * 1080 * 4);
    std::vector<uint8_t> dest(cam.frameByteLength());
    cam.simulateTrigger();
    cam.fetchImage(dest.data());
    // A grey source is spread over blue, green and red alike.
    EXPECT_EQ(dest[0], 60);  // blue
    EXPECT_EQ(dest[1], 60);  // green
    EXPECT_EQ(dest[2], 60);  // red
    cam.simulateTrigger();
    cam.fetchImage(dest.data());
    EXPECT_EQ(dest[0], 0);
    EXPECT_EQ(dest[2], 200);
    // The RGB32 file was filled with QColor(200, 0, 0), and pixels are laid out B, G, R, A. Byte 0
    // is blue (0), byte 2 is red (200), and size − 2 is the red byte of the last pixel.
    EXPECT_EQ(dest[dest.size() - 2], 200);

    int frames = 17;
    // Returns true while leaving the caller's value of 17 untouched.
    EXPECT_TRUE(cam.takeFrameCount(&frames));
    EXPECT_EQ(frames, 17) << "the count is left as it was";
}
