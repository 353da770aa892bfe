// The replay camera: the pictures of a folder, sorted by name and looping, as a stream; each
// picture decoded once and again only when its file changes; the folders checked before start-up.

#include "cameras/CameraRegistry.h"
#include "cameras/CameraSupervision.h"
#include "cameras/replay/ReplayCamera.h"
#include "cameras/replay/ReplayFamily.h"
#include "params/Limits.h"
#include "support/TestWorkdir.h"
#include "FakeCamera.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <mutex>

using namespace mm;

namespace {

// Warnings and notes seen while a test runs, for counting how often a file is reported.
std::mutex g_logMutex;
// Warnings and info messages are collected apart. The scaled-picture note is an info message,
// while decode problems are warnings.
QStringList g_warnings;
QStringList g_notes;
QtMessageHandler g_previous = nullptr;
// Appends under the mutex because the streaming replay camera can log from another thread. It then
// forwards to the handler that was installed before, so the output still reaches the normal log.
void keepWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        if (type == QtWarningMsg) g_warnings.append(message);
        if (type == QtInfoMsg) g_notes.append(message);
    }
    if (g_previous) g_previous(type, context, message);
}

class ReplayCameraTest : public mmtest::WorkdirTest {
protected:
    // The lists are cleared and the handler installed for each test, so counts never include an
    // earlier test's messages.
    void SetUp() override {
        g_warnings.clear();
        g_notes.clear();
        g_previous = qInstallMessageHandler(keepWarnings);
    }
    void TearDown() override {
        qInstallMessageHandler(g_previous);
        // The replay sources are static, so they are reset after each test to keep a test's
        // folders from reaching the next.
        ReplayFamily::setSources({}, 5.0);
    }
    // A small grey picture of one value, in the format the name's suffix says.
    static void picture(const QString& path, int value, int width = 16, int height = 8) {
        // The picture is an 8-bit grey image of one value, and QImage::save picks the file format
        // from the suffix. The parent folder is created first so nested paths such as a/01.bmp
        // work.
        QImage img(width, height, QImage::Format_Grayscale8);
        img.fill(QColor(value, value, value));
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(img.save(path));
    }
    // Returns -1 when stepping fails and -2 when no frame is handed over. Both lie outside 0..255,
    // so a failure can never be mistaken for a pixel value.
    static int firstByteAfterStep(ReplayCamera& cam) {
        std::vector<uint8_t> dest(cam.frameByteLength(), 0);
        if (!cam.stepFrame()) return -1;
        if (!cam.fetchImage(dest.data())) return -2;
        return dest[0];
    }
    // Counts the messages that contain the text, not the occurrences. Two reports of one file
    // therefore give 2 even if each message names it twice.
    static int messagesAbout(const QString& text, const QStringList& in = g_warnings) {
        std::lock_guard<std::mutex> lock(g_logMutex);
        int n = 0;
        for (const QString& w : in) n += w.contains(text) ? 1 : 0;
        return n;
    }
    // Moves the file's modification time, as a copy over it from elsewhere would.
    static void touch(const QString& path, int secondsAgo) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    }
    // Uses one source folder with 0 as the second argument, as in the tests that advance frames
    // only through stepFrame. The returned camera uses the fixture's cache, so decode counts and
    // budgets can be read from the cache.
    ReplayCamera camera(const QString& folder) {
        ReplayFamily::setSources({folder}, 0);
        return ReplayCamera(ReplayFamily().enumerate().at(0), nullptr, &cache);
    }
    // There is one cache per test, shared by every camera the test makes.
    ReplayFrameCache cache;
};

}  // namespace

