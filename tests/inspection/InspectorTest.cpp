// The inspection of a detection: verdict rules, region checks, result record, brightness
// matching, colour path, training, preview, and equality with the step-by-step definition.

#include "InspectionDrawing.h"
#include "InspectionReference.h"
#include "inspection/GrayConversion.h"
#include "inspection/Inspector.h"
#include "inspection/SpotDetection.h"
#include "params/SystemParams.h"
#include "records/ResultRecordQueue.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using mmtest::ellipseRegion;
using mmtest::plainSettings;
using mmtest::polygonRegion;
using mmtest::rectRegion;
using mmtest::templateSet;

namespace {

// Image size shared by the inspector, the drawn images, the ignore maps and the full-image
// regions.
constexpr int W = 160;
constexpr int H = 120;

// One camera as the cycle drives it: inspect, then hand a non-empty record to the queue.
struct Station {
    // The first argument appears in records as the camera number (ResultRecordFields expects 2)
    // and as the first number of the run-error strings.
    mm::Inspector inspector{2, W, H};
    mm::ResultRecordQueue queue;
    QStringList records;
    // Run errors such as REG RUN ERROR = 2, 1, 255 arrive through recordWriter and are kept in
    // order, so a test can read the first one.
    Station() { inspector.recordWriter = [this](const QString& s) { records << s; }; }
    bool inspect(int d, const cv::Mat& image, const std::vector<mm::RegionInput>& regions,
                 const mm::InspectionSettings& s, const QDateTime& cycleStart = QDateTime(),
                 const QString& text = QString()) {
        mm::InspectionRecord record;
        record.cycleStart = cycleStart;
        record.text = text;
        const bool ok = inspector.inspect(d, image, regions, s, &record);
        // Only a record that holds something is queued. A detection with no judged region leaves
        // the queue empty.
        if (!record.empty()) queue.push(record);
        return ok;
    }
    void train(int d, const std::vector<mm::RegionInput>& regions, const std::vector<cv::Mat>& ts,
               const mm::InspectionSettings& s, cv::Mat ignore = cv::Mat()) {
        // An all-zero map of the image size ignores nothing. A map of any other size leaves the
        // detection without a check map.
        if (ignore.empty()) ignore = cv::Mat::zeros(H, W, CV_8UC1);
        inspector.trainRegionModels(d, regions, templateSet(ts), ignore, s);
    }
};

cv::Mat gray(int v) { return cv::Mat(H, W, CV_8UC1, cv::Scalar(v)); }

TEST(InspectionSettings, CorrectionSwitchesAsStored) {
    // Motion correction is stored as 0 for on and -1 for off; angle correction is on when not 0.
    struct Case {
        int motionCorrect, angleCorrect;
        bool motion, angle;
    } cases[] = {{0, 0, true, false}, {-1, 1, false, true}, {-1, 0, false, false}, {0, 7, true, true}};
    for (const Case& c : cases) {
        mm::SystemParams live;
        live.motionCorrect = c.motionCorrect;
        live.angleCorrect = c.angleCorrect;
        live.rotateAngle = 12;
        live.maxOffset = 40;
        const mm::InspectionSettings s = mm::InspectionSettings::from(live, mm::StartupCopies());
        EXPECT_EQ(s.motionCorrect, c.motion) << c.motionCorrect;
        EXPECT_EQ(s.angleCorrect, c.angle) << c.angleCorrect;
        EXPECT_EQ(s.rotateAngle, 12);
        EXPECT_EQ(s.maxOffset, 40);
    }
}

TEST(Inspector, OnlyUnjudgedRegionsGiveNoRecordAndStayOk) {
    Station st;
    const auto s = plainSettings();
    std::vector<mm::RegionInput> regions = {rectRegion(2, {10, 10, 20, 20}),
                                            rectRegion(3, {40, 10, 20, 20}),
                                            rectRegion(10, {70, 10, 20, 20})};
    // Codes 2, 3 and 10 are not judged. The inspection is therefore OK, writes no run error and
    // leaves the record empty.
    st.train(0, regions, {gray(100)}, s);
    EXPECT_TRUE(st.inspect(0, gray(100), regions, s));
    EXPECT_EQ(st.queue.size(), 0);
    EXPECT_TRUE(st.records.isEmpty());
}

TEST(Inspector, SpotRegionAreaLimits) {
    // paramA 12800: band 0..50; paramB 80, paramC 500. A dark 21 x 16 blob has contour area 300.
    const mm::RegionInput region = rectRegion(1, {20, 20, 100, 80}, 12800, 80, 500);
    struct Case {
        std::vector<cv::Rect> blobs;
        int value;
        bool ok;
    } cases[] = {
        {{{30, 30, 21, 16}}, 300, true},
        {{}, 0, false},  // nothing in the band: 0 < 80
        {{{30, 30, 21, 16}, {70, 60, 21, 16}}, 600, false},
    };
    for (const Case& c : cases) {
        Station st;
        auto s = plainSettings();  // minSpot 1: the blob keeps its drawn outline
        // Template and background are 200, outside the band 0..50, so only the painted blobs of 10
        // fall in it.
        st.train(0, {region}, {gray(200)}, s);
        cv::Mat live = gray(200);
        for (const cv::Rect& r : c.blobs) live(r).setTo(10);
        // OK needs paramB <= value <= paramC. 300 lies in 80..500, 0 is below 80, and two blobs
        // sum to 600, above 500.
        EXPECT_EQ(st.inspect(0, live, {region}, s), c.ok);
        EXPECT_EQ(st.inspector.result().regionValue[0], c.value);
        // Each blob gets one rectangle, whatever the verdict.
        EXPECT_EQ(st.inspector.result().alarmRectCount[0], int(c.blobs.size()));
        EXPECT_EQ(st.inspector.result().regionOk[0], c.ok ? 1 : 0);
    }
}

TEST(Inspector, SmallBlobVanishesInTheOpeningAndIgnoredPixelsNeverCount) {
    Station st;
    auto s = plainSettings();
    // minSpot is the opening size here, so the 5 x 5 ellipse removes the 3 x 3 blob entirely.
    s.minSpot = 5;
    const mm::RegionInput region = rectRegion(4, {10, 10, 120, 90}, 0, 50, 0);
    cv::Mat ignore = cv::Mat::zeros(H, W, CV_8UC1);
    // Pixels under the ignore square drop out of the check map, so the 20 x 20 blob inside it
    // never reaches the opening.
    ignore(cv::Rect(80, 50, 30, 30)).setTo(255);
    st.train(0, {region}, {gray(200)}, s, ignore);
    cv::Mat live = gray(200);
    live(cv::Rect(20, 20, 3, 3)).setTo(0);     // smaller than the 5 x 5 ellipse
    live(cv::Rect(85, 55, 20, 20)).setTo(0);   // inside the ignored square
    EXPECT_TRUE(st.inspect(0, live, {region}, s));
    EXPECT_EQ(st.inspector.result().regionValue[0], 0);
    // Neither blob leaves a pixel in the alarm map.
    EXPECT_EQ(cv::countNonZero(st.inspector.result().alarmMap), 0);
}

TEST(Inspector, WhiteSpotCount) {
    Station st;
    auto s = plainSettings();
    // paramA 1 makes the closing a no-op, and paramC 2 is the most spots allowed.
    const mm::RegionInput region = rectRegion(7, {0, 0, W, H}, 1, 128, 2);
    st.train(0, {region}, {gray(0)}, s);
    cv::Mat live = gray(0);
    for (int k = 0; k < 3; ++k) live(cv::Rect(10 + 30 * k, 10, 5, 5)).setTo(255);
    // Three separate 5 x 5 spots give the value 3, which is above 2.
    EXPECT_FALSE(st.inspect(0, live, {region}, s));
    EXPECT_EQ(st.inspector.result().regionValue[0], 3);

    // 150 blobs: 99 rectangles and the value 99; all blobs still count in the map.
    cv::Mat many = gray(0);
    // A 15 x 10 grid of 3 x 3 squares, 10 pixels apart across and 11 down. The last square ends at
    // x 147 and y 106, inside the image.
    for (int k = 0; k < 150; ++k) many(cv::Rect(4 + (k % 15) * 10, 4 + (k / 15) * 11, 3, 3)).setTo(255);
    const mm::RegionInput counting = rectRegion(7, {0, 0, W, H}, 1, 128, 100);
    // The model is retrained for the new region before that region is inspected.
    st.train(0, {counting}, {gray(0)}, s);
    EXPECT_TRUE(st.inspect(0, many, {counting}, s));
    // The value counts kept rectangles, so it stops at 99, and 99 <= 100 keeps the region OK.
    EXPECT_EQ(st.inspector.result().regionValue[0], 99);
    EXPECT_EQ(st.inspector.result().alarmRectCount[0], 99);
    // With minSpot 1 the opening keeps every blob, so all 150 x 9 pixels are in the map, even
    // those of blobs without a rectangle.
    EXPECT_EQ(cv::countNonZero(st.inspector.result().alarmMap), 150 * 9);
}

TEST(Inspector, DefectAlarmAreaAndTemplateAsNg) {
    // Two identical templates, no amplification: band 100 +- 25. A painted rectangle of w x h
    // pixels has contour area (w - 1)(h - 1).
    const mm::RegionInput region = rectRegion(0, {5, 5, 150, 110}, 1, 25, 0);
    struct Case {
        cv::Size blob;
        bool asNg;
        bool ok;
    } cases[] = {
        {{11, 11}, false, true},   // 100: not above the alarm area
        {{2, 102}, false, false},  // 101
        {{10, 12}, true, false},   // 99 while the templates show a faulty part
        {{11, 11}, true, true},    // 100
    };
    for (const Case& c : cases) {
        Station st;
        auto s = plainSettings();
        s.templateAsNg = c.asNg;
        // The two templates are identical gray 100, and the blob is painted at 200, far outside
        // 100 +- 25.
        st.train(0, {region}, {gray(100), gray(100)}, s);
        cv::Mat live = gray(100);
        live(cv::Rect(cv::Point(10, 5), c.blob)).setTo(200);
        // By default, NG means value > alarmArea 100. With templateAsNg it means value < 100, so
        // 99 fails and 100 passes.
        EXPECT_EQ(st.inspect(0, live, {region}, s), c.ok) << c.blob << c.asNg;
        EXPECT_EQ(st.inspector.result().regionValue[0], (c.blob.width - 1) * (c.blob.height - 1));
        // The first rectangle's left and top are the blob's corner, and right and bottom are one
        // past its last pixel, all in image coordinates.
        const mm::AlarmRect& r = st.inspector.result().rect(0, 0);
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 5);
        EXPECT_EQ(r.right, 10 + c.blob.width);
        EXPECT_EQ(r.bottom, 5 + c.blob.height);
    }
}

