// The demo run's preparation: what the demo cameras see, judged on the regions and templates
// the setup writes, and a work folder with a setup of its own left untouched.

#include "core/CameraStation.h"
#include "core/WorkFolder.h"
#include "params/Databases.h"
#include "params/DetectParams.h"
#include "params/SystemParamStore.h"
#include "params/SystemParams.h"
#include "support/TestWorkdir.h"
#include "regions/ClustomRect.h"
#include "tools/demo-images/DemoImages.h"
#include "tools/demo-images/DemoSetup.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace mm;

namespace {

const cv::Size kSize(320, 180);

class DemoSetupTest : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        WorkFolder::provision();
        ASSERT_TRUE(Databases::openParamAndSerial());
        SystemParamStore store;
        store.load(liveParams());
    }
    void TearDown() override {
        Databases::closeAll();
        liveParams().reset();
    }
    // The verdict of camera c's detection d on a picture of the line-up.
    static bool judged(int c, int d, const QString& file) {
        CameraStation station(c, kSize.width, kSize.height);
        EXPECT_TRUE(station.setRawImage(demo::cameraPicture(file, false)));
        return station.judge(d, QDateTime::currentDateTime(), false);
    }
};

TEST_F(DemoSetupTest, TheDemoCamerasPassGoodCyclesAndStopAtAPartLeftInTheMold) {
    std::string error;
    const auto folders = demo::writeDemoLineUp("demo", kSize, 4, 0, &error);
    ASSERT_EQ(folders.size(), 2u) << error;
    QString message;
    ASSERT_EQ(demo::prepareDemoWorkFolder(kSize, &message), demo::SetupResult::Written) << qPrintable(message);

    const QString one = QString::fromStdString(folders[0]), two = QString::fromStdString(folders[1]);
    EXPECT_EQ(QDir(one).entryList(QDir::Files), QStringList{"01_good_part.png"});
    const QStringList moldPictures = QDir(two).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(moldPictures, (QStringList{"01_empty_mold.png", "02_empty_mold.png", "03_empty_mold.png",
                                         "04_part_left_in_mold.png"}));
    // Camera 1 judges the product, camera 2 the mold cavity; neither judges the other's stage.
    EXPECT_TRUE(judged(0, 0, one + "/01_good_part.png"));
    EXPECT_TRUE(judged(0, 1, one + "/01_good_part.png"));
    EXPECT_TRUE(judged(1, 0, two + "/04_part_left_in_mold.png"));
    EXPECT_TRUE(judged(1, 1, two + "/01_empty_mold.png"));
    EXPECT_FALSE(judged(1, 1, two + "/04_part_left_in_mold.png"));
    // A line-up with short shots: camera 1 stops at them.
    const auto shortShots = demo::writeDemoLineUp("demo2", kSize, 0, 3, &error);
    ASSERT_EQ(shortShots.size(), 2u) << error;
    EXPECT_EQ(QDir(QString::fromStdString(shortShots[0])).entryList(QDir::Files, QDir::Name),
              (QStringList{"01_good_part.png", "02_good_part.png", "03_short_shot.png"}));
    EXPECT_EQ(QDir(QString::fromStdString(shortShots[1])).entryList(QDir::Files), QStringList{"01_empty_mold.png"});
    EXPECT_FALSE(judged(0, 0, QString::fromStdString(shortShots[0]) + "/03_short_shot.png"));

    // A second preparation changes nothing.
    EXPECT_EQ(demo::prepareDemoWorkFolder(kSize, &message), demo::SetupResult::AlreadySetUp);
    DetectParams params(0);
    ASSERT_TRUE(params.load(kSize.width, kSize.height, nullptr));
    EXPECT_EQ(params.regionCount[0], 1);
}

TEST_F(DemoSetupTest, AnOperatorsTemplateOrRegionKeepsTheWorkFolderAsItIs) {
    // A template file of camera 2 alone is a setup of its own.
    ASSERT_TRUE(QDir().mkpath("cammer23"));
    ASSERT_TRUE(mmtest::writeFile("cammer23/template0.bmp", "BM"));
    QString message;
    EXPECT_EQ(demo::prepareDemoWorkFolder(kSize, &message), demo::SetupResult::AlreadySetUp);
    EXPECT_FALSE(QFile::exists("cammer11/template0.bmp"));
    DetectParams params(0);
    ASSERT_TRUE(params.load(kSize.width, kSize.height, nullptr));
    EXPECT_EQ(params.regionCount[0], 0);

    // So is a region of camera 1 without any template.
    ASSERT_TRUE(QFile::remove("cammer23/template0.bmp"));
    params.appendRegion(3, new ClustomRect(QRect(10, 10, 40, 40)), 3, 25, 100, FunctionDefect);
    ASSERT_TRUE(params.save());
    EXPECT_EQ(demo::prepareDemoWorkFolder(kSize, &message), demo::SetupResult::AlreadySetUp);
    EXPECT_FALSE(QFile::exists("cammer11/template0.bmp"));
}

}  // namespace