// The files are created out of order and with mixed formats. The text file is ignored, leaving 3
// files ordered by name, not by creation: 01.bmp, 02.png, 03.jpg.
TEST_F(ReplayCameraTest, StreamsThePicturesSortedByNameAndLoops) {
    picture(QStringLiteral("a/02.png"), 20);
    picture(QStringLiteral("a/01.bmp"), 10);
    picture(QStringLiteral("a/03.jpg"), 30);
    mmtest::writeFile(QStringLiteral("a/notes.txt"), "not a picture");
    ReplayFamily::setSources({QStringLiteral("a")}, 0);
    const QList<CameraInfo> list = ReplayFamily().enumerate();
    ASSERT_EQ(list.size(), 1);
    ReplayCamera cam(list.at(0), nullptr, &cache);
    ASSERT_TRUE(cam.open());
    ASSERT_TRUE(cam.startGrab());
    int w = 0, h = 0;
    cam.imageSize(&w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(cam.files().size(), 3);

    std::vector<int> seen;
    // Four steps over three pictures show the wrap-around: the fourth step returns to 01.bmp's
    // value 10.
    for (int i = 0; i < 4; ++i) seen.push_back(firstByteAfterStep(cam));
    EXPECT_NEAR(seen[0], 10, 0);
    EXPECT_NEAR(seen[1], 20, 0);
    EXPECT_NEAR(seen[2], 30, 3);  // JPEG is lossy
    EXPECT_NEAR(seen[3], 10, 0);

    std::vector<uint8_t> dest(cam.frameByteLength(), 0);
    // Each step hands over one frame. Fetching again without a step gives nothing.
    EXPECT_FALSE(cam.fetchImage(dest.data())) << "one hand-over per frame";
    int frames = 0;
    EXPECT_TRUE(cam.takeFrameCount(&frames));
    // The frame count is the number of steps taken, 4, not the number of distinct pictures.
    EXPECT_EQ(frames, 4);
}

TEST_F(ReplayCameraTest, EachPictureIsDecodedOnceAndAgainOnlyWhenItsFileChanges) {
    picture(QStringLiteral("a/1.png"), 10);
    picture(QStringLiteral("a/2.png"), 20);
    picture(QStringLiteral("a/3.png"), 30);
    ReplayCamera cam = camera(QStringLiteral("a"));
    ASSERT_TRUE(cam.open());
    // Five rounds of three pictures is 15 steps but only 3 decodes, so each picture is decoded on
    // its first turn and served from the cache afterwards.
    for (int round = 0; round < 5; ++round)
        for (int expected : {10, 20, 30}) ASSERT_EQ(firstByteAfterStep(cam), expected) << round;
    EXPECT_EQ(cache.decodeCount(), 3u);

    // A picture replaced in the folder is shown from its next turn on, decoded once more.
    picture(QStringLiteral("a/2.png"), 99);
    // After 5 whole rounds the cursor is back at 1.png, so the expected sequence restarts at 10.
    touch(QStringLiteral("a/2.png"), 60);
    for (int round = 0; round < 3; ++round)
        for (int expected : {10, 99, 30}) ASSERT_EQ(firstByteAfterStep(cam), expected) << round;
    EXPECT_EQ(cache.decodeCount(), 4u);

    // So is one replaced by renaming a new file over it, as editors and copy tools do.
    picture(QStringLiteral("a/new.tmp.png"), 77);
    ASSERT_TRUE(QFile::remove(QStringLiteral("a/3.png")));
    ASSERT_TRUE(QFile::rename(QStringLiteral("a/new.tmp.png"), QStringLiteral("a/3.png")));
    // 3.png was removed and a new file renamed into its place. The cursor is back at 1.png after 3
    // whole rounds, so the steps give 10, 99 and then the new 77.
    touch(QStringLiteral("a/3.png"), 60);
    EXPECT_EQ(firstByteAfterStep(cam), 10);
    EXPECT_EQ(firstByteAfterStep(cam), 99);
    EXPECT_EQ(firstByteAfterStep(cam), 77);
}

TEST_F(ReplayCameraTest, DecodedPicturesStayWithinTheByteBudget) {
    for (int i = 0; i < 6; ++i) picture(QStringLiteral("a/%1.png").arg(i), 10 * i + 5, 64, 32);
    // Each 64 x 32 grey picture takes 2048 bytes, so the budget of 4096 holds two of the six.
    const size_t frameBytes = 64 * 32;
    cache.setBudget(2 * frameBytes);
    ReplayCamera cam = camera(QStringLiteral("a"));
    ASSERT_TRUE(cam.open());
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(firstByteAfterStep(cam), 10 * i + 5);
            EXPECT_LE(cache.bytesHeld(), 2 * frameBytes);
        }
    }
    // Too small to hold the loop, so each turn decodes again; correctness first.
    EXPECT_EQ(cache.decodeCount(), 12u);

    cache.setBudget(6 * frameBytes);
    // The first loop after raising the budget fills the cache with all six. Only the loop after it
    // must decode nothing.
    for (int i = 0; i < 6; ++i) firstByteAfterStep(cam);
    const uint64_t filled = cache.decodeCount();
    for (int i = 0; i < 12; ++i) firstByteAfterStep(cam);
    EXPECT_EQ(cache.decodeCount(), filled) << "once the loop fits, nothing is decoded again";
    // Lowering the budget takes effect at once: bytes held drop to at most one frame without any
    // further step.
    cache.setBudget(frameBytes);
    EXPECT_LE(cache.bytesHeld(), frameBytes);
}

