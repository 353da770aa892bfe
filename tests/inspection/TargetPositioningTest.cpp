// Target positioning: the shape model's pyramid, gradients and edges, the model points, the
// search with and without turning (equal to the step-by-step definition), and the target of a
// detection with its centre and search rectangle, including targets that cannot be used.

#include "InspectionDrawing.h"
#include "TargetReference.h"
#include "inspection/ShapeModel.h"
#include "inspection/ShapeScoring.h"
#include "inspection/ShapeSearch.h"
#include "inspection/TargetLocator.h"

#include <QtGlobal>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

TEST(ShapeModel, LevelCountKeepsAboutFifteenPixelsAtTheTop) {
    struct Case {
        int w, h, levels;
    } cases[] = {{100, 60, 3}, {29, 29, 1}, {30, 30, 2}, {1, 1, 1}, {400, 300, 5},
                 {1440, 810, 6}, {59, 1000, 2}, {0, 5, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(mm::ShapeModel::levelCountFor(c.w, c.h), c.levels) << c.w << " x " << c.h;
}

TEST(ShapeModel, TopLevelAnglesCoverTheRangeInTheTopStep) {
    // 5 degrees with 3 levels: -5 .. +5 in steps of 0.4.
    const std::vector<double> a = mm::topLevelAngles(5, 3);
    ASSERT_EQ(a.size(), 26u);
    EXPECT_DOUBLE_EQ(a.front(), -5.0);
    EXPECT_NEAR(a.back(), 5.0, 1e-9);
    EXPECT_NEAR(a[1] - a[0], 0.4, 1e-12);
    // 10 degrees with 5 levels: steps of 1.6, the last angle the one not beyond +10.
    const std::vector<double> b = mm::topLevelAngles(10, 5);
    ASSERT_EQ(b.size(), 13u);
    EXPECT_NEAR(b.back(), 9.2, 1e-9);
    EXPECT_EQ(mm::topLevelAngles(0, 4), std::vector<double>{0.0});
    EXPECT_DOUBLE_EQ(mm::angleStep(0), 0.1);
    EXPECT_DOUBLE_EQ(mm::angleStep(3), 0.8);
}

TEST(ShapeModel, BlockAveragingAndGradientsEqualTheirDefinitions) {
    const cv::Size sizes[] = {{37, 23}, {100, 3}, {1, 1}, {2, 2}, {1, 7}, {7, 1}, {64, 17}};
    for (const cv::Size s : sizes) {
        cv::Mat image(s, CV_8UC1);
        cv::RNG(s.area()).fill(image, cv::RNG::UNIFORM, 0, 256);
        cv::Mat half;
        mm::halveByBlockAverage(image, half);
        const cv::Mat expected = mmref::halve(image);
        ASSERT_EQ(half.size(), expected.size()) << s;
        if (!half.empty()) {
            EXPECT_EQ(cv::norm(half, expected, cv::NORM_INF), 0) << s;
        }

        cv::Mat ux, uy, rx, ry;
        mm::unitGradients(image, ux, uy);
        mmref::gradients(image, rx, ry);
        // Bit for bit: the search's scores must not depend on how the gradients were computed.
        EXPECT_EQ(cv::norm(ux, rx, cv::NORM_INF), 0) << s;
        EXPECT_EQ(cv::norm(uy, ry, cv::NORM_INF), 0) << s;
    }
}

TEST(ShapeModel, TopLevelEdgesAreThinAndFollowStrongEdgesIntoWeakOnes) {
    cv::Mat image = cv::Mat::zeros(40, 40, CV_8UC1);
    image(cv::Rect(20, 5, 20, 10)).setTo(100);  // strong step at x = 20, rows 5..14
    image(cv::Rect(20, 15, 20, 10)).setTo(8);   // weak step (magnitude 32) joining it, rows 15..24
    image(cv::Rect(10, 30, 30, 9)).setTo(8);    // weak step alone at x = 10, rows 30..38
    cv::Mat edges;
    mm::topLevelEdges(image, edges);
    EXPECT_GT(cv::countNonZero(edges.col(20).rowRange(6, 14)), 0);
    EXPECT_GT(cv::countNonZero(edges.colRange(19, 21).rowRange(17, 23)), 0);   // kept
    EXPECT_EQ(cv::countNonZero(edges.colRange(8, 12).rowRange(31, 38)), 0);    // dropped
    EXPECT_EQ(cv::countNonZero(edges.row(0)) + cv::countNonZero(edges.col(0)), 0);
    // Thin: along the strong step no row holds more than the two equal maxima of a step.
    for (int y = 7; y < 13; ++y) EXPECT_LE(cv::countNonZero(edges.row(y)), 2) << y;
}

TEST(ShapeModel, PointsAreEdgesInsideTheMaskWithOffsetsFromTheCentre) {
    cv::Mat patch(61, 80, CV_8UC1, cv::Scalar(30));
    cv::rectangle(patch, cv::Rect(15, 12, 40, 30), cv::Scalar(200), -1);
    mm::ShapeModel model;
    ASSERT_TRUE(model.build(patch, cv::Mat(), 0, 5));
    ASSERT_EQ(model.levelCount(), 3);
    EXPECT_EQ(model.leastMatch(), 5);
    for (int k = 0; k < 3; ++k) {
        const mm::ShapeLevel& l = model.level(k);
        EXPECT_EQ(l.width, 80 >> k);
        EXPECT_EQ(l.height, 61 >> k);
        ASSERT_FALSE(l.points.empty()) << k;
        for (const mm::ShapePoint& p : l.points) {
            // Offsets from the whole-pixel centre, also for an odd number of rows.
            const float x = p.rx + float(l.width / 2), y = p.ry + float(l.height / 2);
            ASSERT_EQ(x, std::floor(x));
            ASSERT_EQ(y, std::floor(y));
            ASSERT_GE(x, 0);
            ASSERT_LT(y, l.height);
            ASSERT_NEAR(std::hypot(p.ux, p.uy), 1.0, 1e-5);
        }
    }
    // A mask keeping only the left half keeps only points there.
    cv::Mat mask = cv::Mat::zeros(patch.size(), CV_8UC1);
    mask.colRange(0, 40).setTo(255);
    ASSERT_TRUE(model.build(patch, mask, 0, 5));
    for (const mm::ShapePoint& p : model.level(0).points) EXPECT_LT(p.rx + 40, 40);
}

TEST(ShapeModel, TargetsWithoutEdgesAreNotUsable) {
    const cv::Mat uniform(50, 50, CV_8UC1, cv::Scalar(128));
    cv::Mat tiny1(1, 1, CV_8UC1, cv::Scalar(9)), tiny2(2, 2, CV_8UC1, cv::Scalar(9));
    tiny2.at<uchar>(0, 0) = 250;
    cv::Mat textured = mmtest::texturedScene(50, 50, 3);
    const cv::Mat noMask = cv::Mat::zeros(50, 50, CV_8UC1);
    struct Case {
        cv::Mat patch, mask;
    } cases[] = {{uniform, {}}, {tiny1, {}}, {tiny2, {}}, {cv::Mat(), {}}, {textured, noMask},
                 {textured, cv::Mat::zeros(10, 10, CV_8UC1)}};
    for (const Case& c : cases) {
        mm::ShapeModel model;
        QString why;
        EXPECT_FALSE(model.build(c.patch, c.mask, 3, 5, &why)) << c.patch.size();
        EXPECT_FALSE(model.ready());
        EXPECT_FALSE(why.isEmpty());
        mm::ShapeSearch search;
        EXPECT_FALSE(search.find(model, textured).found);
    }
}

// ---- The search against its step-by-step definition ----

struct SearchCase {
    cv::Mat image;
    cv::Mat patch;
    int range;
};

SearchCase randomCase(int seed) {
    cv::RNG rng(uint64_t(seed) * 7919 + 1);
    const int W = rng.uniform(80, 170), H = rng.uniform(60, 130);
    const cv::Mat scene = mmtest::texturedScene(W + 40, H + 40, uint64_t(seed), 40);
    const cv::Mat templ = mmtest::view(scene, 20, 0, 0, W, H);
    const int w = rng.uniform(16, W / 2), h = rng.uniform(16, H / 2);
    const cv::Rect target(rng.uniform(0, W - w + 1), rng.uniform(0, H - h + 1), w, h);
    SearchCase c;
    c.range = seed % 3 == 0 ? 0 : rng.uniform(1, 7);
    c.patch = templ(target).clone();
    switch (seed % 4) {
    case 0:  // the camera moved
        c.image = mmtest::view(scene, 20, rng.uniform(-15, 16), rng.uniform(-15, 16), W, H);
        break;
    case 1:  // turned
        c.image = mmtest::turnedView(scene, 20, rng.uniform(-8.0, 8.0), W, H);
        break;
    case 2:  // unrelated picture
        c.image = mmtest::texturedScene(W, H, uint64_t(seed) + 1000, 40);
        break;
    default:  // the template itself, darker
        c.image = templ * 0.7;
    }
    return c;
}

TEST(ShapeSearch, EqualsTheStepByStepDefinition) {
    mm::ShapeSearch search;  // one search reused: kept buffers must not leak between calls
    int found = 0;
    for (int seed = 0; seed < 32; ++seed) {
        const SearchCase c = randomCase(seed);
        mm::ShapeModel model;
        if (!model.build(c.patch, cv::Mat(), c.range, 5)) continue;
        // Every other case on the 4-lane kernel, also where the processor has 8 lanes.
        mm::useWideScoring(seed % 2 == 0);
        const mm::TargetMatch fast = search.find(model, c.image);
        mm::useWideScoring(true);
        const mm::TargetMatch ref = mmref::find(model, c.image);
        ASSERT_EQ(fast.found, ref.found) << seed;
        ASSERT_EQ(fast.position, ref.position) << seed;
        ASSERT_EQ(fast.angle, ref.angle) << seed;
        ASSERT_EQ(fast.score, ref.score) << seed;
        found += fast.found;
    }
    EXPECT_GT(found, 12);
}

TEST(ShapeSearch, FindsAShiftedTargetToThePixel) {
    // Sharp edges: the score of a softened edge hardly changes within its blur.
    const cv::Mat scene = mmtest::texturedScene(360, 280, 5, 60, 0);
    const cv::Mat templ = mmtest::view(scene, 40, 0, 0, 280, 200);
    const cv::Rect target(90, 60, 101, 81);
    mm::ShapeModel model;
    ASSERT_TRUE(model.build(templ(target), cv::Mat(), 0, 5));
    mm::ShapeSearch search;
    const cv::Point centre(target.x + target.width / 2, target.y + target.height / 2);
    for (const cv::Point move : {cv::Point(0, 0), cv::Point(13, -7), cv::Point(-30, 25)}) {
        // The camera looks further right and down: the target appears moved by -move.
        const mm::TargetMatch m = search.find(model, mmtest::view(scene, 40, move.x, move.y, 280, 200));
        ASSERT_TRUE(m.found) << move;
        EXPECT_EQ(m.position, centre - move);
        EXPECT_EQ(m.angle, 0.0);
        EXPECT_GT(m.score, 0.8f);
    }
}

TEST(ShapeSearch, FindsATurnedTargetToAFifthOfADegree) {
    const cv::Mat scene = mmtest::texturedScene(480, 380, 6, 300, 0);
    const cv::Mat templ = mmtest::view(scene, 40, 0, 0, 400, 300);
    const cv::Rect target(80, 60, 240, 180);
    mm::ShapeModel model;
    ASSERT_TRUE(model.build(templ(target), cv::Mat(), 10, 5));
    mm::ShapeSearch search;
    const cv::Point centre(200, 150);
    for (const double angle : {-9.5, -7.0, -0.3, 3.0, 6.2, 9.5}) {
        // The picture turned by angle about the target centre (counter-clockwise on the screen)
        // is the model turned by -angle in image coordinates (x right, y down).
        const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(centre), angle, 1.0);
        cv::Mat live;
        cv::warpAffine(templ, live, turn, templ.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
        const mm::TargetMatch m = search.find(model, live);
        ASSERT_TRUE(m.found) << angle;
        EXPECT_NEAR(m.angle, -angle, 0.2 + 1e-9) << angle;
        EXPECT_LE(std::abs(m.position.x - centre.x) + std::abs(m.position.y - centre.y), 1) << angle;
    }
}

TEST(ShapeSearch, LowerLevelsLookAsFarAsTheLevelAboveCannotTellApart) {
    // A 100 x 90 target: its 25 x 22 top level scores alike from -2.4 to 0 degrees for a
    // picture turned by 3 degrees and takes -2.0. Two steps of the level above (0.8 degrees, then
    // 0.4) could never reach the true -3; the wider window of the lower levels does.
    const cv::Mat templ = mmtest::texturedScene(320, 240, 78, 160, 0);
    const cv::Rect target(110, 70, 100, 90);
    mm::ShapeModel model;
    ASSERT_TRUE(model.build(templ(target), cv::Mat(), 10, 5));
    ASSERT_EQ(model.levelCount(), 3);
    EXPECT_GT(mm::refineAngleSteps(model.level(2), 1), 4);
    EXPECT_GT(mm::refineAngleSteps(model.level(1), 0), 4);
    const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(160, 115), 3.0, 1.0);
    cv::Mat live;
    cv::warpAffine(templ, live, turn, templ.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    mm::ShapeSearch search;
    const mm::TargetMatch m = search.find(model, live);
    ASSERT_TRUE(m.found);
    // A 100-pixel target resolves about 0.3 degrees at full resolution.
    EXPECT_NEAR(m.angle, -3.0, 0.3);
    // A large model keeps the two steps of the level above.
    mm::ShapeLevel wide;
    wide.points = {{-300, 0, 1, 0}, {300, 0, 1, 0}};
    EXPECT_EQ(mm::refineAngleSteps(wide, 0), 4);
}

TEST(ShapeSearch, InvertedPolarityIsNotFound) {
    // A light mark on a dark part; in the live image it is dark on light.
    cv::Mat templ(150, 200, CV_8UC1, cv::Scalar(60));
    cv::rectangle(templ, cv::Rect(70, 55, 50, 30), cv::Scalar(200), -1);
    cv::circle(templ, cv::Point(95, 70), 9, cv::Scalar(60), -1);
    cv::line(templ, cv::Point(60, 50), cv::Point(130, 95), cv::Scalar(160), 3);
    const cv::Rect target(50, 40, 90, 60);
    for (const int range : {0, 5}) {
        mm::ShapeModel model;
        ASSERT_TRUE(model.build(templ(target), cv::Mat(), range, 5));
        mm::ShapeSearch search;
        EXPECT_TRUE(search.find(model, templ).found);
        const cv::Mat inverted = 255 - templ;
        const mm::TargetMatch m = search.find(model, inverted);
        EXPECT_FALSE(m.found) << range;
        EXPECT_EQ(m.position, cv::Point(0, 0));
        EXPECT_EQ(m.angle, 0.0);
    }
}

// ---- The target of a detection ----

mm::InspectionSettings positioning(int rotateAngle = 0, int maxOffset = 8000) {
    mm::InspectionSettings s = mmtest::plainSettings();
    s.motionCorrect = true;
    s.rotateAngle = rotateAngle;
    s.maxOffset = maxOffset;
    return s;
}

TEST(TargetLocator, TargetRegionOrDefaultAreaCentreAndSearchRectangle) {
    constexpr int W = 240, H = 180;
    const cv::Mat templ = mmtest::texturedScene(W, H, 21, 60, 0);
    struct Case {
        std::vector<mm::RegionInput> regions;
        int maxOffset;
        cv::Rect target, search;
    } cases[] = {
        // No target region: the default area from a quarter of the image to its far edges.
        {{}, 8000, {60, 45, 180, 135}, {0, 0, W, H}},
        // A target region; an angle-correction area before it does not count.
        {{mmtest::rectRegion(10, {5, 5, 50, 50}), mmtest::rectRegion(3, {100, 70, 41, 33}, 7)},
         20, {100, 70, 41, 33}, {80, 50, 81, 73}},
        // Touching the left edge: the search starts at x = 0.
        {{mmtest::rectRegion(3, {0, 60, 40, 40})}, 20, {0, 60, 40, 40}, {0, 40, 60, 80}},
        // Touching the bottom right corner.
        {{mmtest::rectRegion(3, {200, 150, 40, 30})}, 20, {200, 150, 40, 30}, {180, 130, 60, 50}},
        // An empty rectangle falls back to the default area.
        {{mmtest::rectRegion(3, {10, 10, 0, 20})}, 8000, {60, 45, 180, 135}, {0, 0, W, H}},
    };
    for (const Case& c : cases) {
        mm::TargetLocator locator(0, W, H);
        locator.prepare(1, c.regions, templ, positioning(0, c.maxOffset));
        ASSERT_TRUE(locator.ready(1)) << c.target;
        EXPECT_EQ(locator.targetRect(1), c.target);
        EXPECT_EQ(locator.targetCenter(1),
                  cv::Point(c.target.x + c.target.width / 2, c.target.y + c.target.height / 2));
        EXPECT_EQ(locator.searchRect(1), c.search);
        // The unmoved template puts the target centre where it is.
        const mm::TargetMatch m = locator.find(1, templ);
        ASSERT_TRUE(m.found) << c.target;
        EXPECT_EQ(m.position + locator.searchRect(1).tl(), locator.targetCenter(1));
    }
    mm::TargetLocator locator(0, W, H);
    locator.prepare(0, {mmtest::rectRegion(3, {100, 70, 41, 33}, 9)}, templ, positioning(5));
    EXPECT_EQ(locator.model(0).leastMatch(), 9);
    EXPECT_EQ(locator.model(0).rotationRange(), 5);
    for (const int angle : {0, 200}) {
        locator.prepare(0, {}, templ, positioning(angle));
        EXPECT_EQ(locator.model(0).rotationRange(), 0) << angle;
        EXPECT_EQ(locator.model(0).leastMatch(), mm::kDefaultLeastMatch);
    }
}

TEST(TargetLocator, NothingIsBuiltWithMotionCorrectionOffOrForColour) {
    constexpr int W = 120, H = 90;
    const cv::Mat templ = mmtest::texturedScene(W, H, 2);
    mm::TargetLocator locator(0, W, H);
    mm::InspectionSettings off = positioning();
    off.motionCorrect = false;
    locator.prepare(0, {}, templ, off);
    EXPECT_FALSE(locator.ready(0));
    mm::InspectionSettings colour = positioning();
    colour.colorAsMono = true;
    locator.prepare(0, {}, templ, colour);
    EXPECT_FALSE(locator.ready(0));
    // A model built earlier stays while motion correction is switched off.
    locator.prepare(0, {}, templ, positioning());
    locator.prepare(0, {}, templ, off);
    EXPECT_TRUE(locator.ready(0));
    EXPECT_FALSE(locator.find(0, cv::Mat(H, W + 1, CV_8UC1, cv::Scalar(0))).found);
    EXPECT_FALSE(locator.find(9, templ).found);
}

TEST(TargetLocator, AnyTargetPositionAndSizeIsSearchedWithoutReadingOutside) {
    // Targets at the image's corners and edges, tiny and full-size, with small and large search
    // margins and with turning: every search stays inside its image (checked by the sanitizer
    // builds) and gives an answer; a target of one or two pixels is not usable.
    constexpr int W = 97, H = 75;
    const cv::Mat templ = mmtest::texturedScene(W, H, 31, 30, 0);
    const cv::Mat live = mmtest::texturedScene(W, H, 32, 30);
    const cv::Rect targets[] = {{0, 0, 30, 30},  {W - 30, H - 30, 30, 30}, {0, H - 17, W, 17},
                                {W - 1, 0, 1, H}, {0, 0, W, H},             {40, 30, 1, 1},
                                {0, 0, 2, 2},     {W - 2, H - 2, 2, 2},     {5, 5, 31, 19}};
    for (const cv::Rect& t : targets)
        for (const int maxOffset : {1, 7, 8000})
            for (const int angle : {0, 15}) {
                mm::TargetLocator locator(0, W, H);
                locator.prepare(0, {mmtest::rectRegion(3, t)}, templ, positioning(angle, maxOffset));
                const bool tiny = t.area() <= 4;
                if (tiny) {
                    EXPECT_FALSE(locator.ready(0)) << t;
                    EXPECT_TRUE(locator.note(0).startsWith("target not usable")) << t;
                }
                if (!locator.ready(0)) continue;
                const mm::TargetMatch self = locator.find(0, templ);
                locator.find(0, live);
                if (t.width >= 30 && t.height >= 17 && maxOffset == 8000) {
                    EXPECT_TRUE(self.found) << t;
                    EXPECT_EQ(self.position + locator.searchRect(0).tl(), locator.targetCenter(0))
                        << t << " " << angle;
                }
            }
}

}  // namespace
