// The corrections in front of the inspection: the shift and turn of the target correction, the
// feature-based perspective correction and its plausibility check, the kept buffers, and what
// the corrections are for, shown on whole images judged by the inspector.

#include "InspectionDrawing.h"
#include "inspection/ImageCorrector.h"
#include "inspection/Inspector.h"

#include <QtGlobal>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <atomic>
#include <cstdlib>

namespace {

constexpr int W = 320;
constexpr int H = 240;
constexpr int kMargin = 60;

mm::InspectionSettings corrections(bool motion, bool features, int rotateAngle = 0,
                                   int maxOffset = 8000) {
    mm::InspectionSettings s;
    s.filterSize = 3;
    s.alarmArea = 100;
    s.minSpot = 3;
    s.diffAmplify = 0;
    s.motionCorrect = motion;
    s.angleCorrect = features;
    s.rotateAngle = rotateAngle;
    s.maxOffset = maxOffset;
    return s;
}

const cv::Mat& moldScene() {
    static const cv::Mat scene = mmtest::texturedScene(W + 2 * kMargin, H + 2 * kMargin, 77, 160);
    return scene;
}

cv::Mat moldTemplate() { return mmtest::view(moldScene(), kMargin, 0, 0, W, H); }

std::atomic<int> g_lines{0};
QString g_lastLine;
void captureLines(QtMsgType, const QMessageLogContext&, const QString& msg) {
    ++g_lines;
    g_lastLine = msg;
}

TEST(ImageCorrection, BothOffGiveTheRawImageByteForByte) {
    mm::ImageCorrector corrector(0, W, H);
    const cv::Mat templ = moldTemplate();
    const auto s = corrections(false, false);
    corrector.prepareTarget(0, {}, templ, s);
    corrector.prepareFeatureReference(0, {}, templ, s);
    const cv::Mat raw = mmtest::view(moldScene(), kMargin, 5, -4, W, H);
    raw.copyTo(corrector.raw());  // as the cycle fetches a frame into the kept buffer
    const cv::Mat& out = corrector.correct(0, corrector.raw(), s);
    ASSERT_EQ(out.size(), raw.size());
    EXPECT_EQ(cv::norm(out, raw, cv::NORM_INF), 0);
    EXPECT_NE(out.data, raw.data);  // the kept buffer, not the caller's image
    EXPECT_FALSE(corrector.outcome().featureApplied);
    EXPECT_FALSE(corrector.outcome().targetApplied);
    // Colour frames pass through unchanged too.
    cv::Mat colour(H, W, CV_8UC4);
    cv::RNG(4).fill(colour, cv::RNG::UNIFORM, 0, 256);
    auto c = corrections(true, true, 10);
    c.colorAsMono = true;
    EXPECT_EQ(cv::norm(corrector.correct(0, colour, c), colour, cv::NORM_INF), 0);
}

TEST(ImageCorrection, TargetFoundTwelvePixelsRightMovesTheImageLeftWithABlackStripe) {
    const cv::Mat templ = moldTemplate();
    mm::ImageCorrector corrector(0, W, H);
    const auto s = corrections(true, false);
    corrector.prepareTarget(0, {mmtest::rectRegion(3, {100, 80, 90, 70})}, templ, s);
    // The camera looked 12 pixels further left: everything appears 12 pixels right.
    const cv::Mat live = mmtest::view(moldScene(), kMargin, -12, 0, W, H);
    const cv::Mat& out = corrector.correct(0, live, s);
    ASSERT_TRUE(corrector.outcome().targetApplied);
    EXPECT_EQ(corrector.outcome().shift, cv::Point(-12, 0));
    EXPECT_EQ(cv::countNonZero(out.colRange(W - 12, W)), 0);
    EXPECT_EQ(cv::norm(out.colRange(0, W - 12), live.colRange(12, W), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(out.colRange(0, W - 12), templ.colRange(0, W - 12), cv::NORM_INF), 0);
}

TEST(ImageCorrection, ThreeDegreesAreTurnedBackAboutTheTargetCentre) {
    constexpr int w = 400, h = 300;
    const cv::Mat templ = mmtest::view(mmtest::texturedScene(480, 380, 6, 300, 0), 40, 0, 0, w, h);
    mm::ImageCorrector corrector(0, w, h);
    const auto s = corrections(true, false, 10);
    const cv::Rect target(80, 60, 240, 180);
    corrector.prepareTarget(0, {mmtest::rectRegion(3, target)}, templ, s);
    const cv::Point centre(200, 150);
    const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(centre), 3.0, 1.0);
    cv::Mat live;
    cv::warpAffine(templ, live, turn, templ.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    const cv::Mat& out = corrector.correct(0, live, s);
    const mm::CorrectionOutcome& o = corrector.outcome();
    ASSERT_TRUE(o.targetApplied);
    EXPECT_TRUE(o.turned);
    EXPECT_NEAR(o.match.angle, -3.0, 0.2 + 1e-9);
    // Turned back: the target is found again at its place with no turn left.
    const mm::TargetMatch again = corrector.targets().find(0, out);
    ASSERT_TRUE(again.found);
    EXPECT_NEAR(again.angle, 0.0, 0.2 + 1e-9);
    EXPECT_LE(cv::norm(again.position + corrector.targets().searchRect(0).tl() - centre), 1.5);
    cv::Mat diff;
    cv::absdiff(out(target), templ(target), diff);
    EXPECT_LT(cv::mean(diff)[0], 10.0);
    // Corners uncovered by the turn are black.
    for (const cv::Point corner : {cv::Point(0, 0), cv::Point(w - 1, 0), cv::Point(0, h - 1),
                                   cv::Point(w - 1, h - 1)})
        EXPECT_EQ(out.at<uchar>(corner), 0) << corner;
}

TEST(ImageCorrection, TurnEqualsThePaddedCanvasDefinition) {
    // Shifting on a canvas of side max(W, H) * 1.414 and turning the whole canvas, then cutting the
    // window, against the warp computed for the window alone: equal to the bit.
    const cv::Mat source = mmtest::texturedScene(130, 90, 12, 30);
    struct Case {
        int dx, dy;
        double angle;
        cv::Point centre;
    } cases[] = {{0, 0, 3.0, {65, 45}},   {7, -4, -9.5, {30, 60}}, {-60, 50, 45.0, {100, 10}},
                 {200, 0, 10.0, {65, 45}}, {-3, 2, 170.0, {0, 0}}, {0, 0, 0.0, {65, 45}},
                 {1000, 0, 5.0, {65, 45}}};
    for (const Case& c : cases) {
        const int side = int(std::max(source.cols, source.rows) * 1.414);
        const int padX = (side - source.cols) / 2, padY = (side - source.rows) / 2;
        cv::Mat padded;
        cv::copyMakeBorder(source, padded, padY, padY, padX, padX, cv::BORDER_CONSTANT, 0);
        cv::Mat shifted;
        mm::ImageCorrector::shiftImage(padded, shifted, c.dx, c.dy);
        const cv::Mat turn = cv::getRotationMatrix2D(
            cv::Point2f(float(padX + c.centre.x), float(padY + c.centre.y)), c.angle, 1.0);
        cv::Mat rotated;
        cv::warpAffine(shifted, rotated, turn, shifted.size(), cv::INTER_LINEAR,
                       cv::BORDER_CONSTANT, 0);
        const cv::Mat expected = rotated(cv::Rect(padX, padY, source.cols, source.rows));
        cv::Mat out;
        mm::ImageCorrector::shiftAndTurn(source, out, c.dx, c.dy, c.angle, c.centre);
        EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0) << c.angle;
    }
}

TEST(ImageCorrection, ShiftFillsWhatDoesNotExistWithZero) {
    cv::Mat source(5, 6, CV_8UC4);
    cv::RNG(1).fill(source, cv::RNG::UNIFORM, 1, 256);
    for (const cv::Point d : {cv::Point(2, -1), cv::Point(-7, 0), cv::Point(0, 5), cv::Point(-1, 3)}) {
        cv::Mat out;
        mm::ImageCorrector::shiftImage(source, out, d.x, d.y);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const cv::Point s(x - d.x, y - d.y);
                const cv::Vec4b want = s.inside(cv::Rect(0, 0, 6, 5)) ? source.at<cv::Vec4b>(s)
                                                                       : cv::Vec4b(0, 0, 0, 0);
                ASSERT_EQ(out.at<cv::Vec4b>(y, x), want) << d << " " << x << "," << y;
            }
    }
}

