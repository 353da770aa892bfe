// The offline judging tool on a real work folder: PARAM.db with regions, template and image files.

#include "InspectionDrawing.h"
#include "inspection/BmpIO.h"
#include "inspection/TemplateLibrary.h"
#include "params/DetectParams.h"
#include "params/FactoryDefaults.h"
#include "params/SystemParamStore.h"
#include "regions/ClustomRect.h"
#include "support/TestWorkdir.h"
#include "tools/judge-image/JudgeImage.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QDirIterator>
#include <QJsonDocument>
#include <QProcess>
#include <QJsonArray>
#include <QSqlDatabase>
#include <gtest/gtest.h>
#include <functional>
#include <opencv2/imgproc.hpp>

namespace {

struct QProcessResult {
    int exitCode;
    QByteArray out;
    QByteArray err;
};

constexpr int W = 200;
constexpr int H = 150;

class JudgeImageTest : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        // PARAM.db must exist before the connection below opens it; createParamDb builds it inside
        // the work folder.
        ASSERT_TRUE(mm::createParamDb(workdir.file("PARAM.db")));
        {
            // A named connection keeps this setup off the default connection; the inner block ends
            // so every QSqlDatabase copy is gone before removeDatabase, which Qt expects before a
            // connection is dropped.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "judgeSetup");
            db.setDatabaseName(workdir.file("PARAM.db"));
            ASSERT_TRUE(db.open());
            mm::DetectParams params(1);  // camera 2
            // detection 2 (index 1): a spot region that wants a dark blob of 80..500, and a
            // defect region with the factory filter size 3 and alarm area 100.
            params.appendRegion(1, new mm::ClustomRect(QRect(10, 10, 80, 60)), 12800, 80, 500, 1);
            // In the tests this region reports the area of a departure from the template, and a
            // bright 15 x 15 stain giving 14 x 14 - 2 = 194 exceeds its alarm area 100 and fails
            // it.
            params.appendRegion(1, new mm::ClustomRect(QRect(100, 20, 90, 110)), 3, 25, 100, 0);
            // The tests expect this third region to be listed in the report but with judged false.
            params.appendRegion(1, new mm::ClustomRect(QRect(10, 90, 30, 30)), 0, 0, 0, 2);
            ASSERT_TRUE(params.save("judgeSetup"));
            db.close();
        }
        QSqlDatabase::removeDatabase("judgeSetup");

        // The template is a gray ground of 160 with a 21 x 16 rectangle of 10 at (20, 20); the
        // first test expects the spot region to measure 300 - 2 on it, inside the wanted 80..500.
        cv::Mat t(H, W, CV_8UC1, cv::Scalar(160));
        cv::rectangle(t, cv::Rect(20, 20, 21, 16), cv::Scalar(10), -1);  // the dark feature
        // resample stores t as a template of camera index 1 in the work folder, so judgeImage
        // later finds exactly one template, as the first test expects.
        mm::TemplateLibrary library(1, W, H, 2, 10, false, workdir.path());
        ASSERT_TRUE(library.resample(1, t));
        // Kept so a test can write the exact template as a live picture or build faulty pictures
        // from a clone of it.
        templ = t;
    }

    // Turns the single-channel bytes of m into a QImage and writes it as a BMP under name in the
    // work folder; a failed write fails the test, but the path is still returned.
    QString writeImage(const cv::Mat& m, const QString& name) {
        const QImage image = mm::imageFromBytes(m.data, m.cols, m.rows, 1);
        const QString path = workdir.file(name);
        EXPECT_TRUE(mm::writeBmpAtomic(image, path));
        return path;
    }

    // SHA-1 over each file path and its content below the work folder, sorted first so listing
    // order cannot change the digest; equal digests before and after a call show no file was
    // added, removed, renamed or altered.
    QByteArray folderDigest() {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        QDirIterator it(workdir.path(), QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext()) files << it.next();
        files.sort();
        for (const QString& f : files) {
            hash.addData(f.toUtf8());
            hash.addData(mmtest::readFile(f));
        }
        return hash.result();
    }

    // Writes the factory settings with the given changes into sysparam of PARAM.db.
    void setSettings(const std::function<void(mm::SystemParams&)>& change) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "judgeSettings");
            db.setDatabaseName(workdir.file("PARAM.db"));
            ASSERT_TRUE(db.open());
            // Each call starts from the factory values, so a change made by an earlier call is not
            // kept unless it is made again.
            mm::SystemParams params = mm::factorySystemParams();
            change(params);
            ASSERT_TRUE(mm::SystemParamStore("judgeSettings", "judgeSettings").save(params));
            db.close();
        }
        QSqlDatabase::removeDatabase("judgeSettings");
    }

    // Starts the built program found under MM_BUILD_DIR and waits up to 30 seconds; a timeout
    // fails the test with the arguments shown, and whatever exit code and output are there are
    // still returned.
    QProcessResult run(const QStringList& args) {
        const QString program =
            qEnvironmentVariable("MM_BUILD_DIR") + "/tools/judge-image/judge-image";
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(30000)) << args.join(' ').toStdString();
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // The template picture from SetUp, reused as the good live picture and as the base of faulty
    // ones.
    cv::Mat templ;
};

