// The offline judging tool on a real work folder: PARAM.db with regions, template and image files.

#include "inspection/BmpIO.h"
#include "inspection/TemplateLibrary.h"
#include "params/DetectParams.h"
#include "params/FactoryDefaults.h"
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
#include <opencv2/imgproc.hpp>

namespace {

constexpr int W = 200;
constexpr int H = 150;

class JudgeImageTest : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(mm::createParamDb(workdir.file("PARAM.db")));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "judgeSetup");
            db.setDatabaseName(workdir.file("PARAM.db"));
            ASSERT_TRUE(db.open());
            mm::DetectParams params(1);  // camera 2
            // detection 2 (index 1): a spot region that wants a dark blob of 80..500, and a
            // defect region with the factory filter size 3 and alarm area 100.
            params.appendRegion(1, new mm::ClustomRect(QRect(10, 10, 80, 60)), 12800, 80, 500, 1);
            params.appendRegion(1, new mm::ClustomRect(QRect(100, 20, 90, 110)), 3, 25, 100, 0);
            params.appendRegion(1, new mm::ClustomRect(QRect(10, 90, 30, 30)), 0, 0, 0, 2);
            ASSERT_TRUE(params.save("judgeSetup"));
            db.close();
        }
        QSqlDatabase::removeDatabase("judgeSetup");

        cv::Mat t(H, W, CV_8UC1, cv::Scalar(160));
        cv::rectangle(t, cv::Rect(20, 20, 21, 16), cv::Scalar(10), -1);  // the dark feature
        mm::TemplateLibrary library(1, W, H, 2, 10, false, workdir.path());
        ASSERT_TRUE(library.resample(1, t));
        templ = t;
    }

    QString writeImage(const cv::Mat& m, const QString& name) {
        const QImage image = mm::imageFromBytes(m.data, m.cols, m.rows, 1);
        const QString path = workdir.file(name);
        EXPECT_TRUE(mm::writeBmpAtomic(image, path));
        return path;
    }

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

    cv::Mat templ;
};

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
    EXPECT_EQ(regions[1].toObject().value("value").toInt(), 0);
    EXPECT_FALSE(regions[2].toObject().value("judged").toBool());
}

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
    EXPECT_EQ(defect.value("alarmRects").toArray()[0].toArray(), (QJsonArray{120, 40, 135, 55}));
}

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
        if (c.verdict.isEmpty()) continue;
        const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
        EXPECT_EQ(doc.object().value("verdict").toString(), c.verdict);
    }
}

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

}  // namespace