TEST(ImageCorrection, IdenticalImageGivesANearIdentityHomography) {
    const cv::Mat templ = moldTemplate();
    mm::ImageCorrector corrector(0, W, H);
    const auto s = corrections(false, true);
    corrector.prepareFeatureReference(0, {}, templ, s);
    ASSERT_TRUE(corrector.features().ready(0));
    const cv::Mat& out = corrector.correct(0, templ, s);
    const mm::CorrectionOutcome& o = corrector.outcome();
    ASSERT_TRUE(o.featureApplied) << o.featureNote.toStdString();
    EXPECT_GE(o.alignment.pointPairs, 20);
    const cv::Mat h = o.alignment.homography / o.alignment.homography.at<double>(2, 2);
    EXPECT_LT(cv::norm(h, cv::Mat::eye(3, 3, CV_64F), cv::NORM_INF), 0.01);
    cv::Mat diff;
    cv::absdiff(out(cv::Rect(10, 10, W - 20, H - 20)), templ(cv::Rect(10, 10, W - 20, H - 20)), diff);
    EXPECT_LT(cv::mean(diff)[0], 1.0);
}

TEST(ImageCorrection, MatchesAreThoseOfTheStitchingMatcher) {
    // The same pairs as cv::detail::BestOf2NearestMatcher (confidence 0.4) finds between the
    // features of the live image and of template 0, taken with the same SIFT settings and mask.
    const cv::Mat templ = moldTemplate();
    const cv::Mat live = mmtest::turnedView(moldScene(), kMargin, 2.0, W, H);
    mm::FeatureAligner aligner(0, W, H);
    aligner.prepare(0, {}, templ, corrections(false, true));
    const mm::Alignment a = aligner.align(0, live);
    ASSERT_FALSE(a.homography.empty()) << a.note.toStdString();

    const cv::Ptr<cv::SIFT> sift = cv::SIFT::create(0, 3, 0.04, 10, 1.6);
    cv::detail::ImageFeatures liveFeatures, refFeatures;
    cv::detail::computeImageFeatures(sift, live, liveFeatures, aligner.featureMask(0));
    cv::detail::computeImageFeatures(sift, templ, refFeatures, aligner.featureMask(0));
    cv::detail::BestOf2NearestMatcher matcher(false, 0.4f, 6, 6);
    cv::detail::MatchesInfo info;
    matcher(liveFeatures, refFeatures, info);
    // The k-d trees of the nearest-neighbour search are built at random, so two searches of the
    // same descriptors may differ by a pair or two.
    const int expected = int(info.matches.size());
    EXPECT_NEAR(a.pointPairs, expected, std::max(2, expected / 10));
    EXPECT_GT(a.pointPairs, 20);
}