TEST(Inspector, AlarmAreaInUseFollowsShowAllAlgoParams) {
    const mm::RegionInput region = rectRegion(0, {5, 5, 150, 110}, 1, 25, 500);
    Station st;
    auto s = plainSettings();
    s.alarmArea = 100;
    st.train(0, {region}, {gray(100), gray(100)}, s);
    cv::Mat live = gray(100);
    live(cv::Rect(10, 10, 21, 21)).setTo(0);  // 400
    // The value 400 against the system alarm area 100 is NG.
    EXPECT_FALSE(st.inspect(0, live, {region}, s));
    s.showAllAlgoParams = true;  // paramC 500 and filter paramA 1
    EXPECT_TRUE(st.inspect(0, live, {region}, s));
    const auto records = st.queue.takeAll();
    ASSERT_EQ(records.size(), 2);
    // A defect entry reads function, value, paramB, alarm area in use and a last field. Only the
    // fourth field follows showAllAlgoParams (100, then paramC 500). The last field is 1 both
    // times, since filterSize and paramA are both 1.
    EXPECT_EQ(records[0].roiDetail[0], (QVector<int>{0, 400, 25, 100, 1}));
    EXPECT_EQ(records[1].roiDetail[0], (QVector<int>{0, 400, 25, 500, 1}));
}

