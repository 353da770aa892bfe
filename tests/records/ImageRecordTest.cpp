// OK/NG picture records: the slot table, the filing pass (folders, names, counting, pruning,
// pauses), the thread's clean stop, and the raw-image writer.

#include "records/ImageRecordTable.h"
#include "records/RawImageWriter.h"
#include "records/SaveFialImageThread.h"
#include "support/TestWorkdir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace mm;

namespace {

// Both cameras' slots take pictures of exactly this size.
constexpr int kW = 64;
constexpr int kH = 48;

// Returns a solid-coloured 32-bit picture of the camera size.
QImage picture(QRgb colour) {
    QImage img(kW, kH, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// Returns only .jpg file names, sorted by name, so list comparisons are stable and other files are
// ignored.
QStringList jpgs(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
}

// Fixture with a table for two cameras of kW by kH. It creates NG and OK folders for every camera
// 0 to 1 and detection 0 to 7, keeps five pictures per folder and sets all pauses to zero, so
// filing passes never wait.
class ImageRecordTest : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        table.allocate({QSize(kW, kH), QSize(kW, kH)});
        for (int c = 0; c < 2; ++c)
            for (int d = 0; d < 8; ++d)
                for (bool ng : {true, false}) QDir().mkpath(ImageRecordTable::recordDir(c, d, ng));
        options.ngKeep = 5;
        options.okKeep = 5;
        options.recheckPauseMs = 0;
        options.filePauseMs = 0;
        options.passPauseMs = 0;
        // Each picture is filed one second after the one before.
        options.now = [this] { return QDateTime(QDate(2024, 5, 1), QTime(14, 3, 0)).addSecs(clockTicks++); };
    }
    QString ng(int c = 0, int d = 0) const { return ImageRecordTable::recordDir(c, d, true); }
    QString ok(int c = 0, int d = 0) const { return ImageRecordTable::recordDir(c, d, false); }

    QMutex lock;
    // The table keeps a pointer to lock, so lock must be declared first to be built before the
    // table.
    ImageRecordTable table{&lock};
    SaveFialImageThread::Options options;
    int clockTicks = 0;
};

}  // namespace

TEST_F(ImageRecordTest, SlotsTakeOnlyPicturesOfTheCameraSizeAndTheFirstFailingRegionWins) {
    EXPECT_TRUE(table.fillSlot(0, 0, ImageRecordTable::NgSlot, picture(qRgb(200, 10, 10))));
    // A width one pixel off, camera 2 and detection 8 are all refused. The picture stored first
    // stays in the slot.
    EXPECT_FALSE(table.fillSlot(0, 0, ImageRecordTable::NgSlot, QImage(kW + 1, kH, QImage::Format_RGB32)));
    EXPECT_FALSE(table.fillSlot(2, 0, ImageRecordTable::NgSlot, picture(0)));
    EXPECT_FALSE(table.fillSlot(0, 8, ImageRecordTable::NgSlot, picture(0)));
    EXPECT_EQ(table.readSlot(0, 0, ImageRecordTable::NgSlot).pixel(5, 5), qRgb(200, 10, 10));

    // A grey picture is taken as 32-bit RGB.
    QImage grey(kW, kH, QImage::Format_Grayscale8);
    grey.fill(QColor(90, 90, 90));
    // A grey picture is accepted and read back as 32-bit RGB with equal channels.
    EXPECT_TRUE(table.fillSlot(1, 3, ImageRecordTable::OkSlot, grey));
    EXPECT_EQ(table.readSlot(1, 3, ImageRecordTable::OkSlot).pixel(0, 0), qRgb(90, 90, 90));

    table.noteFailingRegion(0, 0, 3);
    // Only the first region noted is kept, so 1 does not replace 3.
    table.noteFailingRegion(0, 0, 1);
    // firstNgRegion is read under the table's lock.
    QMutexLocker locker(&lock);
    EXPECT_EQ(table.firstNgRegion(0, 0), 3);
}