TEST_F(ReplayCameraTest, TheCacheHoldsNoMoreThanTheFoldersNeed) {
    for (int i = 0; i < 3; ++i) picture(QStringLiteral("a/%1.png").arg(i), 10 * i + 5, 64, 32);
    const size_t frameBytes = 64 * 32;
    // The budget is set to 1 GiB so that any smaller budget seen afterwards comes from the open
    // camera's needs.
    cache.setBudget(size_t(1) << 30);
    {
        ReplayCamera cam = camera(QStringLiteral("a"));
        ASSERT_TRUE(cam.open());
        // Three grey 64 x 32 pictures need 3 x 2048 = 6144 bytes, and the budget is capped there.
        EXPECT_EQ(cache.budget(), 3 * frameBytes) << "the folder's three pictures, not the whole budget";
        for (int i = 0; i < 9; ++i) ASSERT_EQ(firstByteAfterStep(cam), 10 * (i % 3) + 5);
        EXPECT_EQ(cache.decodeCount(), 3u) << "the loop fits";
        cam.setColorMode(true);
        // Colour mode needs 4 bytes per pixel, so the cap grows to 3 x 4 x 2048 = 24576.
        EXPECT_EQ(cache.budget(), 3 * 4 * frameBytes);
        for (int i = 0; i < 6; ++i) firstByteAfterStep(cam);
        EXPECT_LE(cache.bytesHeld(), 3 * 4 * frameBytes) << "the gray frames made room for the colour ones";
    }
    // The camera was destroyed at the end of the block. With no camera left, the budget returns to
    // the 1 GiB that was set.
    EXPECT_EQ(cache.budget(), size_t(1) << 30) << "without cameras the cache is bounded by its budget alone";
}