TEST(Inspector, RegionsThatCannotBeJudgedMakeTheDetectionNg) {
    auto s = plainSettings();
    // paramB 0 and paramC 99999 let any value pass, so only a run error can make these regions
    // fail.
    mm::RegionInput emptyMask = rectRegion(1, {10, 10, 20, 20}, 12800, 0, 99999);
    emptyMask.mask = cv::Mat();
    mm::RegionInput zeroWidth = rectRegion(1, {10, 10, 20, 20}, 12800, 0, 99999);
    zeroWidth.rect.width = 0;
    // The region starts 10 pixels before the right edge and is 20 wide, so it leaves the image.
    mm::RegionInput outside = rectRegion(1, {W - 10, 10, 20, 20}, 12800, 0, 99999);
    const mm::RegionInput good = rectRegion(1, {50, 50, 20, 20}, 12800, 0, 99999);
    struct Case {
        mm::RegionInput region;
        bool train;
        int code;
    } cases[] = {{emptyMask, true, 255}, {emptyMask, false, 255}, {good, false, 254},
                 {zeroWidth, true, 253}, {outside, true, 252}};
    for (const Case& c : cases) {
        Station st;
        // Untrained cases leave the detection without a model or a check map.
        if (c.train) st.train(1, {c.region, good}, {gray(100)}, s);
        EXPECT_FALSE(st.inspect(1, gray(100), {c.region, good}, s));
        ASSERT_FALSE(st.records.isEmpty());
        // The string gives camera 2, detection 1 and the code. An empty mask reports 255 even when
        // untrained, rather than 254.
        EXPECT_EQ(st.records[0], QStringLiteral("REG RUN ERROR = 2, 1, %1").arg(c.code));
        // The unjudged region's own slot still reads 1. Only the run error makes the verdict
        // false.
        EXPECT_EQ(st.inspector.result().regionOk[size_t(mm::regionSlot(1, 0))], 1);
        if (c.train) {
            // The other region is still judged and alone in the record.
            const auto records = st.queue.takeAll();
            ASSERT_EQ(records.size(), 1);
            // Only the good region appears in the record, judged OK, while the detection result is
            // 0.
            EXPECT_EQ(records[0].roiResult, QVector<int>{1});
            EXPECT_EQ(records[0].result, 0);
        }
    }
}

