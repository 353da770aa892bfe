// Defect and similarity models: training rules, the two defect modes and the correlation score.

#include "InspectionDrawing.h"
#include "InspectionReference.h"
#include "inspection/DefectModel.h"
#include "inspection/SimilarityModel.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

// An all-255 mask: every pixel belongs to the region.
cv::Mat full(int w, int h) { return cv::Mat(h, w, CV_8UC1, cv::Scalar(255)); }

// Uniform gray values from base - spread to base + spread; the upper bound of cv::RNG UNIFORM is
// exclusive, hence the + 1; base 128 with spread 100 gives 28..228.
cv::Mat noisy(int w, int h, int base, int spread, uint64_t seed) {
    cv::Mat m(h, w, CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, base - spread, base + spread + 1);
    return m;
}

// Training order: reset, init with the mask size and mask, add each patch, then finish with
// sensitivity s, factor a and the same 100 and 150 the edge test passes to cv::Canny.
mm::DefectModel train(const std::vector<cv::Mat>& patches, const cv::Mat& mask, int s, int a) {
    mm::DefectModel m;
    m.reset();
    m.init(mask.cols, mask.rows, mask);
    for (const cv::Mat& p : patches) m.add(p);
    m.finish(s, a, 100, 150);
    return m;
}

// An untrained model returns an empty rectangle and a map with no pixel set.
TEST(DefectModel, UntrainedReportsNothing) {
    mm::DefectModel m;
    cv::Mat out;
    EXPECT_TRUE(m.defectPixels(cv::Mat(10, 10, CV_8UC1, cv::Scalar(9)), out).empty());
    EXPECT_EQ(cv::countNonZero(out), 0);
}

// With one template, pixels on its Canny edges get the band 0..255 so any live value passes there,
// while elsewhere the band is template plus or minus the sensitivity 25.
TEST(DefectModel, OneTemplateToleratesItsEdges) {
    // A dark square on a mid-gray ground: Canny edges along its outline.
    cv::Mat t(40, 40, CV_8UC1, cv::Scalar(120));
    cv::rectangle(t, cv::Rect(10, 10, 20, 20), cv::Scalar(20), -1);
    mm::DefectModel m = train({t}, full(40, 40), 25, 1);
    cv::Mat edges;
    cv::Canny(t, edges, 100, 150, 3, false);
    ASSERT_GT(cv::countNonZero(edges), 0);
    cv::Point edge;
    // The location of the maximum is the first edge pixel in row order.
    cv::minMaxLoc(edges, nullptr, nullptr, nullptr, &edge);
    EXPECT_EQ(m.lower().at<uchar>(edge), 0);
    EXPECT_EQ(m.upper().at<uchar>(edge), 255);

    cv::Mat live = t.clone();
    live.at<uchar>(edge) = 255;                // any value on an edge
    live.at<uchar>(2, 2) = 120 + 25;           // within the sensitivity
    live.at<uchar>(35, 3) = 120 - 26;          // beyond it
    cv::Mat out;
    m.defectPixels(live, out);
    EXPECT_EQ(out.at<uchar>(edge), 0);
    EXPECT_EQ(out.at<uchar>(2, 2), 0);
    EXPECT_EQ(out.at<uchar>(35, 3), 255);
    // Only the pixel beyond the sensitivity is flagged (255); the edge and in-band pixels stay 0.
    EXPECT_EQ(cv::countNonZero(out), 1);
}