TEST(ImageCorrection, FeatureAreasFormTheMask) {
    mm::FeatureAligner aligner(0, W, H);
    const cv::Mat templ = moldTemplate();
    const auto s = corrections(false, true);
    aligner.prepare(0, {mmtest::rectRegion(10, {10, 10, 40, 30}), mmtest::rectRegion(1, {0, 0, 5, 5}),
                        mmtest::ellipseRegion(10, {200, 100, 60, 60})},
                    templ, s);
    const cv::Mat& mask = aligner.featureMask(0);
    ASSERT_EQ(mask.size(), cv::Size(W, H));  // 76800 pixels: no reduction
    EXPECT_EQ(cv::countNonZero(mask(cv::Rect(10, 10, 40, 30))), 1200);
    EXPECT_EQ(mask.at<uchar>(130, 230), 255);
    EXPECT_EQ(mask.at<uchar>(101, 201), 0);  // outside the ellipse, inside its square
    EXPECT_EQ(cv::countNonZero(mask), 1200 + cv::countNonZero(mmtest::ellipseRegion(10, {0, 0, 60, 60}).mask));
    // The last area empty: the default area instead.
    aligner.prepare(0, {mmtest::rectRegion(10, {10, 10, 40, 30}), mmtest::rectRegion(10, {5, 5, 0, 9})},
                    templ, s);
    EXPECT_EQ(cv::countNonZero(aligner.featureMask(0)), mm::defaultTargetRect(W, H).area());
    EXPECT_EQ(aligner.featureMask(0).at<uchar>(H / 4, W / 4), 255);
    // A camera of 1920 x 1080 works at sqrt(500000 / 2073600).
    EXPECT_NEAR(mm::FeatureAligner::workScale(1920, 1080), 0.49105, 1e-5);
    EXPECT_EQ(mm::FeatureAligner::workScale(640, 480), 1.0);
}