// OK pictures are named by date and time. NG names start with the failing region and an
// underscore. A re-check adds a second NG file one clock tick later, and both count as NG.
TEST_F(ImageRecordTest, RequestsFileIntoTheRightFolderWithNameAndCount) {
    struct Case {
        const char* name;
        ImageRecordTable::Request request;
        int region;
        QStringList ngFiles, okFiles;
        uint32_t total, ngCount;
    };
    const std::vector<Case> cases = {
        {"OK only", ImageRecordTable::OkOnly, 0, {}, {"2024-05-01_14.03.00.jpg"}, 1, 0},
        {"NG with region 3", ImageRecordTable::NgOnly, 3, {"3_2024-05-01_14.03.00.jpg"}, {}, 1, 1},
        {"NG and its re-check", ImageRecordTable::NgWithRecheck, 2,
         {"2_2024-05-01_14.03.00.jpg", "2_2024-05-01_14.03.01.jpg"}, {}, 2, 2},
    };
    for (const Case& c : cases) {
        // Folders, clock and counters of camera 0 are reset for each case.
        for (const QString& d : {ng(), ok()})
            for (const QString& f : jpgs(d)) QFile::remove(d + "/" + f);
        clockTicks = 0;
        table.cameraTotal[0] = 0;
        table.cameraNg[0] = 0;
        table.fillSlot(0, 0, ImageRecordTable::NgSlot, picture(qRgb(250, 0, 0)));
        table.fillSlot(0, 0, ImageRecordTable::OkSlot, picture(qRgb(0, 250, 0)));
        if (c.region) table.noteFailingRegion(0, 0, c.region);
        table.request(0, 0, c.request);

        SaveFialImageThread filer(table, options);
        // filePass files every pending picture and returns how many files it wrote.
        EXPECT_EQ(filer.filePass(), c.ngFiles.size() + c.okFiles.size()) << c.name;
        EXPECT_EQ(jpgs(ng()), c.ngFiles) << c.name;
        EXPECT_EQ(jpgs(ok()), c.okFiles) << c.name;
        EXPECT_EQ(table.cameraTotal[0].load(), c.total) << c.name;
        EXPECT_EQ(table.cameraNg[0].load(), c.ngCount) << c.name;
        EXPECT_EQ(table.cameraTotal[1].load(), 0u) << c.name;
        {
            QMutexLocker locker(&lock);
            // After filing, the failing region and both pending flags are cleared.
            EXPECT_EQ(table.firstNgRegion(0, 0), 0) << c.name;
            EXPECT_EQ(table.slot(0, 0, 0).pending, 0) << c.name;
            EXPECT_EQ(table.slot(0, 0, 1).pending, 0) << c.name;
        }
        // Nothing pending: the next pass files nothing.
        EXPECT_EQ(filer.filePass(), 0) << c.name;
    }
}