TEST(Inspector, ModelTrainedOnAnotherRectangleIsNotRead) {
    Station st;
    auto s = plainSettings();
    mm::RegionInput region = rectRegion(0, {10, 10, 40, 40}, 1, 25, 0);
    st.train(0, {region}, {gray(100)}, s);
    // The stored model has the 40 x 40 size. The wider rectangle is refused with 252, the same
    // code as a region outside the image.
    region = rectRegion(0, {10, 10, 60, 40}, 1, 25, 0);  // changed without retraining
    EXPECT_FALSE(st.inspect(0, gray(100), {region}, s));
    EXPECT_EQ(st.records.value(0), QStringLiteral("REG RUN ERROR = 2, 0, 252"));
}

TEST(Inspector, ImageOfWrongSizeOrDepthIsRefused) {
    Station st;
    auto s = plainSettings();
    const mm::RegionInput region = rectRegion(1, {10, 10, 20, 20}, 12800, 0, 99999);
    st.train(0, {region}, {gray(100)}, s);
    EXPECT_TRUE(st.inspect(0, gray(100), {region}, s));
    // The queue is emptied here so that the size check below counts only the refused inspections.
    st.queue.takeAll();
    const cv::Mat wrong[] = {cv::Mat(H - 1, W, CV_8UC1, cv::Scalar(0)),
                             cv::Mat(H, W, CV_16UC1, cv::Scalar(0)),
                             cv::Mat(H, W, CV_8UC4, cv::Scalar(0)), cv::Mat()};
    // The wrong height, 16-bit depth, four channels on a mono camera and an empty image are each
    // refused before anything is queued.
    for (const cv::Mat& image : wrong) {
        EXPECT_FALSE(st.inspect(0, image, {region}, s));
        EXPECT_FALSE(st.inspector.result().verdictOk);
    }
    EXPECT_EQ(st.queue.size(), 0);
    // An unknown detection index is refused as well.
    EXPECT_FALSE(st.inspect(8, gray(100), {region}, s));
}

TEST(Inspector, ResultRecordFields) {
    Station st;
    auto s = plainSettings();
    // The spot region's paramA holds hi in its high byte and lo in its low byte: (60 << 8) | 5
    // shows up in the record as lo 5 and hi 60.
    const std::vector<mm::RegionInput> regions = {
        rectRegion(1, {10, 10, 20, 20}, (60 << 8) | 5, 0, 1000),    // spot
        rectRegion(4, {40, 10, 20, 20}, 0, 50, 100),                 // black area
        rectRegion(6, {70, 10, 20, 20}, 0, 80, 0),                   // similarity
        rectRegion(2, {100, 10, 20, 20}),                            // ignore area: not judged
        rectRegion(9, {10, 60, 20, 20}, 90, 65616, 1310840),         // temperature 80..120
        rectRegion(8, {40, 60, 20, 20}, 3, 25, 0),                   // reserved
    };
    // Trace: detection 3 and funcNO 4 give 3 * 100 + 4 * 10 + 81 = 421, the temperature value in
    // the record. funcNO therefore carries the region's index 4 in the list.
    st.inspector.temperatureReader = [](const QJsonObject& o) {
        return o.value("detect").toInt() * 100 + o.value("funcNO").toInt() * 10 + 81;
    };
    st.train(3, regions, {gray(100)}, s);
    const QDateTime cycle(QDate(2026, 5, 4), QTime(10, 11, 12));
    // The temperature 421 exceeds 120, so the detection is NG.
    EXPECT_FALSE(st.inspect(3, gray(100), regions, s, cycle, "description"));
    const auto records = st.queue.takeAll();
    ASSERT_EQ(records.size(), 1);
    const mm::InspectionRecord& r = records[0];
    EXPECT_EQ(r.camera, 2);
    EXPECT_EQ(r.detection, 3);
    EXPECT_EQ(r.cycleStart, cycle);
    EXPECT_TRUE(r.inspectionStart.isValid());
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.text, "description");
    // The ignore area gets no entry, so six regions give five entries. The black-area and
    // similarity entries are empty.
    ASSERT_EQ(r.roiDetail.size(), 5);
    // Spot entry: function, value, paramB, paramC, lo, hi.
    EXPECT_EQ(r.roiDetail[0], (QVector<int>{1, 0, 0, 1000, 5, 60}));
    EXPECT_TRUE(r.roiDetail[1].isEmpty());
    EXPECT_TRUE(r.roiDetail[2].isEmpty());
    // Temperature entry: function, value, lower limit, upper limit, paramA. 65616 and 1310840 hold
    // 80 and 120 in their low 16 bits.
    EXPECT_EQ(r.roiDetail[3], (QVector<int>{9, 421, 80, 120, 90}));
    // Reserved-function entry: value 0, paramB 25, system alarm area 100 and paramA 3.
    EXPECT_EQ(r.roiDetail[4], (QVector<int>{8, 0, 25, 100, 3}));
    EXPECT_EQ(r.roiResult, (QVector<int>{1, 1, 1, 0, 1}));  // 421 is above 120
    // Two flat gray-100 patches count as fully similar, so the score is 100.
    EXPECT_EQ(st.inspector.result().regionValue[size_t(mm::regionSlot(3, 2))], 100);
}