TEST(ImageCorrection, HomographiesThatFoldOrBlowUpTheImageAreRefused) {
    const auto m = [](double a, double b, double c, double d, double e, double f, double g = 0,
                      double h = 0, double i = 1) {
        return cv::Mat(cv::Matx33d(a, b, c, d, e, f, g, h, i));
    };
    const double turn = 2.0 * CV_PI / 180.0;
    struct Case {
        cv::Mat h;
        bool plausible;
    } cases[] = {
        {m(1, 0, 0, 0, 1, 0), true},
        {m(std::cos(turn), -std::sin(turn), 4, std::sin(turn), std::cos(turn), -3), true},
        {m(1.02, 0.01, 2, 0, 0.98, 1, 1e-5, 0), true},
        {m(-1, 0, W, 0, 1, 0), false},                 // mirrored: folds
        {m(0.2, 0, 0, 0, 0.2, 0), false},              // collapses to a small spot
        {m(1, 0, 0, 0, 1e-4, 0), false},               // nearly singular
        {m(1, 0, 2.5 * W, 0, 1, 0), false},            // moved more than its width away
        {m(4, 0, -1.5 * W, 0, 4, -1.5 * H), false},    // blown up four times
        {m(1, 0, 0, 0, 1, 0, -1.0 / W, 0), false},     // a corner through infinity
        {m(2, 0, 0, 0, 2, 0, 0, 0, 2), true},          // same as the identity
        {m(1, 0, 0, 0, 1, 0, 0, 0, 0), false},
        {m(1, 0, std::nan(""), 0, 1, 0), false},
        {cv::Mat::eye(2, 3, CV_64F), false},
    };
    for (const Case& c : cases) {
        QString why;
        EXPECT_EQ(mm::FeatureAligner::plausibleHomography(c.h, W, H, &why), c.plausible) << c.h;
        EXPECT_EQ(why.isEmpty(), c.plausible);
    }
}