// A disk that takes no more bytes: the file size limit of this process makes every picture write
// fail part-way, as a full disk does.
class FileSizeLimit {
public:
    // Saves the current limit and ignores SIGXFSZ so that exceeding the limit fails the write with
    // EFBIG instead of ending the process. It then lowers only the soft limit.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Restores the limit before the signal handler, so writes work again once the object goes out
    // of scope.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

TEST_F(ImageRecordTest, AFullDiskIsReportedOncePerEpisodeWithTheSystemsReason) {
    SaveFialImageThread filer(table, options);
    QStringList failures;
    int recoveries = 0;
    filer.writeFailed = [&](const QString& reason) { failures << reason; };
    filer.writeRecovered = [&] { ++recoveries; };
    {
        // 200 bytes is too small for any picture, so each of the three passes files nothing.
        const FileSizeLimit full(200);
        for (int k = 0; k < 3; ++k) {
            table.fillSlot(0, 0, ImageRecordTable::NgSlot, picture(qRgb(250, 0, 0)));
            table.request(0, 0, ImageRecordTable::NgOnly);
            EXPECT_EQ(filer.filePass(), 0);
        }
    }
    // writeFailed is called once for the three failures, with the system's text for EFBIG.
    ASSERT_EQ(failures.size(), 1) << "one report for the episode";
    EXPECT_FALSE(failures[0].contains(QStringLiteral("canceled"))) << failures[0].toStdString();
    EXPECT_EQ(failures[0], QString::fromLocal8Bit(std::strerror(EFBIG)));
    // A failed write leaves no partial .jpg behind.
    EXPECT_TRUE(jpgs(ng()).isEmpty()) << "no half-written picture";
    EXPECT_EQ(recoveries, 0);
    table.fillSlot(0, 0, ImageRecordTable::NgSlot, picture(qRgb(250, 0, 0)));
    table.request(0, 0, ImageRecordTable::NgOnly);
    // Once the limit is lifted, the next pass files one picture and writeRecovered is called once,
    // with no new failure.
    EXPECT_EQ(filer.filePass(), 1);
    EXPECT_EQ(recoveries, 1);
    EXPECT_EQ(failures.size(), 1);
}

// With ngKeep at 1, filing the pair prunes the NG picture and keeps the re-check picture from the
// OK slot.
TEST_F(ImageRecordTest, KeepOneLeavesOnlyTheRecheckPictureOfAPair) {
    options.ngKeep = 1;
    table.fillSlot(0, 1, ImageRecordTable::NgSlot, picture(qRgb(250, 0, 0)));
    table.fillSlot(0, 1, ImageRecordTable::OkSlot, picture(qRgb(0, 0, 250)));
    table.request(0, 1, ImageRecordTable::NgWithRecheck);
    SaveFialImageThread filer(table, options);
    filer.filePass();
    const QStringList files = jpgs(ng(0, 1));
    ASSERT_EQ(files.size(), 1);
    const QImage kept(ng(0, 1) + "/" + files.at(0));
    // Blue identifies the re-check picture; a threshold is used because JPEG alters exact values.
    EXPECT_GT(qBlue(kept.pixel(10, 10)), 200) << "the re-check picture remains";
}

// Four old files get modification times a minute apart. Filing one more with okKeep 4 removes only
// old0, the oldest by time. notes.txt is neither counted nor removed.
TEST_F(ImageRecordTest, PruningLeavesExactlyTheMaximumAndRemovesTheOldest) {
    options.okKeep = 4;
    const QDateTime old(QDate(2024, 1, 1), QTime(8, 0));
    for (int i = 0; i < 4; ++i) {
        const QString path = ok() + QStringLiteral("/old%1.jpg").arg(i);
        ASSERT_TRUE(picture(0).save(path));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The file must be open for setFileTime.
        ASSERT_TRUE(f.setFileTime(old.addSecs(60 * i), QFileDevice::FileModificationTime));
    }
    mmtest::writeFile(ok() + "/notes.txt", "left alone");
    table.fillSlot(0, 0, ImageRecordTable::OkSlot, picture(qRgb(1, 2, 3)));
    table.request(0, 0, ImageRecordTable::OkOnly);
    SaveFialImageThread filer(table, options);
    filer.filePass();
    EXPECT_EQ(jpgs(ok()), QStringList({"2024-05-01_14.03.00.jpg", "old1.jpg", "old2.jpg", "old3.jpg"}));
    EXPECT_TRUE(QFile::exists(ok() + "/notes.txt"));
}

// With two detections in use, detection 2 is skipped and its request stays pending.
TEST_F(ImageRecordTest, DetectionsBeyondThoseInUseAreNeverScanned) {
    options.detections = 2;
    table.fillSlot(1, 2, ImageRecordTable::OkSlot, picture(0));
    table.request(1, 2, ImageRecordTable::OkOnly);
    SaveFialImageThread filer(table, options);
    EXPECT_EQ(filer.filePass(), 0);
    EXPECT_TRUE(jpgs(ok(1, 2)).isEmpty());
    QMutexLocker locker(&lock);
    EXPECT_EQ(table.slot(1, 2, ImageRecordTable::OkSlot).pending, 1);
}

// A second picture in the same second gets a _2 suffix instead of overwriting the first.
TEST_F(ImageRecordTest, PicturesFiledInTheSameSecondKeepBothFiles) {
    options.now = [] { return QDateTime(QDate(2024, 5, 1), QTime(14, 3, 59)); };
    SaveFialImageThread filer(table, options);
    for (int i = 0; i < 2; ++i) {
        table.fillSlot(0, 0, ImageRecordTable::OkSlot, picture(0));
        table.request(0, 0, ImageRecordTable::OkOnly);
        filer.filePass();
    }
    EXPECT_EQ(jpgs(ok()), QStringList({"2024-05-01_14.03.59.jpg", "2024-05-01_14.03.59_2.jpg"}));
}

namespace {
// The counter is atomic in case the handler is called from the filing thread.
std::atomic<int> g_unwritableMessages{0};
void countUnwritable(QtMsgType, const QMessageLogContext&, const QString& msg) {
    if (msg.contains(QLatin1String("cannot write pictures into"))) ++g_unwritableMessages;
}
}  // namespace

// Camera index 1 files below the camera2 folder, as its counters show, so that camera's NG writes
// fail.
TEST_F(ImageRecordTest, UnwritableFolderIsLoggedOnceAndTheCountersStayRight) {
    // camera2 is a file, so nothing can be written below it.
    QDir(QStringLiteral("alarmimage/camera2")).removeRecursively();
    mmtest::writeFile(QStringLiteral("alarmimage/camera2"), "not a folder");
    g_unwritableMessages = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countUnwritable);
    SaveFialImageThread filer(table, options);
    for (int i = 0; i < 3; ++i) {
        table.fillSlot(1, 0, ImageRecordTable::NgSlot, picture(0));
        table.request(1, 0, ImageRecordTable::NgOnly);
        table.fillSlot(0, 0, ImageRecordTable::OkSlot, picture(0));
        table.request(0, 0, ImageRecordTable::OkOnly);
        // Each pass files only the camera 0 OK picture. The failed camera 1 picture is still
        // counted in the total and NG counters.
        EXPECT_EQ(filer.filePass(), 1);
    }
    qInstallMessageHandler(previous);
    // The unwritable folder is logged once over three passes.
    EXPECT_EQ(g_unwritableMessages.load(), 1);
    EXPECT_EQ(table.cameraTotal[1].load(), 3u);
    EXPECT_EQ(table.cameraNg[1].load(), 3u);
    EXPECT_EQ(jpgs(ok()).size(), 3);
}