// With a = 0 the band is only template plus or minus s; cv::add and cv::subtract saturate at 255
// and 0, and the model must match that.
TEST(DefectModel, TwoIdenticalTemplatesWithoutAmplifyGiveTemplatePlusMinusSensitivity) {
    const cv::Mat t = noisy(30, 20, 128, 100, 3);
    mm::DefectModel m = train({t, t}, full(30, 20), 25, 0);
    cv::Mat up, lo;
    cv::add(t, cv::Scalar(25), up);
    cv::subtract(t, cv::Scalar(25), lo);
    EXPECT_EQ(cv::norm(m.upper(), up, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(m.lower(), lo, cv::NORM_INF), 0);
}

// For a from 1 to 3 each band is mean plus or minus max(a times the standard deviation, s),
// clipped to 0..255; pixels outside the mask get 0 for both bounds.
TEST(DefectModel, BandFollowsTheSpreadOfSeveralTemplates) {
    const std::vector<cv::Mat> ts = {noisy(16, 12, 100, 20, 1), noisy(16, 12, 100, 20, 2),
                                     noisy(16, 12, 100, 20, 3)};
    cv::Mat mask = full(16, 12);
    mask(cv::Rect(0, 0, 4, 4)).setTo(0);
    const int s = 5;
    for (int a : {1, 2, 3}) {
        mm::DefectModel m = train(ts, mask, s, a);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                if (!mask.at<uchar>(y, x)) {
                    EXPECT_EQ(m.upper().at<uchar>(y, x), 0);
                    EXPECT_EQ(m.lower().at<uchar>(y, x), 0);
                    continue;
                }
                float mean = 0;
                for (const cv::Mat& t : ts) mean += t.at<uchar>(y, x);
                mean = mean / 3.0f;
                float var = 0;
                for (const cv::Mat& t : ts) var += (t.at<uchar>(y, x) - mean) * (t.at<uchar>(y, x) - mean);
                // Population deviation: the sum of squares is divided by the 3 templates, not by
                // 2.
                const float dev = std::sqrt(var / 3.0f);
                const float t = std::max(float(a) * dev, float(s));
                // Float rounding of the two evaluation orders may differ by one gray level at
                // most where mean +- t lands on an integer.
                EXPECT_NEAR(m.upper().at<uchar>(y, x), int(std::min(mean + t, 255.0f)), 1);
                EXPECT_NEAR(m.lower().at<uchar>(y, x), int(std::max(mean - t, 0.0f)), 1);
            }
    }
}

// Extreme sensitivities saturate instead of overflowing: a huge s gives upper 255 and lower 0
// everywhere, a negative one upper 0 and lower 255, an empty band.
TEST(DefectModel, SensitivityOutsideItsRangeNeverWrapsABand) {
    const std::vector<cv::Mat> ts = {noisy(8, 8, 128, 100, 1), noisy(8, 8, 128, 100, 2)};
    struct Case {
        int s, a, upper, lower;
    } cases[] = {{INT32_MAX, 0, 255, 0}, {INT32_MAX, 2, 255, 0}, {1000, 1, 255, 0},
                 {INT32_MIN, 0, 0, 255}, {-300, 0, 0, 255}};
    for (const Case& c : cases) {
        mm::DefectModel m = train(ts, full(8, 8), c.s, c.a);
        double lo = 0, hi = 0;
        cv::minMaxLoc(m.upper(), &lo, &hi);
        EXPECT_EQ(lo, c.upper);
        EXPECT_EQ(hi, c.upper);
        cv::minMaxLoc(m.lower(), &lo, &hi);
        EXPECT_EQ(lo, c.lower);
        EXPECT_EQ(hi, c.lower);
    }
}

// The flagged map and its bounding box must equal the mmref::bandPixels reference for every s and
// a.
TEST(DefectModel, BandPixelsEqualTheLoopDefinition) {
    const std::vector<cv::Mat> ts = {noisy(53, 31, 128, 30, 5), noisy(53, 31, 128, 30, 6)};
    cv::Mat mask = full(53, 31);
    cv::circle(mask, cv::Point(10, 10), 6, cv::Scalar(0), -1);
    // Negative sensitivities leave some bands empty (lower above upper): faulty throughout.
    for (int s : {10, -5, -40}) {
        for (int a : {0, 1, 2, 3}) {
            mm::DefectModel m = train(ts, mask, s, a);
            // The live picture spreads wider than the templates, so pixels fall on both sides of
            // the bands.
            const cv::Mat live = noisy(53, 31, 128, 60, 7 + a);
            cv::Mat out;
            const cv::Rect box = m.defectPixels(live, out);
            const cv::Mat ref = mmref::bandPixels(live, mask, m.lower(), m.upper());
            EXPECT_EQ(cv::norm(out, ref, cv::NORM_INF), 0) << s << " " << a;
            EXPECT_EQ(box, cv::boundingRect(ref));
        }
    }
}