TEST(Inspector, TemperatureWithoutSourceIsNg) {
    Station st;
    auto s = plainSettings();
    // No temperatureReader is set, so there is no reading and the region is NG.
    const std::vector<mm::RegionInput> regions = {rectRegion(9, {10, 60, 20, 20}, 90, 0, 600)};
    st.train(0, regions, {gray(100)}, s);
    EXPECT_FALSE(st.inspect(0, gray(100), regions, s));
}

TEST(Inspector, SimilarityMinimumScore) {
    Station st;
    auto s = plainSettings();
    cv::Mat t(H, W, CV_8UC1);
    cv::RNG(3).fill(t, cv::RNG::UNIFORM, 0, 256);
    // The similarity region has an ellipse mask and a minimum score of paramB 80.
    std::vector<mm::RegionInput> regions = {ellipseRegion(6, {20, 20, 60, 40}, 0, 80, 0)};
    st.train(0, regions, {t}, s);
    EXPECT_TRUE(st.inspect(0, t, regions, s));
    // The live image is the template itself, so the correlation is 1 and the score 100.
    EXPECT_EQ(st.inspector.result().regionValue[0], 100);
    EXPECT_FALSE(st.inspect(0, gray(9), regions, s));
    // A flat gray 9 has no variance against the noisy template, so the score is 0, below 80.
    EXPECT_EQ(st.inspector.result().regionValue[0], 0);

    // Without any training the model holds no samples: score 0, NG for a minimum above 0.
    Station untrained;
    // Training with no regions leaves the region's model without samples.
    untrained.train(0, {}, {t}, s);
    EXPECT_FALSE(untrained.inspect(0, t, regions, s));
}

TEST(Inspector, TrainingBuildsTheCheckMapAndReferenceNorm) {
    Station st;
    auto s = plainSettings();
    cv::Mat ignore = cv::Mat::zeros(H, W, CV_8UC1);
    ignore(cv::Rect(0, 0, 10, 10)).setTo(255);
    const mm::RegionInput area = ellipseRegion(2, {50, 50, 30, 20});
    const cv::Mat t0 = gray(10), t2 = gray(30);
    mm::TemplateSet set;
    set.images = {t0, gray(20), t2, gray(40)};
    // Slot 1 is marked invalid. With total 2, the counted templates are slots 0 and 2.
    set.valid = {1, 0, 1, 1};
    set.total = 2;  // slot 3 is beyond the valid count
    st.inspector.trainRegionModels(0, {area}, set, ignore, s);
    const cv::Mat& check = st.inspector.checkMap(0);
    cv::Mat expected = ignore.clone();
    // Function-2 regions add their mask to the ignore map. The check map is its inverse: 255
    // wherever pixels are judged.
    area.mask.copyTo(expected(area.rect));
    cv::bitwise_not(expected, expected);
    EXPECT_EQ(cv::norm(check, expected, cv::NORM_INF), 0);
    // The reference norm is the L2 norm of t2 (gray 30), so neither slot 1 nor slot 3 enters it.
    EXPECT_DOUBLE_EQ(st.inspector.referenceNorm(0), cv::norm(t2, cv::NORM_L2));

    // An ignore map of another size leaves no check map: the detection's regions fail (254).
    st.inspector.trainRegionModels(0, {area}, set, cv::Mat::zeros(10, 10, CV_8UC1), s);
    EXPECT_TRUE(st.inspector.checkMap(0).empty());
}

TEST(Inspector, BrightnessMatchingEqualsNormalizingTheWholeImage) {
    Station st;
    auto s = plainSettings();
    s.matchTemplateBrightness = true;
    s.minSpot = 1;
    cv::Mat t = gray(100);
    // Function 5 with paramB 150 is compared with the band 150..255 built below. paramC 100000
    // keeps the region OK.
    const mm::RegionInput region = rectRegion(5, {0, 0, W, H}, 0, 150, 100000);
    st.train(0, {region}, {t}, s);
    cv::Mat live(H, W, CV_8UC1);
    cv::RNG(5).fill(live, cv::RNG::UNIFORM, 20, 120);
    cv::Mat normalized;
    // Normalising the whole live image to the trained norm is what brightness matching must
    // reproduce.
    cv::normalize(live, normalized, st.inspector.referenceNorm(0), 0, cv::NORM_L2, -1);
    st.inspect(0, live, {region}, s);
    cv::Mat band = mmref::grayBand(normalized, 150, 255);
    EXPECT_EQ(cv::norm(st.inspector.result().alarmMap, band, cv::NORM_INF), 0);
    // The band must not be empty, so that the equality above is not met by two blank maps.
    EXPECT_GT(cv::countNonZero(band), 0);
}