TEST_F(ReplayCameraTest, BadOrOversizedPictureAmongGoodOnesIsSkippedAndReportedOncePerVersion) {
    picture(QStringLiteral("a/1.png"), 10);
    mmtest::writeFile(QStringLiteral("a/2.png"), "not really a PNG");
    picture(QStringLiteral("a/3.png"), 30);
    // The picture's width is just over kMaxImageWidth and its height is only 2, so only its width
    // makes it too large.
    picture(QStringLiteral("a/4.png"), 40, kMaxImageWidth + 8, 2);  // larger than the monitor takes
    // A picture whose header is sound but whose data ends early.
    QImage noise(64, 64, QImage::Format_Grayscale8);
    // Varied pixel values keep the compressed data long. Cutting the file to three quarters then
    // leaves the header whole and the image data short.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) noise.scanLine(y)[x] = uchar((x * 7919 + y * 104729) % 251);
    ASSERT_TRUE(noise.save(QStringLiteral("whole.png")));
    const QByteArray whole = mmtest::readFile(QStringLiteral("whole.png"));
    ASSERT_TRUE(mmtest::writeFile(QStringLiteral("a/5.png"), whole.left(whole.size() * 3 / 4)));
    ReplayCamera cam = camera(QStringLiteral("a"));
    ASSERT_TRUE(cam.open());
    // Ten rounds step only through 1.png and 3.png, so the three bad files are skipped on every
    // turn and never handed over.
    for (int round = 0; round < 10; ++round)
        for (int expected : {10, 30}) ASSERT_EQ(firstByteAfterStep(cam), expected) << round;
    EXPECT_EQ(messagesAbout(QStringLiteral("2.png")), 1);
    EXPECT_EQ(messagesAbout(QStringLiteral("4.png")), 1);
    EXPECT_EQ(messagesAbout(QStringLiteral("5.png")), 1);
    // Only the two good pictures count as decodes. The oversized picture is refused without
    // decoding, and the failed decodes of 2.png and 5.png are not counted.
    EXPECT_EQ(cache.decodeCount(), 2u) << "the oversized picture was never decoded";
    // Bad files in a folder that still has good pictures leave the camera connected.
    EXPECT_TRUE(cam.isConnected());

    // Changed, but still bad: reported once more. Mended: shown.
    mmtest::writeFile(QStringLiteral("a/2.png"), "still not a PNG, longer");
    for (int i = 0; i < 6; ++i) firstByteAfterStep(cam);
    EXPECT_EQ(messagesAbout(QStringLiteral("2.png")), 2);
    picture(QStringLiteral("a/2.png"), 20);
    touch(QStringLiteral("a/2.png"), 60);
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) seen.push_back(firstByteAfterStep(cam));
    // The step position after the earlier steps is not at the start of the folder, so the three
    // values are sorted before comparing.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, std::vector<int>({10, 20, 30}));
    // The mended version decodes without a report, so the count stays at 2.
    EXPECT_EQ(messagesAbout(QStringLiteral("2.png")), 2);
}

TEST_F(ReplayCameraTest, SourceFoldersAreCheckedBeforeStartUp) {
    picture(QStringLiteral("good/1.png"), 10);
    picture(QStringLiteral("mixed/1.png"), 10);
    mmtest::writeFile(QStringLiteral("mixed/2.png"), "junk");
    for (const char* folder : {"empty", "junk", "broken"}) QDir().mkpath(QString::fromLatin1(folder));
    mmtest::writeFile(QStringLiteral("junk/readme.txt"), "no pictures here");
    mmtest::writeFile(QStringLiteral("broken/a.png"), "not really a PNG");
    picture(QStringLiteral("huge/a.png"), 10, kMaxImageWidth + 1, 2);
    mmtest::writeFile(QStringLiteral("afile"), "a file, not a folder");

    struct Case {
        QStringList folders;
        bool ok;
        QString inMessage;
    };
    // The list holds kMaxCameras + 1 copies of the good folder, one more than allowed. The message
    // expected for it says the limit is 8.
    QStringList nine;
    for (int i = 0; i < kMaxCameras + 1; ++i) nine << QStringLiteral("good");
    const std::vector<Case> cases = {
        {{"good"}, true, {}},
        {{"good", "mixed"}, true, {}},
        {{"good", "missing"}, false, "missing does not exist"},
        {{"empty"}, false, "empty holds no BMP, PNG or JPEG pictures"},
        {{"junk"}, false, "junk holds no BMP, PNG or JPEG pictures"},
        {{"broken"}, false, "broken holds no usable picture (a.png"},
        {{"huge"}, false, "larger than"},
        {{"afile"}, false, "afile is not a folder"},
        {nine, false, "at most 8 folders"},
        {{}, false, "at least one folder"},
    };
    for (const Case& c : cases) {
        QStringList folders = c.folders;
        QString error;
        // The folder list is passed by pointer because a successful check rewrites each entry to
        // an absolute path.
        EXPECT_EQ(ReplayFamily::checkSources(&folders, &error), c.ok) << c.folders.join(',').toStdString();
        if (c.ok) {
            EXPECT_TRUE(error.isEmpty());
            for (int i = 0; i < folders.size(); ++i)
                EXPECT_EQ(folders.at(i), QDir::current().absoluteFilePath(c.folders.at(i))) << "made absolute";
        } else {
            // A failed check must name the cause. The table gives a part of the message for each
            // cause, such as a missing folder or a folder without pictures.
            EXPECT_TRUE(error.contains(c.inMessage)) << error.toStdString();
        }
    }
}

