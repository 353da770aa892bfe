// Ignore points marked by the operator after an NG: the faulty pixels of the last judgement
// become ignored, reach ignorepoint.bmp and, once the detection is prepared again, turn the same
// picture OK; clearing the map brings the NG back.

#include "core/CameraStation.h"
#include "core/WorkFolder.h"
#include "inspection/IgnoreMaps.h"
#include "params/Databases.h"
#include "params/SystemParamStore.h"
#include "params/SystemParams.h"
#include "regions/ClustomRect.h"
#include "support/TestWorkdir.h"
#include "text/TextTable.h"

#include <QImage>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <memory>

using namespace mm;

namespace {

// The region spans x 8..47 and y 8..37 inside the 64 by 48 picture, so one blot drawn in SetUp
// falls inside it and the other falls outside it.
constexpr int kW = 64, kH = 48;
const QRect kRegion(8, 8, 40, 30);

class IgnorePoints : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        TextTable::fillTextTables();
        WorkFolder::provision();
        // The parameter database is opened before the stored parameters are loaded and published.
        ASSERT_TRUE(Databases::openParamAndSerial());
        SystemParamStore store;
        const int slotCount = store.load(liveParams());
        SystemParamStore::publishStartupCopies(liveParams(), slotCount);
        liveParams().showAllAlgoParams = 1;
        // The station is built for index 0 at the picture's size, and every judgement below uses
        // detection 0.
        station = std::make_unique<CameraStation>(0, kW, kH);
        // An empty sink discards each inspection record, so judging works without a consumer.
        station->resultSink = [](const InspectionRecord&) {};

        plain = cv::Mat(kH, kW, CV_8UC1, cv::Scalar(100));
        ASSERT_TRUE(station->setRawImage(plain));
        // The even gray picture is saved as detection 0's retrain image, so it becomes the
        // template for every later judgement.
        ASSERT_TRUE(station->SaveReTrainImage(0));
        // A defect region: sensitivity 25, filter size 1, alarm area 3.
        ASSERT_TRUE(station->savedParams().appendRegion(0, new ClustomRect(kRegion), 1, 25, 3,
                                                        FunctionDefect, &station->masks()));
        // The models are built here, after the region exists. Later map changes take effect only
        // through another prepare.
        station->prepare(0);

        // The same gray with a bright blot inside the region and another outside it.
        picture = plain.clone();
        // This blot covers x 20..23 and y 15..17, which is 4 by 3 = 12 pixels inside the region.
        // That is where the lower bound on marked points comes from.
        cv::rectangle(picture, cv::Rect(20, 15, 4, 3), cv::Scalar(250), cv::FILLED);
        // This blot covers x 55..57 and y 40..42, outside the region's x 8..47. The saved map must
        // not mark it, even though it differs from the template.
        cv::rectangle(picture, cv::Rect(55, 40, 3, 3), cv::Scalar(250), cv::FILLED);
    }
    void TearDown() override {
        station.reset();
        Databases::closeAll();
        liveParams().reset();
    }
    bool judge(const cv::Mat& image) {
        EXPECT_TRUE(station->setRawImage(image));
        // The return value is the verdict, true meaning OK, for the image just set as the raw
        // image.
        return station->judge(0, QDateTime::currentDateTime(), false);
    }

    std::unique_ptr<CameraStation> station;
    cv::Mat plain, picture;
};

}  // namespace

TEST_F(IgnorePoints, MarkedAlarmPointsTurnTheSamePictureOkUntilTheMapIsCleared) {
    const QString file = QStringLiteral("./cammer11/ignorepoint.bmp");
    // Marking takes its points from the last judgement, so before any judgement, and after an OK
    // one, it returns 0 and writes no file.
    EXPECT_EQ(station->markIgnorePoints(0), 0) << "nothing judged yet";
    EXPECT_TRUE(judge(plain)) << "the template itself is OK";
    EXPECT_EQ(station->markIgnorePoints(0), 0) << "an OK judgement marks nothing";
    EXPECT_FALSE(QFile::exists(file));

    ASSERT_FALSE(judge(picture));
    const int marked = station->markIgnorePoints(0);
    EXPECT_GE(marked, 12) << "at least the blot's own pixels";
    // A second mark after the same NG finds nothing new, because its points are in the map
    // already.
    EXPECT_EQ(station->markIgnorePoints(0), 0) << "the points are ignored already";

    QImage saved(file);
    ASSERT_FALSE(saved.isNull());
    ASSERT_EQ(saved.size(), QSize(kW, kH));
    int white = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int v = qGray(saved.pixel(x, y));
            // The saved map is binary, with 0 for kept pixels and 255 for ignored ones. Each white
            // pixel must lie in the region, and the white count must equal the number just marked.
            if (v == 0) continue;
            EXPECT_EQ(v, 255) << x << "," << y;
            EXPECT_TRUE(kRegion.contains(x, y)) << x << "," << y << " lies outside every region";
            ++white;
        }
    EXPECT_EQ(white, marked);
    for (int y = 15; y < 18; ++y)
        for (int x = 20; x < 24; ++x) EXPECT_EQ(qGray(saved.pixel(x, y)), 255) << x << "," << y;

    // The marked points are in the map, but the station keeps giving NG until prepare rebuilds its
    // models.
    EXPECT_FALSE(judge(picture)) << "the models take the points up only when prepared again";
    station->prepare(0);
    EXPECT_TRUE(judge(picture));

    // Clearing the map takes effect only after prepare, and then the same picture is NG again.
    ASSERT_TRUE(station->ignoreMaps().clearIgnoreMap(0));
    station->prepare(0);
    EXPECT_FALSE(judge(picture));
}