// The request is work folder, image, camera 2 and detection 2, the same pair the program takes as
// --camera and --detection; the digest check proves judging writes nothing into the work folder.
TEST_F(JudgeImageTest, GoodImageIsOkAndTheFolderIsOnlyRead) {
    const QString path = writeImage(templ, "live.bmp");
    const QByteArray before = folderDigest();
    const QJsonObject out = mm::judgeImage({workdir.path(), path, 2, 2});
    EXPECT_EQ(folderDigest(), before);
    ASSERT_FALSE(out.contains("error")) << out.value("error").toString().toStdString();
    EXPECT_EQ(out.value("verdict").toString(), "OK");
    EXPECT_EQ(out.value("templates").toInt(), 1);
    const QJsonArray regions = out.value("regions").toArray();
    ASSERT_EQ(regions.size(), 3);
    EXPECT_EQ(regions[0].toObject().value("value").toInt(), 300 - 2);  // corners cut by the opening
    EXPECT_TRUE(regions[0].toObject().value("ok").toBool());
    // The live picture equals the template, so the defect region finds no difference at all.
    EXPECT_EQ(regions[1].toObject().value("value").toInt(), 0);
    EXPECT_FALSE(regions[2].toObject().value("judged").toBool());
}

// Removing the dark feature leaves the spot region nothing to measure (0, below its minimum 80),
// and the white stain lies inside the defect region; either fault makes the verdict NG.
TEST_F(JudgeImageTest, FaultsAreReportedWithTheirRectangles) {
    cv::Mat live = templ.clone();
    live(cv::Rect(20, 20, 21, 16)).setTo(160);               // the feature is missing
    live(cv::Rect(120, 40, 15, 15)).setTo(255);              // a bright stain: area 14 x 14 - 2
    const QJsonObject out = mm::judgeImage({workdir.path(), writeImage(live, "ng.bmp"), 2, 2});
    EXPECT_EQ(out.value("verdict").toString(), "NG");
    const QJsonArray regions = out.value("regions").toArray();
    ASSERT_EQ(regions.size(), 3);
    EXPECT_EQ(regions[0].toObject().value("value").toInt(), 0);
    EXPECT_FALSE(regions[0].toObject().value("ok").toBool());
    const QJsonObject defect = regions[1].toObject();
    EXPECT_EQ(defect.value("value").toInt(), 14 * 14 - 2);
    EXPECT_FALSE(defect.value("ok").toBool());
    // Rectangles come as [left, top, right, bottom]: the stain at (120, 40) with size 15 gives
    // right 135 and bottom 55, one past its last pixel.
    EXPECT_EQ(defect.value("alarmRects").toArray()[0].toArray(), (QJsonArray{120, 40, 135, 55}));
}