TEST(ImageCorrection, AHomographyThatCollapsesThePictureIsNotAppliedAndTheLogSaysWhy) {
    // The live picture shows the mold shrunk to a third and mirrored all around: features match
    // in many places at once and RANSAC settles on a transform that squeezes the picture to
    // nearly nothing. It is not applied: the raw image is judged and the technical log says why.
    // The nearest-neighbour search builds its trees from the C library's random numbers: the
    // same start whatever ran before.
    std::srand(1);
    const cv::Mat templ = moldTemplate();
    mm::ImageCorrector corrector(0, W, H);
    const auto s = corrections(false, true);
    corrector.prepareFeatureReference(0, {}, templ, s);
    const cv::Mat zoom = cv::getRotationMatrix2D(cv::Point2f(W * 5 / 8.0f, H * 5 / 8.0f), 0, 0.3);
    cv::Mat live;
    cv::warpAffine(templ, live, zoom, templ.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    g_lines = 0;
    const QtMessageHandler previous = qInstallMessageHandler(captureLines);
    const cv::Mat& out = corrector.correct(0, live, s);
    qInstallMessageHandler(previous);
    const mm::CorrectionOutcome& o = corrector.outcome();
    ASSERT_FALSE(o.alignment.homography.empty()) << o.featureNote.toStdString();
    EXPECT_FALSE(o.featureApplied);
    EXPECT_EQ(cv::norm(out, live, cv::NORM_INF), 0);
    EXPECT_TRUE(o.featureNote.startsWith("homography not applied")) << o.featureNote.toStdString();
    EXPECT_EQ(g_lines.load(), 1);
    EXPECT_TRUE(g_lastLine.contains("the raw image is used")) << g_lastLine.toStdString();
}

TEST(ImageCorrection, TexturelessTargetIsNotUsableAndTheImageIsJudgedAsItIs) {
    const cv::Mat flat(H, W, CV_8UC1, cv::Scalar(120));
    mm::Inspector inspector(0, W, H);
    const auto s = corrections(true, true, 5);
    g_lines = 0;
    const QtMessageHandler previous = qInstallMessageHandler(captureLines);
    inspector.prepareTarget(0, {mmtest::rectRegion(3, {40, 40, 80, 60})}, flat, s);
    inspector.prepareFeatureReference(0, {}, flat, s);
    qInstallMessageHandler(previous);
    EXPECT_GE(g_lines.load(), 2);
    const cv::Mat live = moldTemplate();
    const cv::Mat& out = inspector.correct(0, live, s);
    EXPECT_EQ(cv::norm(out, live, cv::NORM_INF), 0);
    EXPECT_TRUE(inspector.correction().targetNote.startsWith("target not usable"))
        << inspector.correction().targetNote.toStdString();
    EXPECT_FALSE(inspector.correction().featureNote.isEmpty());
}

// ---- What the corrections are for ----

// Defect regions over the mold, each at least 10 pixels inside the image.
std::vector<mm::RegionInput> moldRegions() {
    return {mmtest::rectRegion(0, {10, 10, 140, 100}, 3, 25, 100),
            mmtest::rectRegion(0, {170, 10, 140, 100}, 3, 25, 100),
            mmtest::ellipseRegion(0, {10, 125, 140, 105}, 3, 25, 100),
            mmtest::rectRegion(0, {170, 125, 140, 105}, 3, 25, 100)};
}

bool judge(const cv::Mat& live, const mm::InspectionSettings& s, const cv::Mat& templ,
           const std::vector<mm::RegionInput>& regions) {
    mm::Inspector inspector(0, W, H);
    inspector.trainRegionModels(0, regions, mmtest::templateSet({templ}),
                                cv::Mat::zeros(H, W, CV_8UC1), s);
    inspector.prepareTarget(0, regions, templ, s);
    inspector.prepareFeatureReference(0, regions, templ, s);
    return inspector.inspect(0, inspector.correct(0, live, s), regions, s);
}

cv::Mat withPartLeft(cv::Mat image) {
    cv::circle(image, cv::Point(240, 170), 12, cv::Scalar(250), -1);
    return image;
}

TEST(CorrectionPurpose, EmptyMoldOfACameraThatMovedIsOkAndAPartLeftIsStillNg) {
    const cv::Mat templ = moldTemplate();
    const auto regions = moldRegions();
    ASSERT_TRUE(judge(templ, corrections(false, false), templ, regions));
    for (const cv::Point move : {cv::Point(3, 0), cv::Point(0, -3), cv::Point(-3, 2), cv::Point(2, 3)}) {
        const cv::Mat live = mmtest::view(moldScene(), kMargin, move.x, move.y, W, H);
        EXPECT_FALSE(judge(live, corrections(false, false), templ, regions)) << move;
        EXPECT_TRUE(judge(live, corrections(true, false), templ, regions)) << move;
        EXPECT_FALSE(judge(withPartLeft(live), corrections(true, false), templ, regions)) << move;
    }
}

TEST(CorrectionPurpose, EmptyMoldOfACameraThatTurnedIsOkAndAPartLeftIsStillNg) {
    const cv::Mat templ = moldTemplate();
    const auto regions = moldRegions();
    for (const double angle : {1.0, -1.0, 0.6}) {
        const cv::Mat live = mmtest::turnedView(moldScene(), kMargin, angle, W, H);
        // Turned by a full degree the picture no longer matches the template.
        if (std::abs(angle) >= 1.0) {
            EXPECT_FALSE(judge(live, corrections(false, false), templ, regions)) << angle;
        }
        // By the target turned back, or by the features.
        EXPECT_TRUE(judge(live, corrections(true, false, 2), templ, regions)) << angle;
        EXPECT_TRUE(judge(live, corrections(false, true), templ, regions)) << angle;
        EXPECT_FALSE(judge(withPartLeft(live), corrections(true, false, 2), templ, regions)) << angle;
        EXPECT_FALSE(judge(withPartLeft(live), corrections(false, true), templ, regions)) << angle;
    }
}

TEST(CorrectionPurpose, ProductShiftedByAQuarterOfTheSearchRectangleIsJudgedInPlace) {
    // A moulded part on a plain background; the target is most of the part, searched 60 pixels
    // around it: search rectangle 220 x 190.
    const cv::Mat part = mmtest::texturedScene(150, 110, 91, 40);
    const auto scene = [&part](cv::Point at) {
        cv::Mat m(H, W, CV_8UC1, cv::Scalar(40));
        part.copyTo(m(cv::Rect(at, part.size())));
        return m;
    };
    const cv::Point home(80, 60);
    const cv::Mat templ = scene(home);
    const cv::Rect target(home.x + 5, home.y + 5, 100, 70);
    const std::vector<mm::RegionInput> regions = {
        mmtest::rectRegion(3, target), mmtest::rectRegion(0, {home.x + 10, home.y + 10, 130, 90}, 3, 25, 100)};
    const auto s = corrections(true, false, 0, 60);
    const cv::Rect search(25, 5, 220, 190);
    for (const cv::Point move : {cv::Point(55, 0), cv::Point(-55, 47), cv::Point(0, -47), cv::Point(27, 23)}) {
        ASSERT_LE(std::abs(move.x), search.width / 4);
        ASSERT_LE(std::abs(move.y), search.height / 4);
        const cv::Mat live = scene(home + move);
        EXPECT_FALSE(judge(live, corrections(false, false), templ, regions)) << move;
        EXPECT_TRUE(judge(live, s, templ, regions)) << move;
        cv::Mat faulty = live.clone();
        cv::circle(faulty, home + move + cv::Point(90, 60), 8, cv::Scalar(0), -1);
        EXPECT_FALSE(judge(faulty, s, templ, regions)) << move;
    }
}

}  // namespace