TEST_F(ReplayCameraTest, OneCameraPerFolderWithAStableSerialNumber) {
    picture(QStringLiteral("cam1/x.png"), 1);
    picture(QStringLiteral("cam2/x.png"), 2);
    ReplayFamily::setSources({QStringLiteral("cam1"), QStringLiteral("cam2")}, 0);
    const QList<CameraInfo> list = ReplayFamily().enumerate();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].iid, QStringLiteral("replaycamera_IID"));
    // Each folder gets its own serial, derived from the folder by serialForFolder, and that serial
    // passes the registry's serial check.
    EXPECT_NE(list[0].serialText(), list[1].serialText());
    EXPECT_EQ(list[0].serialText(), QString::fromLatin1(ReplayFamily::serialForFolder(QStringLiteral("cam1"))));
    EXPECT_TRUE(CameraRegistry::isValidSerial(list[0].serialText()));

    // Through the registry: searched only when its bit is set, and ordered by remembered numbers.
    CameraRegistry registry;
    // By default the registry's mask leaves out the replay family, so a search with no remembered
    // serials finds nothing.
    registry.discover(mmtest::noSerials());
    EXPECT_TRUE(registry.found().isEmpty());
    registry.driverMask |= CameraRegistry::familyBit(QStringLiteral("replaycamera_IID"));
    QStringList remembered = mmtest::noSerials();
    // Remembering cam2's serial in the first slot makes cam2 camera 0, ahead of cam1.
    remembered[0] = list[1].serialText();
    registry.discover(remembered);
    ASSERT_EQ(registry.createCameras(false), 2);
    // The registry does not count replay cameras as simulation.
    EXPECT_FALSE(registry.simulation());
    EXPECT_EQ(registry.camera(0)->serialNumber(), list[1].serialText());
    EXPECT_EQ(registry.camera(0)->cameraKind(), 1);
}

TEST_F(ReplayCameraTest, FolderWithoutUsablePicturesDoesNotOpenAndSaysSoOnce) {
    QDir().mkpath(QStringLiteral("empty"));
    QDir().mkpath(QStringLiteral("broken"));
    mmtest::writeFile(QStringLiteral("broken/a.png"), "not really a PNG");
    ReplayFamily::setSources({QStringLiteral("empty"), QStringLiteral("missing"), QStringLiteral("broken")}, 0);
    for (const CameraInfo& info : ReplayFamily().enumerate()) {
        ReplayCamera cam(info, nullptr, &cache);
        // Three failing opens per folder, as supervision would retry them. Each cause is still
        // reported only once, not once per attempt.
        for (int attempt = 0; attempt < 3; ++attempt) {  // the supervision tries again every second
            EXPECT_FALSE(cam.open()) << info.addressText().toStdString();
            EXPECT_FALSE(cam.isConnected());
        }
    }
    // The empty and the missing folder share the "pictures in" text, so the count is 2. The broken
    // folder's own message is counted separately.
    EXPECT_EQ(messagesAbout(QStringLiteral("pictures in")), 2) << "empty and missing, once each";
    EXPECT_EQ(messagesAbout(QStringLiteral("no usable picture in")), 1);
}