// a = 4 selects mode 2, where tolerance equals s and a live pixel passes if it is within the
// tolerance of any one template.
TEST(DefectModel, NearestTemplateMode) {
    cv::Mat a(20, 20, CV_8UC1, cv::Scalar(50));
    cv::Mat b(20, 20, CV_8UC1, cv::Scalar(200));
    mm::DefectModel m = train({a, b}, full(20, 20), 25, 4);
    EXPECT_EQ(m.mode(), 2);
    EXPECT_EQ(m.tolerance(), 25);
    cv::Mat out;
    EXPECT_TRUE(m.defectPixels(b, out).empty());  // equal to B: nothing, though far from A
    EXPECT_EQ(cv::countNonZero(out), 0);

    for (int seed = 0; seed < 6; ++seed) {
        const std::vector<cv::Mat> ts = {noisy(40, 25, 100, 40, 20 + seed),
                                         noisy(40, 25, 110, 40, 30 + seed),
                                         noisy(40, 25, 105, 10, 40 + seed)};
        cv::Mat mask = full(40, 25);
        cv::ellipse(mask, cv::Point(20, 12), cv::Size(8, 5), 0, 0, 360, cv::Scalar(0), -1);
        mm::DefectModel n = train(ts, mask, 12 + seed, 4);
        const cv::Mat live = noisy(40, 25, 104, 30, 50 + seed);
        n.defectPixels(live, out);
        // Every pixel must match the mmref::nearestPixels reference; the ellipse cut from the mask
        // must stay unflagged.
        EXPECT_EQ(cv::norm(out, mmref::nearestPixels(live, mask, ts, 12 + seed), cv::NORM_INF), 0);
    }
}

// The model is trained for 10 x 10; fits rejects an 11 x 10 patch, and defectPixels on it reports
// nothing.
TEST(DefectModel, PatchOfAnotherSizeDoesNotFit) {
    mm::DefectModel m = train({noisy(10, 10, 100, 5, 1)}, full(10, 10), 25, 1);
    EXPECT_TRUE(m.trained());
    EXPECT_FALSE(m.fits(cv::Mat(11, 10, CV_8UC1)));
    cv::Mat out;
    EXPECT_TRUE(m.defectPixels(cv::Mat(11, 10, CV_8UC1, cv::Scalar(0)), out).empty());
}

// With a 5 x 5 mask for a 12 x 10 model, even the inverted patch yields no defect pixels and the
// similarity score is 0; the 3 x 3 patch is not added.
TEST(RegionModels, MaskOrPatchOfAnotherSizeIsNotRead) {
    const cv::Mat t = noisy(12, 10, 100, 50, 3);
    mm::DefectModel d;
    d.init(12, 10, full(5, 5));
    d.add(t);
    d.add(noisy(3, 3, 100, 5, 1));  // ignored
    d.finish(5, 1);
    cv::Mat out;
    EXPECT_TRUE(d.defectPixels(255 - t, out).empty());
    mm::SimilarityModel s;
    s.init(12, 10, full(5, 5));
    s.add(t);
    s.finish();
    EXPECT_DOUBLE_EQ(s.score(t), 0.0);
}

// Same training order as train, with no parameters for finish.
mm::SimilarityModel trainSimilarity(const std::vector<cv::Mat>& ts, const cv::Mat& mask) {
    mm::SimilarityModel m;
    m.reset();
    m.init(mask.cols, mask.rows, mask);
    for (const cv::Mat& t : ts) m.add(t);
    m.finish();
    return m;
}