TEST_F(ImageRecordTest, ThreadFilesReleasedPicturesAndStopsBetweenFiles) {
    options.filePauseMs = 200;
    options.passPauseMs = 100;
    options.recheckPauseMs = 60000;  // a stop must not wait for this
    options.now = [] { return QDateTime::currentDateTime(); };
    SaveFialImageThread filer(table, options);
    filer.start();
    table.fillSlot(0, 0, ImageRecordTable::NgSlot, picture(qRgb(250, 0, 0)));
    table.fillSlot(0, 0, ImageRecordTable::OkSlot, picture(qRgb(0, 250, 0)));
    table.request(0, 0, ImageRecordTable::NgWithRecheck);

    QElapsedTimer t;
    t.start();
    while (jpgs(ng()).isEmpty() && t.elapsed() < 10000) QThread::msleep(5);
    ASSERT_EQ(jpgs(ng()).size(), 1) << "the NG picture is filed; the re-check waits behind the long pause";
    // stop returns with the thread finished, without waiting out the 60-second re-check pause.
    filer.stop();
    EXPECT_TRUE(filer.isFinished());
    // Only complete pictures are there: every file in the folder is a readable JPEG.
    const QStringList all = QDir(ng()).entryList(QDir::Files);
    // Only .jpg files are present, so no temporary or partial file remains after the stop.
    ASSERT_EQ(all, jpgs(ng()));
    for (const QString& f : all) EXPECT_FALSE(QImage(ng() + "/" + f).isNull()) << f.toStdString();
}

TEST_F(ImageRecordTest, RawImagesAreWrittenAsBmpGreyOrColour) {
    const QDateTime when(QDate(2024, 5, 1), QTime(14, 3, 59, 123));
    // The path uses camera and detection digits and a millisecond time stamp. Camera 0 and
    // detection 9 give an empty name.
    EXPECT_EQ(RawImageWriter::fileName(1, 2, when), QStringLiteral("./originalimage/cammer12/template20240501-140359-123.bmp"));
    EXPECT_TRUE(RawImageWriter::fileName(0, 2, when).isEmpty());
    EXPECT_TRUE(RawImageWriter::fileName(1, 9, when).isEmpty());

    std::vector<uint8_t> grey(size_t(kW) * kH);
    // Values modulo 251 make neighbouring pixels and rows differ.
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i % 251);
    const QString g = RawImageWriter::save(1, 1, grey.data(), kW, kH, false, when);
    ASSERT_FALSE(g.isEmpty());
    const QImage gi(g);
    EXPECT_EQ(gi.format(), QImage::Format_Indexed8);
    // Pixel (3, 1) comes from buffer index kW + 3, so rows are packed without padding.
    EXPECT_EQ(qGray(gi.pixel(3, 1)), grey[size_t(kW) + 3]);

    // Colour input has four bytes per pixel, in blue, green, red order.
    std::vector<uint8_t> colour(size_t(kW) * kH * 4, 0);
    for (size_t p = 0; p < size_t(kW) * kH; ++p) {
        colour[4 * p] = 10;       // blue
        colour[4 * p + 1] = 20;   // green
        colour[4 * p + 2] = 30;   // red
    }
    const QString c = RawImageWriter::save(2, 1, colour.data(), kW, kH, true, when);
    ASSERT_FALSE(c.isEmpty());
    EXPECT_EQ(QImage(c).pixel(7, 7), qRgb(30, 20, 10));
    // No pixel data gives an empty path instead of a file.
    EXPECT_TRUE(RawImageWriter::save(1, 1, nullptr, kW, kH, false, when).isEmpty());
}