TEST_F(ReplayCameraTest, OtherSizesAreScaledMirrorsApplyAndColourModeGivesFourBytes) {
    QImage left(16, 8, QImage::Format_Grayscale8);
    left.fill(QColor(50, 50, 50));
    // The bright column at x = 0 shows up in the first byte, and after horizontal mirroring it
    // moves to x = 15.
    for (int y = 0; y < 8; ++y) left.setPixel(0, y, qRgb(200, 200, 200));
    QDir().mkpath(QStringLiteral("a"));
    ASSERT_TRUE(left.save(QStringLiteral("a/1.png")));
    picture(QStringLiteral("a/2.png"), 80, 32, 32);
    ReplayCamera cam = camera(QStringLiteral("a"));
    cam.setColorMode(true);
    ASSERT_TRUE(cam.open());
    // The frame size follows the first picture, 16 x 8, with 4 bytes per pixel in colour mode: 512
    // bytes. The 32 x 32 picture is scaled to fit it.
    EXPECT_EQ(cam.frameByteLength(), 16u * 8u * 4u);
    EXPECT_EQ(firstByteAfterStep(cam), 200);
    EXPECT_EQ(firstByteAfterStep(cam), 80);

    cam.setMirror(true, false);
    // This step returns to 1.png, now mirrored: the first pixel is the dark 50.
    EXPECT_EQ(firstByteAfterStep(cam), 50) << "the bright column moved to the right";
    std::vector<uint8_t> dest(cam.frameByteLength());
    cam.stepFrame();
    cam.stepFrame();
    ASSERT_TRUE(cam.fetchImage(dest.data()));
    // Two more steps pass 2.png and land on 1.png again. Pixel 15 starts at byte 15 x 4 = 60 and
    // holds the bright 200.
    EXPECT_EQ(dest[15 * 4], 200);
    // Decoded for both mirror settings, the scaled picture is noted once.
    EXPECT_EQ(messagesAbout(QStringLiteral("2.png is 32 x 32; scaled to 16 x 8"), g_notes), 1);
}

TEST_F(ReplayCameraTest, StreamingCameraWhoseFolderVanishesIsFoundLostAndComesBack) {
    for (int i = 0; i < 3; ++i) picture(QStringLiteral("live/%1.png").arg(i), 40 * i);
    // The second argument is 200 here, and frames then arrive without stepFrame, unlike the tests
    // that pass 0.
    ReplayFamily::setSources({QStringLiteral("live")}, 200);
    ReplayCamera cam(ReplayFamily().enumerate().at(0), nullptr, &cache);
    ASSERT_TRUE(cam.open());
    ASSERT_TRUE(cam.startGrab());
    CameraSupervision sup(&cam, 0);
    QStringList records;
    int applied = 0;
    sup.record = [&](const QString& s) { records.append(s); };
    sup.applySettings = [&] { ++applied; };
    // Supervision is told the camera is grabbing, so after the loss it reopens the camera and
    // applies the settings.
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
    sup.tick();
    // Further ticks while the folder is gone add no record. The loss warning and the failing
    // reopen are each logged only once.
    sup.tick();
    EXPECT_EQ(messagesAbout(QStringLiteral("camera lost")), 1);
    EXPECT_EQ(messagesAbout(QStringLiteral("pictures in")), 1) << "the failing reopen is reported once";

    // Back again: the next tick reopens it and applies the settings.
    for (int i = 0; i < 3; ++i) picture(QStringLiteral("live/%1.png").arg(i), 40 * i);
    // With the pictures back, a single tick reopens the camera and calls applySettings exactly
    // once.
    sup.tick();
    EXPECT_TRUE(sup.connected());
    EXPECT_EQ(applied, 1);
    cam.stopGrab();
}