// The score is a percentage: identical or both-uniform pictures score 100, a uniform picture
// against texture scores 0, and the inverted texture (correlation -1) gives 0, not a negative
// value.
TEST(SimilarityModel, EdgeCasesOfTheScore) {
    const cv::Mat uniform(20, 20, CV_8UC1, cv::Scalar(90));
    const cv::Mat textured = noisy(20, 20, 128, 100, 9);
    EXPECT_DOUBLE_EQ(trainSimilarity({uniform}, full(20, 20)).score(uniform), 100.0);
    EXPECT_DOUBLE_EQ(trainSimilarity({uniform}, full(20, 20)).score(cv::Mat(20, 20, CV_8UC1, cv::Scalar(7))), 100.0);
    EXPECT_DOUBLE_EQ(trainSimilarity({textured}, full(20, 20)).score(uniform), 0.0);
    EXPECT_DOUBLE_EQ(trainSimilarity({textured}, full(20, 20)).score(textured), 100.0);
    EXPECT_DOUBLE_EQ(trainSimilarity({textured}, full(20, 20)).score(255 - textured), 0.0);  // r = -1
    mm::SimilarityModel none;
    EXPECT_DOUBLE_EQ(none.score(uniform), 0.0);
    // A mask that leaves nothing: no samples to compare.
    EXPECT_DOUBLE_EQ(trainSimilarity({textured}, cv::Mat::zeros(20, 20, CV_8UC1)).score(textured), 0.0);
}

// Sizes grow from 17 x 9 to 134 x 54 with 1 to 4 templates; the live picture is the first template
// plus saturating noise, inside an elliptical mask.
TEST(SimilarityModel, ScoreEqualsThePlainFormula) {
    for (int seed = 0; seed < 10; ++seed) {
        const int w = 17 + seed * 13, h = 9 + seed * 5;
        std::vector<cv::Mat> ts;
        for (int k = 0; k < 1 + seed % 4; ++k) ts.push_back(noisy(w, h, 120, 60, 100 * seed + k));
        cv::Mat mask = cv::Mat::zeros(h, w, CV_8UC1);
        cv::ellipse(mask, cv::Point(w / 2, h / 2), cv::Size(w / 2, h / 2), 0, 0, 360,
                    cv::Scalar(255), -1);
        cv::Mat live = ts[0].clone();
        cv::RNG rng(seed);
        cv::Mat noise(h, w, CV_8UC1);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 40 + seed * 10);
        cv::add(live, noise, live);
        const mm::SimilarityModel m = trainSimilarity(ts, mask);
        // The number of samples compared equals the number of mask pixels.
        EXPECT_EQ(m.sampleLength(), cv::countNonZero(mask));
        EXPECT_DOUBLE_EQ(m.score(live), mmref::score(live, mask, ts)) << seed;
    }
}

// dotU8 and sumU8 must equal plain loops for 0, 1, lengths around 16 (15, 16, 17) and longer runs.
TEST(SimilarityModel, IntegerSumsMatchScalarLoops) {
    std::vector<uchar> a(5000), b(5000);
    cv::RNG rng(4);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = uchar(rng.uniform(0, 256));
        b[i] = uchar(rng.uniform(0, 256));
    }
    for (int n : {0, 1, 15, 16, 17, 100, 4999}) {
        uint64_t dot = 0, sum = 0;
        for (int i = 0; i < n; ++i) {
            dot += uint64_t(a[size_t(i)]) * b[size_t(i)];
            sum += a[size_t(i)];
        }
        EXPECT_EQ(mm::dotU8(a.data(), b.data(), n), dot) << n;
        EXPECT_EQ(mm::sumU8(a.data(), n), sum) << n;
    }
    // 80000 products of 255 x 255 = 65025 sum to 5202000000, beyond the 32-bit range, so the
    // result matches only if the sums never wrap at 32 bits.
    std::vector<uchar> big(16 * 5000, 255);  // long runs of the largest products
    EXPECT_EQ(mm::dotU8(big.data(), big.data(), int(big.size())), uint64_t(big.size()) * 65025u);
}

}  // namespace