TEST(Inspector, ColourImagesAreJudgedOnTheirGrayChannel) {
    Station st;
    auto s = plainSettings();
    // colorAsMono and grayChannel make a four-channel camera image be judged on its gray
    // conversion.
    s.colorAsMono = true;
    s.grayChannel = true;
    cv::Mat colour(H, W, CV_8UC4, cv::Scalar(40, 40, 40, 0));
    colour(cv::Rect(30, 30, 11, 11)).setTo(cv::Scalar(250, 250, 250, 0));
    const mm::RegionInput region = rectRegion(5, {0, 0, W, H}, 0, 200, 50);
    st.train(0, {region}, {cv::Mat(H, W, CV_8UC4, cv::Scalar(40, 40, 40, 0))}, s);
    EXPECT_FALSE(st.inspect(0, colour, {region}, s));
    // The 11 x 11 bright square gives a contour area of 10 x 10 = 100, above paramC 50.
    EXPECT_EQ(st.inspector.result().regionValue[0], 100);
    // The gray work buffer holds grayOfPixel of the bright colour.
    EXPECT_EQ(st.inspector.grayWorkBuffer().at<uchar>(35, 35), mm::grayOfPixel(250, 250, 250));
    // A gray image is refused while the camera delivers colour.
    EXPECT_FALSE(st.inspect(0, gray(40), {region}, s));
}

TEST(Inspector, AlarmMapKeepsEveryRegionsPixels) {
    // Two overlapping rectangles; the second must not erase what the first reported.
    Station st;
    auto s = plainSettings();
    // Region 0 looks for dark pixels and region 1 for bright ones from 200 up. Their boxes overlap
    // from 40 to 70.
    const std::vector<mm::RegionInput> regions = {rectRegion(4, {10, 10, 60, 60}, 0, 50, 1000),
                                                  rectRegion(5, {40, 40, 60, 60}, 0, 200, 1000)};
    st.train(0, regions, {gray(100)}, s);
    cv::Mat live = gray(100);
    live(cv::Rect(45, 45, 10, 10)).setTo(0);  // dark: seen by region 0, inside region 1's box
    st.inspect(0, live, regions, s);
    // The 10 x 10 dark square survives the one-pixel opening. All 100 pixels remain, although
    // region 1's window covers them and finds nothing there.
    EXPECT_EQ(cv::countNonZero(st.inspector.result().alarmMap), 100);
}

TEST(Inspector, PreviewOfOneRegion) {
    Station st;
    auto s = plainSettings();
    s.minSpot = 1;
    std::vector<mm::RegionInput> regions = {rectRegion(0, {0, 0, 20, 20}, 1, 25, 100),
                                            rectRegion(7, {0, 0, W, H}, 1, 128, 100)};
    st.train(0, regions, {gray(0)}, s);
    cv::Mat source = gray(0);
    // 120 blobs in a 15 x 8 grid, more than the 99 rectangles an inspection keeps.
    for (int k = 0; k < 120; ++k) source(cv::Rect(2 + (k % 15) * 10, 2 + (k / 15) * 12, 3, 3)).setTo(255);
    // The arguments select detection 0 and region 1, the white spot count.
    st.inspector.previewRegion(0, 1, regions, source, s);
    EXPECT_TRUE(st.inspector.result().previewValid);
    EXPECT_EQ(st.inspector.result().regionValue[1], 120);  // the preview does not stop at 99
    EXPECT_EQ(cv::countNonZero(st.inspector.result().alarmMap), 120 * 9);
    st.inspector.previewRegion(0, 0, regions, source, s);  // defect: nothing computed
    EXPECT_EQ(cv::countNonZero(st.inspector.result().alarmMap), 0);
    EXPECT_EQ(st.inspector.result().regionValue[0], 0);
}

// Records the largest cv::Mat allocated while installed; allocation itself is left to OpenCV.
class LargestAllocation : public cv::MatAllocator {
public:
    // Installing itself as the default allocator catches every cv::Mat created from now until
    // destruction. The standard allocator does the real work, and the previous default is restored
    // on destruction.
    LargestAllocation()
        : m_std(cv::Mat::getStdAllocator()), m_previous(cv::Mat::getDefaultAllocator()) {
        cv::Mat::setDefaultAllocator(this);
    }
    ~LargestAllocation() override { cv::Mat::setDefaultAllocator(m_previous); }
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        // Bytes are the element size times every dimension; a W x H CV_8UC1 matrix counts 19200.
        size_t bytes = CV_ELEM_SIZE(type);
        for (int i = 0; i < dims; ++i) bytes *= size_t(sizes[i]);
        // Only allocations without user data are counted. A Mat wrapping existing memory gets no
        // new buffer.
        if (!data) largest = std::max(largest, bytes);
        return m_std->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        return m_std->allocate(u, flags, usage);
    }
    void deallocate(cv::UMatData* u) const override { m_std->deallocate(u); }
    // Declared mutable because the allocator interface's methods are const.
    mutable size_t largest = 0;

private:
    cv::MatAllocator* m_std;
    cv::MatAllocator* m_previous;
};