// Each case holds the arguments, the expected exit code (0 for OK, 1 for NG, 2 for an error, as
// the cases show) and the verdict expected in the printed JSON.
TEST_F(JudgeImageTest, CommandLineProgram) {
    const QString program = qEnvironmentVariable("MM_BUILD_DIR") + "/tools/judge-image/judge-image";
    ASSERT_TRUE(QFileInfo::exists(program)) << program.toStdString();
    cv::Mat live = templ.clone();
    live(cv::Rect(120, 40, 15, 15)).setTo(255);
    const QString image = writeImage(live, "ng.bmp");
    struct Case {
        QStringList args;
        int exitCode;
        QString verdict;
    } cases[] = {
        {{"--workdir", workdir.path(), "--camera", "2", "--detection", "2", image}, 1, "NG"},
        {{"--workdir", workdir.path(), "--camera", "2", "--detection", "2", "--compact",
          writeImage(templ, "ok.bmp")}, 0, "OK"},
        {{"--workdir", workdir.file("none"), image}, 2, ""},
        {{"--workdir", workdir.path(), "--camera", "two", image}, 2, ""},
    };
    for (const Case& c : cases) {
        QProcess p;
        p.start(program, c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
        // Error runs print no verdict, so only their exit code is checked.
        if (c.verdict.isEmpty()) continue;
        // The --compact output must still parse as JSON carrying the same verdict.
        const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
        EXPECT_EQ(doc.object().value("verdict").toString(), c.verdict);
    }
}

// Every request below must return an "error" key instead of a verdict: a missing work folder, a
// missing image, a file too short to be a picture, camera 0, and detection 9, which the setup
// never created.
TEST_F(JudgeImageTest, UnusableInputGivesAnError) {
    const QString good = writeImage(templ, "live.bmp");
    const QString small = writeImage(cv::Mat(10, 10, CV_8UC1, cv::Scalar(0)), "small.bmp");
    mmtest::writeFile(workdir.file("broken.bmp"), QByteArray("BM\x10\0\0\0", 6));
    const mm::JudgeRequest cases[] = {
        {workdir.file("missing"), good, 2, 2},
        {workdir.path(), workdir.file("none.bmp"), 2, 2},
        {workdir.path(), workdir.file("broken.bmp"), 2, 2},
        {workdir.path(), good, 0, 2},
        {workdir.path(), good, 2, 9},
    };
    for (const mm::JudgeRequest& r : cases)
        EXPECT_TRUE(mm::judgeImage(r).contains("error")) << r.imagePath.toStdString();
    // An image of another size than the templates: every template is refused and the
    // synthetic first template takes their place; the tool still answers.
    const QJsonObject out = mm::judgeImage({workdir.path(), small, 2, 2});
    EXPECT_FALSE(out.contains("error"));
}

// A PNG whose header claims width x height pixels, with an empty data chunk.
QByteArray pngHeader(quint32 width, quint32 height) {
    // Big-endian 32-bit encoding, the byte order PNG uses for chunk lengths and image sizes.
    const auto be32 = [](quint32 v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    // Builds one PNG chunk: the data length, the type, the data, then the CRC-32 of type and data
    // together.
    const auto chunk = [&be32](const QByteArray& type, const QByteArray& data) {
        const QByteArray body = type + data;
        // Bitwise CRC-32 with the reflected polynomial; 0u - (crc & 1u) is all ones when the low
        // bit is set and zero otherwise, so the polynomial is XORed in only on those steps.
        quint32 crc = 0xffffffffu;
        for (const char c : body) {
            crc ^= quint8(c);
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        // The final CRC is the inverted register value, as the CRC-32 standard defines it.
        return be32(quint32(data.size())) + body + be32(~crc);
    };
    const QByteArray header = be32(width) + be32(height) + QByteArray("\x08\x00\x00\x00\x00", 5);
    // The header therefore reads as a valid picture of the claimed size while no pixel data
    // exists, which lets the size check be exercised without decoding.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", {}) +
           chunk("IEND", {});
}

// Each refusal must show up twice: its reason inside the error text of judgeImage, and on standard
// error of the program, which then exits with 2.
TEST_F(JudgeImageTest, PicturesTheTemplatesWouldRefuseAreRefused) {
    // A 24-bit BMP of the right size for a gray camera: templates of that depth are not used,
    // and neither is such a picture.
    QImage colour(W, H, QImage::Format_RGB888);
    colour.fill(Qt::gray);
    const QString bmp24 = workdir.file("colour.bmp");
    ASSERT_TRUE(colour.save(bmp24, "BMP"));
    // A tiny file whose header claims 20000 x 20000 pixels is refused before anything is decoded.
    const QString huge = workdir.file("huge.png");
    mmtest::writeFile(huge, pngHeader(20000, 20000));
    struct Case {
        QString path;
        QString reason;
    } cases[] = {{bmp24, "not an 8-bit"}, {huge, "20000 x 20000"}};
    for (const Case& c : cases) {
        const QJsonObject out = mm::judgeImage({workdir.path(), c.path, 2, 2});
        ASSERT_TRUE(out.contains("error")) << c.path.toStdString();
        EXPECT_TRUE(out.value("error").toString().contains(c.reason))
            << out.value("error").toString().toStdString();
        const QProcessResult r = run({"--workdir", workdir.path(), "--camera", "2", "--detection", "2", c.path});
        EXPECT_EQ(r.exitCode, 2) << c.path.toStdString();
        EXPECT_TRUE(r.err.contains(c.reason.toUtf8())) << r.err.toStdString();
    }
    // The same picture in 8 bits is judged.
    EXPECT_FALSE(mm::judgeImage({workdir.path(), writeImage(templ, "gray.bmp"), 2, 2}).contains("error"));
}

// Camera 1 is a 320 x 240 camera watching an empty mold (detection 1), judged by four defect
// regions 10 pixels inside the image.
class JudgeCorrectionTest : public JudgeImageTest {
protected:
    // Camera 1 images are 320 x 240.
    static constexpr int kW = 320;
    static constexpr int kH = 240;
    // Extra border of the textured scene on every side, so views shifted by a few pixels still
    // have picture everywhere.
    static constexpr int kMargin = 60;
    void SetUp() override {
        JudgeImageTest::SetUp();
        scene = mmtest::texturedScene(kW + 2 * kMargin, kH + 2 * kMargin, 77, 160);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "judgeMold");
            db.setDatabaseName(workdir.file("PARAM.db"));
            ASSERT_TRUE(db.open());
            mm::DetectParams params(0);
            // Four defect regions with filter 3 and alarm area 100 that together cover almost the
            // whole image, so an uncorrected shift of the texture shows up as faults.
            for (const QRect r : {QRect(10, 10, 140, 100), QRect(170, 10, 140, 100),
                                  QRect(10, 125, 140, 105), QRect(170, 125, 140, 105)})
                params.appendRegion(0, new mm::ClustomRect(r), 3, 25, 100, 0);
            ASSERT_TRUE(params.save("judgeMold"));
            db.close();
        }
        QSqlDatabase::removeDatabase("judgeMold");
        mm::TemplateLibrary library(0, kW, kH, 1, 10, false, workdir.path());
        // The template is the unshifted view of the scene (offsets 0, 0).
        ASSERT_TRUE(library.resample(0, mmtest::view(scene, kMargin, 0, 0, kW, kH)));
    }
    // A bright disc of radius 12 at (240, 170), spanning 228..252 by 158..182, lies wholly inside
    // the fourth region (170..309 by 125..229), so a picture with it must stay NG after
    // correction.
    static cv::Mat withPartLeft(cv::Mat image) {
        cv::circle(image, cv::Point(240, 170), 12, cv::Scalar(250), -1);
        return image;
    }
    cv::Mat scene;
};

TEST_F(JudgeCorrectionTest, AMovedCameraIsCorrectedAndTheCorrectionPrinted) {
    // The camera moved: the mold appears 3 pixels left and 2 down.
    const cv::Mat moved = mmtest::view(scene, kMargin, 3, -2, kW, kH);
    const QString path = writeImage(moved, "moved.bmp");
    const QString partLeft = writeImage(withPartLeft(moved.clone()), "left.bmp");

    QJsonObject out = mm::judgeImage({workdir.path(), path, 1, 1});
    EXPECT_EQ(out.value("verdict").toString(), "NG");
    // Before any settings are written, the report shows motion correction off and the shifted
    // texture fails.
    EXPECT_FALSE(out.value("correction").toObject().value("motionCorrection").toObject().value("on").toBool());

    // After motionCorrect is stored as 0, the next judgement finds and applies the shift.
    setSettings([](mm::SystemParams& p) { p.motionCorrect = 0; });
    out = mm::judgeImage({workdir.path(), path, 1, 1});
    EXPECT_EQ(out.value("verdict").toString(), "OK");
    const QJsonObject motion = out.value("correction").toObject().value("motionCorrection").toObject();
    EXPECT_TRUE(motion.value("found").toBool());
    EXPECT_TRUE(motion.value("applied").toBool());
    EXPECT_EQ(motion.value("offset").toArray(), (QJsonArray{3, -2}));
    EXPECT_EQ(motion.value("angle").toDouble(), 0.0);
    EXPECT_GT(motion.value("score").toDouble(), 0.5);
    // The search target is the middle half of the image, a quarter of each side in: [80, 60, 240,
    // 180].
    EXPECT_EQ(motion.value("targetRect").toArray(), (QJsonArray{kW / 4, kH / 4, 3 * kW / 4, 3 * kH / 4}));
    // The correction must not hide a real fault.
    EXPECT_EQ(mm::judgeImage({workdir.path(), partLeft, 1, 1}).value("verdict").toString(), "NG");

    // The program: OK and NG through the exit code, the correction in the JSON.
    const QProcessResult ok = run({"--workdir", workdir.path(), "--compact", path});
    EXPECT_EQ(ok.exitCode, 0);
    const QJsonObject printed = QJsonDocument::fromJson(ok.out).object();
    EXPECT_EQ(printed.value("correction").toObject().value("motionCorrection").toObject().value("offset").toArray(),
              (QJsonArray{3, -2}));
    EXPECT_EQ(run({"--workdir", workdir.path(), partLeft}).exitCode, 1);
}

// The scene is turned by 1.0 and fails uncorrected; with angleCorrect stored as 1, feature
// matching yields at least four point pairs and a 3 x 3 homography that undoes the turn.
TEST_F(JudgeCorrectionTest, ATurnedCameraIsCorrectedByFeaturesWithTheHomographyPrinted) {
    const cv::Mat turned = mmtest::turnedView(scene, kMargin, 1.0, kW, kH);
    const QString path = writeImage(turned, "turned.bmp");
    EXPECT_EQ(mm::judgeImage({workdir.path(), path, 1, 1}).value("verdict").toString(), "NG");
    setSettings([](mm::SystemParams& p) { p.angleCorrect = 1; });
    const QJsonObject out = mm::judgeImage({workdir.path(), path, 1, 1});
    EXPECT_EQ(out.value("verdict").toString(), "OK");
    const QJsonObject features = out.value("correction").toObject().value("angleCorrection").toObject();
    EXPECT_TRUE(features.value("applied").toBool()) << features.value("note").toString().toStdString();
    EXPECT_GE(features.value("pointPairs").toInt(), 4);
    const QJsonArray h = features.value("homography").toArray();
    ASSERT_EQ(h.size(), 3);
    // Close to a turn by one degree: cos 1 on the diagonal, sin 1 beside it.
    const double scale = h[2].toArray()[2].toDouble();
    EXPECT_NEAR(h[0].toArray()[0].toDouble() / scale, std::cos(CV_PI / 180.0), 0.01);
    // The absolute value makes the check independent of the sign the turn direction gives.
    EXPECT_NEAR(std::abs(h[0].toArray()[1].toDouble() / scale), std::sin(CV_PI / 180.0), 0.01);
    const QString partLeft = writeImage(withPartLeft(turned.clone()), "left.bmp");
    EXPECT_EQ(mm::judgeImage({workdir.path(), partLeft, 1, 1}).value("verdict").toString(), "NG");
}

}  // namespace
