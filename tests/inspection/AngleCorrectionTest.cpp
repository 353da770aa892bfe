// The angle correction at a camera's size: the exact best-of-two-nearest matcher against OpenCV's
// brute-force search, and the correction of 1920 x 1080 pictures against what OpenCV's own
// stitching pipeline (features of the whole work-scale image, cv::detail::BestOf2NearestMatcher,
// RANSAC homography) makes of the same pictures.

#include "InspectionDrawing.h"
#include "inspection/DescriptorMatcher.h"
#include "inspection/ImageCorrector.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/matchers.hpp>

#include <cmath>
#include <memory>
#include <set>
#include <thread>

namespace {

constexpr int W = 1920;
constexpr int H = 1080;
constexpr int kMargin = 80;

const cv::Mat& wideScene() {
    static const cv::Mat scene = mmtest::texturedScene(W + 2 * kMargin, H + 2 * kMargin, 42, 2500, 0.8);
    return scene;
}

cv::Mat cameraTemplate() { return mmtest::view(wideScene(), kMargin, 0, 0, W, H); }

mm::InspectionSettings angleOn() {
    mm::InspectionSettings s;
    s.motionCorrect = false;
    s.angleCorrect = true;
    return s;
}

cv::Mat siftDescriptors(const cv::Mat& image) {
    std::vector<cv::KeyPoint> points;
    cv::Mat descriptors;
    cv::SIFT::create(0, 3, 0.04, 10, 1.6)->detectAndCompute(image, cv::noArray(), points, descriptors);
    return descriptors;
}

// Best of two nearest both ways, the second way's pairs added unless found the first way, from
// OpenCV's matrix of all the Euclidean distances.
std::set<std::pair<int, int>> bruteForcePairs(const cv::Mat& query, const cv::Mat& train, float confidence) {
    cv::Mat dist;
    cv::batchDistance(query, train, dist, CV_32F, cv::noArray(), cv::NORM_L2);
    // The nearest of row i of m (index, distance) when it is clearly the nearest, else -1.
    const auto nearest = [confidence](const cv::Mat& m, int i) {
        const float* row = m.ptr<float>(i);
        int best = -1;
        float d0 = 0, d1 = -1;
        for (int j = 0; j < m.cols; ++j) {
            if (best < 0 || row[j] < d0) {
                d1 = best < 0 ? -1 : d0;
                d0 = row[j];
                best = j;
            } else if (d1 < 0 || row[j] < d1) {
                d1 = row[j];
            }
        }
        return d1 >= 0 && d0 < (1.0f - confidence) * d1 ? best : -1;
    };
    std::set<std::pair<int, int>> pairs;
    for (int i = 0; i < dist.rows; ++i)
        if (const int j = nearest(dist, i); j >= 0) pairs.insert({i, j});
    const cv::Mat back = dist.t();
    for (int j = 0; j < back.rows; ++j)
        if (const int i = nearest(back, j); i >= 0) pairs.insert({i, j});
    return pairs;
}

TEST(DescriptorMatching, PairsAreThoseOfTheBruteForceSearch) {
    const cv::Mat scene = mmtest::texturedScene(420, 320, 5, 300);
    const cv::Mat turned = mmtest::turnedView(scene, 30, 3.0, 360, 260);
    const cv::Mat reference = siftDescriptors(mmtest::view(scene, 30, 0, 0, 360, 260));
    const cv::Mat live = siftDescriptors(turned);
    ASSERT_GT(reference.rows, 100);
    ASSERT_GT(live.rows, 100);
    cv::Mat random8(37, 128, CV_8UC1);
    cv::RNG(3).fill(random8, cv::RNG::UNIFORM, 0, 256);
    cv::Mat random32;
    random8.convertTo(random32, CV_32F);
    struct Case {
        cv::Mat query, train;
        float confidence;
    } const cases[] = {
        {live, reference, 0.4f},
        {reference, live, 0.4f},
        {live, reference, 0.2f},
        {live.rowRange(0, 3), reference, 0.4f},   // fewer than a block of query rows
        {live.rowRange(0, 1), reference.rowRange(0, 1), 0.4f},  // no second nearest: nothing
        {random8, random32.rowRange(5, 30), 0.1f},  // 8-bit and float descriptors alike
    };
    for (const Case& c : cases) {
        mm::DescriptorMatcher matcher;
        ASSERT_TRUE(matcher.setReference(c.train));
        std::vector<cv::DMatch> matches;
        ASSERT_TRUE(matcher.match(c.query, c.confidence, matches));
        std::set<std::pair<int, int>> found;
        for (const cv::DMatch& m : matches) {
            EXPECT_TRUE(found.insert({m.queryIdx, m.trainIdx}).second) << "pair twice";
        }
        cv::Mat query32, train32;
        c.query.convertTo(query32, CV_32F);
        c.train.convertTo(train32, CV_32F);
        EXPECT_EQ(found, bruteForcePairs(query32, train32, c.confidence)) << c.query.rows << " x " << c.train.rows;
    }
    // Two equally near descriptors: neither is clearly the nearest.
    mm::DescriptorMatcher matcher;
    ASSERT_TRUE(matcher.setReference(cv::Mat(2, 128, CV_32F, cv::Scalar(10))));
    std::vector<cv::DMatch> matches;
    ASSERT_TRUE(matcher.match(cv::Mat(1, 128, CV_32F, cv::Scalar(11)), 0.4f, matches));
    EXPECT_TRUE(matches.empty());
    // Descriptors that are not whole numbers from 0 to 255 are refused.
    EXPECT_FALSE(matcher.setReference(cv::Mat(2, 128, CV_32F, cv::Scalar(0.5))));
    EXPECT_FALSE(matcher.setReference(cv::Mat(2, 128, CV_32F, cv::Scalar(300))));
    EXPECT_FALSE(matcher.setReference(cv::Mat(2, 128, CV_32F, cv::Scalar(-1))));
    EXPECT_FALSE(matcher.match(cv::Mat(1, 128, CV_32F, cv::Scalar(std::nan(""))), 0.4f, matches));
}

// The homography OpenCV's stitching pipeline finds for live onto templ, with the feature mask
// the aligner built (work scale).
cv::Mat stitchingHomography(const cv::Mat& live, const cv::Mat& templ, const cv::Mat& workMask) {
    const double scale = mm::FeatureAligner::workScale(W, H);
    const cv::Ptr<cv::SIFT> sift = cv::SIFT::create(0, 3, 0.04, 10, 1.6);
    cv::Mat smallLive, smallTempl;
    cv::resize(live, smallLive, cv::Size(), scale, scale, cv::INTER_LINEAR_EXACT);
    cv::resize(templ, smallTempl, cv::Size(), scale, scale, cv::INTER_LINEAR_EXACT);
    cv::detail::ImageFeatures fl, ft;
    cv::detail::computeImageFeatures(sift, smallLive, fl, workMask);
    cv::detail::computeImageFeatures(sift, smallTempl, ft, workMask);
    fl.img_idx = 0;
    ft.img_idx = 1;
    cv::detail::BestOf2NearestMatcher matcher(false, 0.4f, 6, 6);
    cv::detail::MatchesInfo info;
    matcher(fl, ft, info);
    std::vector<cv::Point2f> from, to;
    for (const cv::DMatch& m : info.matches) {
        from.push_back(fl.keypoints[size_t(m.queryIdx)].pt / scale);
        to.push_back(ft.keypoints[size_t(m.trainIdx)].pt / scale);
    }
    return cv::findHomography(from, to, cv::RANSAC, 3.0, cv::noArray(), 2000, 0.995);
}

// The turn a homography makes, in degrees (x axis to the right, y down).
double turnOf(const cv::Mat& h) { return std::atan2(h.at<double>(1, 0), h.at<double>(0, 0)) * 180.0 / CV_PI; }

// Where h takes point p.
cv::Point2d apply(const cv::Mat& h, cv::Point2d p) {
    const cv::Matx33d m(h);
    const cv::Vec3d q = m * cv::Vec3d(p.x, p.y, 1.0);
    return {q[0] / q[2], q[1] / q[2]};
}

double meanDifference(const cv::Mat& a, const cv::Mat& b, cv::Rect inner) {
    cv::Mat diff;
    cv::absdiff(a(inner), b(inner), diff);
    return cv::mean(diff)[0];
}

TEST(AngleCorrectionAtCameraSize, MatchesWhatTheStitchingPipelineFinds) {
    const cv::Mat templ = cameraTemplate();
    // Away from the borders the turn and the move leave black.
    const cv::Rect inner(60, 60, W - 120, H - 120);
    struct Case {
        const char* what;
        std::vector<mm::RegionInput> regions;
        double turn;
        cv::Point move;
    } const cases[] = {
        {"default area, turned 1 degree", {}, 1.0, {0, 0}},
        {"default area, turned -2 degrees and moved", {}, -2.0, {9, -6}},
        // One small area: seen at the full work scale.
        {"one feature area", {mmtest::rectRegion(10, {700, 380, 520, 320})}, 1.5, {0, 0}},
        // Areas far apart: their bounds are large and seen reduced.
        {"two feature areas",
         {mmtest::rectRegion(10, {80, 80, 500, 400}), mmtest::ellipseRegion(10, {1300, 600, 500, 400})},
         -1.0,
         {-5, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat live = mmtest::turnedView(wideScene(), kMargin, c.turn, W, H);
        if (c.move != cv::Point()) {
            cv::Mat moved;
            mm::ImageCorrector::shiftImage(live, moved, c.move.x, c.move.y);
            live = moved;
        }
        mm::ImageCorrector corrector(0, W, H);
        corrector.prepareFeatureReference(0, c.regions, templ, angleOn());
        ASSERT_TRUE(corrector.features().ready(0));
        const cv::Mat& out = corrector.correctMotion(0, live, angleOn());
        const mm::CorrectionOutcome& o = corrector.outcome();
        ASSERT_TRUE(o.featureApplied) << o.featureNote.toStdString();
        EXPECT_GE(o.alignment.pointPairs, 30);

        const cv::Mat reference = stitchingHomography(live, templ, corrector.features().featureMask(0));
        ASSERT_FALSE(reference.empty());
        cv::Mat referenceOut;
        cv::warpPerspective(live, referenceOut, reference, live.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);

        // The camera turned by c.turn: the correction turns back by as much.
        EXPECT_NEAR(turnOf(o.alignment.homography), c.turn, 0.2);
        EXPECT_NEAR(turnOf(o.alignment.homography), turnOf(reference), 0.2);
        // Every corner of the picture lands within two pixels of where the pipeline puts it.
        for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(W, 0), cv::Point2d(W, H), cv::Point2d(0, H)})
            EXPECT_LE(cv::norm(apply(o.alignment.homography, corner) - apply(reference, corner)), 2.0) << corner;
        // The corrected picture is as close to the template as the pipeline's.
        const double ours = meanDifference(out, templ, inner);
        const double theirs = meanDifference(referenceOut, templ, inner);
        EXPECT_LT(ours, 2.0);
        EXPECT_LE(ours, theirs + 0.5) << theirs;
    }
}

TEST(AngleCorrectionAtCameraSize, BothCorrectionsWarpOnceAndAgreeWithTheTwoSteps) {
    // The homography, then the target moved and turned back onto its place: as one warp of the
    // picture, against the two steps one after the other (two warps of the whole picture).
    const cv::Mat templ = cameraTemplate();
    const std::vector<mm::RegionInput> regions = {mmtest::rectRegion(3, {760, 390, 400, 300})};
    const cv::Rect inner(60, 60, W - 120, H - 120);
    for (const int rotateAngle : {0, 5}) {
        SCOPED_TRACE(rotateAngle);
        mm::InspectionSettings s = angleOn();
        s.motionCorrect = true;
        s.rotateAngle = rotateAngle;
        s.maxOffset = 100;
        cv::Mat live;
        mm::ImageCorrector::shiftImage(mmtest::turnedView(wideScene(), kMargin, 1.0, W, H), live, 7, -5);
        mm::ImageCorrector once(0, W, H), twice(0, W, H);
        for (mm::ImageCorrector* c : {&once, &twice}) {
            c->prepareTarget(0, regions, templ, s);
            c->prepareFeatureReference(0, regions, templ, s);
            ASSERT_TRUE(c->targets().ready(0));
        }
        const cv::Mat& out = once.correct(0, live, s);
        twice.correctMotion(0, live, s);
        const cv::Mat& stepwise = twice.correctPosition(0, s);
        const mm::CorrectionOutcome& a = once.outcome();
        const mm::CorrectionOutcome& b = twice.outcome();
        ASSERT_TRUE(a.featureApplied);
        ASSERT_TRUE(a.targetApplied) << a.targetNote.toStdString();
        ASSERT_TRUE(b.targetApplied) << b.targetNote.toStdString();
        EXPECT_EQ(a.shift, b.shift);
        EXPECT_EQ(a.turned, rotateAngle != 0);
        EXPECT_EQ(a.turned, b.turned);
        EXPECT_DOUBLE_EQ(a.match.angle, b.match.angle);
        EXPECT_LT(meanDifference(out, stepwise, inner), 1.0);
        // Sampled once instead of twice: at least as close to the template.
        EXPECT_LE(meanDifference(out, templ, inner), meanDifference(stepwise, templ, inner) + 0.05);
        EXPECT_LT(meanDifference(out, templ, inner), 2.0);
    }
}

TEST(AngleCorrectionAtCameraSize, CamerasCorrectedSideBySideGiveThePicturesOfOneAfterTheOther) {
    // Four cameras, each turned a little differently, corrected on four threads at once and then
    // one after the other: the same homographies and the same pictures to the bit.
    const cv::Mat templ = cameraTemplate();
    constexpr int kCameras = 4;
    mm::InspectionSettings s = angleOn();
    s.motionCorrect = true;
    s.rotateAngle = 3;
    s.maxOffset = 60;
    const std::vector<mm::RegionInput> regions = {mmtest::rectRegion(3, {760, 390, 400, 300})};
    std::vector<cv::Mat> live;
    std::vector<std::unique_ptr<mm::ImageCorrector>> correctors;
    for (int c = 0; c < kCameras; ++c) {
        live.push_back(mmtest::turnedView(wideScene(), kMargin, 0.5 * (c - 1.5), W, H));
        correctors.push_back(std::make_unique<mm::ImageCorrector>(c, W, H));
        correctors.back()->prepareTarget(0, regions, templ, s);
        correctors.back()->prepareFeatureReference(0, regions, templ, s);
    }
    std::vector<cv::Mat> sideBySide(kCameras), homographies(kCameras);
    std::vector<std::thread> threads;
    for (int c = 0; c < kCameras; ++c)
        threads.emplace_back([&, c] {
            sideBySide[size_t(c)] = correctors[size_t(c)]->correct(0, live[size_t(c)], s).clone();
            homographies[size_t(c)] = correctors[size_t(c)]->outcome().alignment.homography.clone();
        });
    for (std::thread& t : threads) t.join();
    for (int c = 0; c < kCameras; ++c) {
        SCOPED_TRACE(c);
        mm::ImageCorrector alone(c, W, H);
        alone.prepareTarget(0, regions, templ, s);
        alone.prepareFeatureReference(0, regions, templ, s);
        const cv::Mat& out = alone.correct(0, live[size_t(c)], s);
        ASSERT_TRUE(alone.outcome().featureApplied);
        ASSERT_TRUE(alone.outcome().targetApplied);
        EXPECT_EQ(cv::norm(alone.outcome().alignment.homography, homographies[size_t(c)], cv::NORM_INF), 0);
        EXPECT_EQ(cv::norm(out, sideBySide[size_t(c)], cv::NORM_INF), 0);
    }
}

TEST(AngleCorrectionAtCameraSize, TheDetectorSeesTheFeatureAreasBoundsAtMostAtItsPixelBudget) {
    const cv::Mat templ = cameraTemplate();
    mm::FeatureAligner aligner(0, W, H);
    const double work = mm::FeatureAligner::workScale(W, H);
    struct Case {
        std::vector<mm::RegionInput> regions;
        bool reduced;
    } const cases[] = {
        {{}, true},
        {{mmtest::rectRegion(10, {700, 380, 520, 320})}, false},
        {{mmtest::rectRegion(10, {80, 80, 200, 200}), mmtest::rectRegion(10, {1600, 800, 200, 200})}, true},
    };
    for (const Case& c : cases) {
        aligner.prepare(0, c.regions, templ, angleOn());
        ASSERT_TRUE(aligner.ready(0));
        const cv::Rect bounds = aligner.detectBounds(0);
        // Every pixel of the feature mask lies inside what the detector sees.
        EXPECT_EQ(cv::countNonZero(aligner.featureMask(0)), cv::countNonZero(aligner.featureMask(0)(bounds)));
        EXPECT_EQ(bounds.x % 32, 0);
        EXPECT_EQ(bounds.y % 32, 0);
        EXPECT_EQ(aligner.detectScale(0) < 1.0, c.reduced);
        const double seen = bounds.area() * aligner.detectScale(0) * aligner.detectScale(0);
        EXPECT_LE(seen, mm::kFeatureDetectPixels * 1.001);
        EXPECT_LT(bounds.area(), int(W * work * H * work));
    }
}

}  // namespace