TEST(Inspector, RepeatedInspectionsAllocateNoImageSizedBuffers) {
    Station st;
    auto s = plainSettings();
    // Opening and filter sizes of 3 plus brightness matching make each inspection step do real
    // work.
    s.minSpot = 3;
    s.filterSize = 3;
    s.matchTemplateBrightness = true;
    cv::Mat t(H, W, CV_8UC1);
    cv::RNG(8).fill(t, cv::RNG::UNIFORM, 80, 140);
    const std::vector<mm::RegionInput> regions = {
        rectRegion(0, {0, 0, W, H}, 3, 10, 0), rectRegion(1, {0, 0, W, H}, 12800, 0, 99999),
        ellipseRegion(7, {0, 0, W, H}, 3, 128, 100), rectRegion(6, {0, 0, W, H}, 0, 50, 0),
        polygonRegion(4, {10, 10, 100, 80}, 0, 60, 100)};
    // t + 3 gives a second template 3 gray levels brighter.
    st.train(0, regions, {t, t + 3}, s);
    cv::Mat live = t.clone();
    // Black and white discs along a diagonal serve as faults for the regions.
    for (int k = 0; k < 30; ++k) cv::circle(live, cv::Point(k * 5, k * 4), 3, cv::Scalar(k % 2 ? 0 : 255), -1);
    st.inspect(0, live, regions, s);  // the first one may size the kept buffers
    LargestAllocation watch;
    for (int k = 0; k < 3; ++k) st.inspect(0, live, regions, s);
    // W * H / 8 is 2400 bytes, so a buffer as large as an eighth of a mono image fails.
    EXPECT_LT(watch.largest, size_t(W * H / 8));
    EXPECT_GT(st.inspector.result().regionValue[0], 0);  // the faults were really worked on
    // probe is created after the check above but while the watch is still installed, so it must be
    // seen at W * H bytes.
    const cv::Mat probe(H, W, CV_8UC1);  // the watch does see allocations
    EXPECT_GE(watch.largest, size_t(W * H));
}

// ---- Equality with the step-by-step definition on random drawn scenes ----

cv::Mat scene(uint64_t seed, int shift) {
    // Noise of 90..130 is blurred, then 12 discs are drawn. The same seed draws the same discs,
    // and shift moves each one right by that many pixels.
    cv::Mat m(H, W, CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 90, 130);
    cv::GaussianBlur(m, m, cv::Size(5, 5), 0);
    for (int k = 0; k < 12; ++k)
        cv::circle(m, cv::Point(rng.uniform(0, W) + shift, rng.uniform(0, H)), rng.uniform(2, 12),
                   cv::Scalar(rng.uniform(0, 256)), -1);
    return m;
}

TEST(Inspector, EqualsTheStepByStepDefinition) {
    for (int seed = 0; seed < 40; ++seed) {
        cv::RNG rng(1000 + seed);
        mm::InspectionSettings s;
        s.filterSize = rng.uniform(1, 6);
        s.minSpot = rng.uniform(1, 6);
        s.alarmArea = rng.uniform(0, 300);
        s.diffAmplify = rng.uniform(0, 5);
        s.templateAsNg = rng.uniform(0, 4) == 0;
        s.showAllAlgoParams = rng.uniform(0, 2) == 0;
        s.matchTemplateBrightness = rng.uniform(0, 3) == 0;
        std::vector<cv::Mat> ts;
        const int nt = rng.uniform(1, 4);
        // All templates use seed 7. Odd slots have their discs one pixel to the right, so the
        // templates differ slightly.
        for (int k = 0; k < nt; ++k) ts.push_back(scene(7, k % 2));
        // Every fifth seed inspects a copy of the first template; the other seeds inspect a
        // different scene.
        const cv::Mat live = seed % 5 == 0 ? ts[0].clone() : scene(50 + seed, 0);
        cv::Mat ignore = cv::Mat::zeros(H, W, CV_8UC1);
        cv::circle(ignore, cv::Point(rng.uniform(0, W), rng.uniform(0, H)), 15, cv::Scalar(255), -1);

        // Code 2 is the ignore area. 12 goes through the spot branch of the definition.
        const int functions[] = {0, 1, 4, 5, 6, 7, 8, 2, 12};
        std::vector<mm::RegionInput> regions;
        for (int r = 0; r < 6; ++r) {
            const int f = functions[rng.uniform(0, 9)];
            const int w = rng.uniform(8, W / 2), h = rng.uniform(8, H / 2);
            // The origin is drawn so that the rectangle lies inside the image.
            const cv::Rect rect(rng.uniform(0, W - w), rng.uniform(0, H - h), w, h);
            // Function 1 packs two random bytes into paramA. The other functions get 1..7, used as
            // filter or closing size.
            const int a = f == 1 ? (rng.uniform(0, 256) | (rng.uniform(0, 256) << 8))
                                 : rng.uniform(1, 8);
            // For similarity, paramB is a minimum score from 0 to 100.
            const int b = f == 6 ? rng.uniform(0, 101) : rng.uniform(0, 256);
            const int c = rng.uniform(0, 2000);
            const int shape = rng.uniform(0, 3);
            regions.push_back(shape == 0   ? rectRegion(f, rect, a, b, c)
                              : shape == 1 ? ellipseRegion(f, rect, a, b, c)
                                           : polygonRegion(f, rect, a, b, c));
        }
        Station st;
        st.train(0, regions, ts, s, ignore);
        const bool verdict = st.inspect(0, live, regions, s);
        const mm::InspectionResult& res = st.inspector.result();

        // The definition, region by region on whole patches.
        cv::Mat image = live;
        // Only the live image is normalised. Similarity scores still use the raw templates.
        if (s.matchTemplateBrightness)
            cv::normalize(live, image, st.inspector.referenceNorm(0), 0, cv::NORM_L2, -1);
        const cv::Mat& check = st.inspector.checkMap(0);
        cv::Mat alarm = cv::Mat::zeros(H, W, CV_8UC1);
        bool refVerdict = true;
        for (size_t i = 0; i < regions.size(); ++i) {
            const mm::RegionInput& g = regions[i];
            const int f = g.functionCode;
            // Ignore areas are not judged, and their slots are not checked.
            if (f == 2) continue;
            const cv::Mat p = image(g.rect).clone();
            cv::Mat e;
            // Only pixels inside the region's mask and outside the ignore map are judged.
            cv::bitwise_and(g.mask, check(g.rect), e);
            cv::Mat px = cv::Mat::zeros(p.size(), CV_8UC1);
            // Spot regions open with minSpot.
            int k = s.minSpot;
            mm::DefectModel& dm = st.inspector.defectModel(0, int(i));
            if (f == 0) {
                // A defect region opens with paramA only when showAllAlgoParams is set.
                k = s.showAllAlgoParams ? g.paramA : s.filterSize;
                // Mode 2 compares with the nearest template at tolerance paramB. Other modes use
                // the trained per-pixel band.
                if (dm.mode() == 2) {
                    std::vector<cv::Mat> patches;
                    for (const cv::Mat& t : ts) patches.push_back(t(g.rect));
                    px = mmref::nearestPixels(p, e, patches, g.paramB);
                } else {
                    px = mmref::bandPixels(p, e, dm.lower(), dm.upper());
                }
            } else if (f == 6 || f == 8) {
                // Similarity and the reserved function mark no pixels and are not opened, so their
                // opened mask stays empty.
                k = 1;
            } else {
                // spotBand gives the gray band for the function. paramA also serves as the closing
                // size of the white spot count.
                const mm::GrayBandBounds band = mm::spotBand(f, g.paramA, g.paramB);
                px = mmref::spotPixels(p, e, band.lo, band.hi, f, g.paramA);
            }
            const mmref::Blobs blobs = mmref::blobs(px, k, g.rect.tl());
            cv::Mat window = alarm(g.rect);
            // OR keeps the pixels of earlier regions where windows overlap.
            cv::bitwise_or(window, blobs.opened, window);
            int value = blobs.value;
            if (f == 6) {
                std::vector<cv::Mat> patches;
                for (const cv::Mat& t : ts) patches.push_back(t(g.rect));
                // The similarity value is the best score, truncated to int.
                value = int(mmref::score(p, e, patches));
            }
            // The white spot count's value is the number of kept rectangles, so it is at most
            // kMaxAlarmRects.
            if (f == 7) value = int(blobs.rects.size());
            // The alarm area in use is paramC with showAllAlgoParams, otherwise the system value.
            const int A = s.showAllAlgoParams ? g.paramC : s.alarmArea;
            bool ng;
            if (f == 1) ng = value < g.paramB || value > g.paramC;
            else if (f == 4 || f == 5 || f == 7) ng = value > g.paramC;
            else if (f == 6) ng = value < g.paramB;
            else ng = s.templateAsNg ? value < A : value > A;
            refVerdict = refVerdict && !ng;
            // For detection 0, the result slot is the region's index.
            const size_t u = i;
            ASSERT_EQ(res.regionValue[u], value) << "seed " << seed << " region " << i << " f " << f;
            ASSERT_EQ(res.regionOk[u], ng ? 0 : 1) << seed << " " << i;
            ASSERT_EQ(res.alarmRectCount[u], int(blobs.rects.size())) << seed << " " << i;
            // Left and bottom of every kept rectangle must match the definition's.
            for (size_t n = 0; n < blobs.rects.size(); ++n) {
                ASSERT_EQ(res.rect(int(u), int(n)).left, blobs.rects[n].left);
                ASSERT_EQ(res.rect(int(u), int(n)).bottom, blobs.rects[n].bottom);
            }
        }
        EXPECT_EQ(verdict, refVerdict) << seed;
        // The alarm map must equal the OR of all regions' opened masks, pixel for pixel.
        EXPECT_EQ(cv::norm(res.alarmMap, alarm, cv::NORM_INF), 0) << seed;
    }
}

}  // namespace
