// Gray band, spot pixels and the blob stage against their step-by-step definitions.

#include "InspectionDrawing.h"
#include "InspectionReference.h"
#include "inspection/BlobAnalysis.h"
#include "inspection/SpotDetection.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

// Fills an h-row, w-column 8-bit single-channel image with uniform values 0 to 255 (the upper
// bound 256 is exclusive), so the same seed always gives the same picture and a failure repeats.
cv::Mat randomImage(int w, int h, uint64_t seed) {
    cv::Mat m(h, w, CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// Exact equality: sizes and types must match and the largest absolute pixel difference must be
// zero, so one differing byte fails the comparison.
bool same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(GrayBand, EqualsTheTwoThresholds) {
    const cv::Mat p = randomImage(37, 23, 1);
    // Each pair is lo, hi; the set holds single-value bands ({100,100}, {0,0}, {255,255}), the
    // full range and the inverted band {60,40}, where lo exceeds hi.
    const int cases[][2] = {{0, 50}, {0, 255}, {100, 100}, {200, 255}, {60, 40}, {255, 255}, {0, 0}};
    for (const auto& c : cases) {
        cv::Mat out;
        mm::grayBand(p, c[0], c[1], out);
        EXPECT_TRUE(same(out, mmref::grayBand(p, c[0], c[1]))) << c[0] << ".." << c[1];
    }
    // With lo 60 above hi 40 no pixel can lie in the band, so the output must come back all zero
    // rather than as the complement of a band.
    cv::Mat empty;
    mm::grayBand(p, 60, 40, empty);
    EXPECT_EQ(cv::countNonZero(empty), 0);
}

TEST(GrayBand, BandsOfTheFunctions) {
    struct Case {
        int function, a, b, lo, hi;
    } cases[] = {
        {1, 12800, 0, 0, 50},           // "Min Gray" 0, "Max Gray" 50
        {1, (10 << 8) | 90, 0, 10, 90},  // bytes in the wrong order are put right
        {1, 0x10045 | (39 << 8), 0, 39, 69},  // bits above 15 play no part
        {4, 0, 0x1ff, 0, 255},          // only bits 0-7 of paramB
        {4, 0, 50, 0, 50},
        {5, 0, 200, 200, 255},
        {7, 0, 128, 128, 255},
        {11, 0, 77, 77, 255},  // codes without a function of their own read as white area
    };
    // Worked decoding from the table: for function 1, 0x10045 | (39 << 8) is 0x12745; dropping the
    // bits above 15 leaves 0x2745, whose bytes 39 and 0x45 = 69 give the band 39..69; for function
    // 4, paramB 0x1ff keeps 0xff, so the band is 0..255.
    for (const Case& c : cases) {
        const mm::GrayBandBounds b = mm::spotBand(c.function, c.a, c.b);
        EXPECT_EQ(b.lo, c.lo) << c.function << " " << c.a;
        EXPECT_EQ(b.hi, c.hi) << c.function << " " << c.a;
    }
}

TEST(SpotPixels, SparseSelectionsAndGrayMasksEqualBandAndMasks) {
    // Long stretches outside the band (whole 64-pixel blocks without a selected pixel) and masks
    // holding values other than 0 and 255, which pass into the result bit by bit.
    for (int seed = 0; seed < 12; ++seed) {
        // Widths run 64, 93, 122 up to 383, so most rows end inside a partial 64-pixel block;
        // heights run 4 to 15.
        const int w = 64 + seed * 29, h = 4 + seed;
        // The background value 200 lies outside the band 0..60 used below, so the only selected
        // pixels come from the small circles, whose values 0..59 fall inside it.
        cv::Mat p(h, w, CV_8UC1, cv::Scalar(200));
        cv::RNG rng(300 + seed);
        for (int k = 0; k < 1 + seed; ++k)
            cv::circle(p, cv::Point(rng.uniform(0, w), rng.uniform(0, h)), rng.uniform(0, 4),
                       cv::Scalar(rng.uniform(0, 60)), -1);
        const cv::Mat m1 = randomImage(w, h, 400 + seed);
        // Two of every three seeds get a second mask of 0/255 values; seeds divisible by 3 pass an
        // empty Mat, which bandAndMasks must treat as no second mask, so the expected mask e is
        // then m1 alone.
        const cv::Mat m2 = seed % 3 ? cv::Mat(randomImage(w, h, 500 + seed) > 20) : cv::Mat();
        cv::Mat e = m1.clone();
        if (!m2.empty()) cv::bitwise_and(m1, m2, e);
        // The reference receives the masks already combined by bitwise AND, while bandAndMasks
        // receives them separately and must combine them itself, gray mask values included.
        const cv::Mat ref = mmref::spotPixels(p, e, 0, 60, 4, 0);
        cv::Mat fast(p.size(), CV_8UC1);
        // Row flags start at 7 so that a row bandAndMasks leaves unwritten shows up as a mismatch
        // instead of passing as 0.
        std::vector<uchar> rows(size_t(h), 7);
        const cv::Rect box = mm::bandAndMasks(p, m1, m2, 0, 60, fast, rows.data());
        EXPECT_TRUE(same(fast, ref)) << seed;
        // The returned box must equal the box of non-zero pixels of the expected result, and each
        // row flag must be 1 exactly where that row holds a selected pixel.
        EXPECT_EQ(box, mm::nonZeroBox(ref)) << seed;
        for (int y = 0; y < h; ++y)
            EXPECT_EQ(rows[size_t(y)], cv::countNonZero(ref.row(y)) > 0 ? 1 : 0) << seed << " " << y;
    }
}

TEST(SpotPixels, FusedPassEqualsBandAndMasks) {
    for (int seed = 0; seed < 20; ++seed) {
        const int w = 5 + seed * 7, h = 3 + seed * 3;
        const cv::Mat p = randomImage(w, h, 10 + seed);
        cv::Mat m1 = randomImage(w, h, 100 + seed) > 60;
        cv::Mat m2 = randomImage(w, h, 200 + seed) > 30;
        // lo and hi wander over the byte range and are sometimes inverted: seed 7 gives lo 77 and
        // hi (259 + 40) % 256 = 43, so that case selects nothing and checks the empty box.
        const int lo = seed * 11 % 256, hi = (seed * 37 + 40) % 256;
        cv::Mat fast(p.size(), CV_8UC1);
        // Called without the row-flag pointer, unlike the test above.
        const cv::Rect box = mm::bandAndMasks(p, m1, m2, lo, hi, fast);
        cv::Mat e;
        cv::bitwise_and(m1, m2, e);
        const cv::Mat ref = mmref::spotPixels(p, e, lo, hi, 1, 0);
        EXPECT_TRUE(same(fast, ref)) << seed;
        cv::Mat single(p.size(), CV_8UC1);
        // The same result must come from the combined mask passed as the only mask, and from
        // mm::spotPixels given the same arguments as the reference.
        mm::bandAndMasks(p, e, cv::Mat(), lo, hi, single);  // no second mask
        EXPECT_TRUE(same(single, ref)) << seed;
        cv::Mat mine;
        mm::spotPixels(p, e, lo, hi, 1, 0, mine);
        EXPECT_TRUE(same(mine, ref)) << seed;
        // An empty selection must give an empty rectangle; otherwise the box must match OpenCV's
        // bounding rectangle of the non-zero pixels.
        if (cv::countNonZero(ref) == 0)
            EXPECT_TRUE(box.empty());
        else
            EXPECT_EQ(box, cv::boundingRect(ref)) << seed;
    }
}

TEST(BlobAnalysis, ElementMorphologyEqualsOpenCv) {
    for (int seed = 0; seed < 9; ++seed) {
        // The last picture is large enough for the OpenCV path.
        const int w = seed == 8 ? 400 : 1 + seed * 9, h = seed == 8 ? 200 : 1 + seed * 5;
        cv::Mat src = randomImage(w, h, 70 + seed);
        // Odd seeds are thresholded to 0/255, even seeds stay gray.
        if (seed % 2) src = src > 128;  // binary as well as gray pictures
        for (int k = 1; k <= 12; ++k) {
            for (bool erode : {true, false}) {
                cv::Mat mine, theirs;
                mm::morphElement(src, mine, k, erode);
                // OpenCV runs with a constant border at its default morphology border value, which
                // keeps pixels outside the image out of both erosion and dilation; morphElement
                // must treat the edges the same way.
                if (erode)
                    cv::erode(src, theirs, mmref::ellipse(k), cv::Point(-1, -1), 1,
                              cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
                else
                    cv::dilate(src, theirs, mmref::ellipse(k), cv::Point(-1, -1), 1,
                               cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
                ASSERT_TRUE(same(mine, theirs)) << w << "x" << h << " k " << k << " " << erode;
            }
        }
    }
}

TEST(BlobAnalysis, CroppedMorphologyEqualsWholePatch) {
    // Scattered blobs of several sizes near the edges and in the middle, every element size
    // combination the functions use.
    for (int seed = 0; seed < 12; ++seed) {
        cv::Mat s = cv::Mat::zeros(90, 120, CV_8UC1);
        cv::RNG rng(seed);
        const int blobs = 1 + seed % 6;
        for (int b = 0; b < blobs; ++b) {
            const cv::Point c(rng.uniform(0, 120), rng.uniform(0, 90));
            cv::circle(s, c, rng.uniform(1, 9), cv::Scalar(255), -1);
            cv::rectangle(s, cv::Rect(rng.uniform(0, 118), rng.uniform(0, 88), rng.uniform(1, 6),
                                      rng.uniform(1, 6)),
                          cv::Scalar(255), -1);
        }
        // closeSize 0 means no closing, so the expected input is the raw patch; other sizes close
        // it first through the reference spot step with an all-255 mask and the band 1..255, which
        // selects every non-zero pixel.
        for (int closeSize : {0, 1, 4, 9}) {
            for (int k : {1, 2, 3, 5, 8}) {
                cv::Mat pixels = s.clone();
                if (closeSize > 0)
                    pixels = mmref::spotPixels(s, cv::Mat(s.size(), CV_8UC1, cv::Scalar(255)), 1,
                                               255, 7, closeSize);
                // The reference works on the already closed picture, while analyseBlobs receives
                // the raw patch, its non-zero box and closeSize and must do the closing itself;
                // both get the same offset (7, 9) for the reported rectangles.
                const mmref::Blobs ref = mmref::blobs(pixels, k, cv::Point(7, 9));

                cv::Mat alarm = cv::Mat::zeros(s.size(), CV_8UC1);
                // The buffer holds mm::kMaxAlarmRects entries; rectCount tells how many were
                // filled, and each is compared in order with the reference.
                std::vector<mm::AlarmRect> rects(mm::kMaxAlarmRects);
                mm::BlobScratch scratch;
                const mm::BlobOutcome out =
                    mm::analyseBlobs(s, mm::nonZeroBox(s), closeSize, k, alarm, cv::Point(7, 9),
                                     rects.data(), scratch);
                ASSERT_EQ(out.area, ref.value) << seed << " " << closeSize << " " << k;
                ASSERT_EQ(out.contourCount, ref.contours);
                ASSERT_EQ(out.rectCount, int(ref.rects.size()));
                for (int r = 0; r < out.rectCount; ++r) {
                    EXPECT_EQ(rects[size_t(r)].left, ref.rects[size_t(r)].left);
                    EXPECT_EQ(rects[size_t(r)].top, ref.rects[size_t(r)].top);
                    EXPECT_EQ(rects[size_t(r)].right, ref.rects[size_t(r)].right);
                    EXPECT_EQ(rects[size_t(r)].bottom, ref.rects[size_t(r)].bottom);
                }
                // The alarm image starts at zero, so after the call it must hold exactly the
                // opened picture.
                EXPECT_TRUE(same(alarm, ref.opened));
            }
        }
    }
}

TEST(BlobAnalysis, BlobsFarApartKeepTheOrderOfTheWholePatch) {
    // Groups of blobs separated by long empty stretches, some side by side in one row band,
    // some touching the patch edges.
    for (int seed = 0; seed < 10; ++seed) {
        // A tall, narrow patch: each group of 1 to 3 circles sits within 8 rows of y, and the next
        // group starts 5 to 119 rows lower, leaving long empty stretches between groups.
        cv::Mat s = cv::Mat::zeros(700, 90, CV_8UC1);
        cv::RNG rng(500 + seed);
        int y = rng.uniform(0, 20);
        while (y < 690) {
            const int n = rng.uniform(1, 4);
            for (int b = 0; b < n; ++b)
                cv::circle(s, cv::Point(rng.uniform(0, 90), y + rng.uniform(0, 8)),
                           rng.uniform(1, 7), cv::Scalar(255), -1);
            y += rng.uniform(5, 120);
        }
        for (int closeSize : {0, 3}) {
            for (int k : {1, 3, 4}) {
                const cv::Mat closed =
                    closeSize ? mmref::spotPixels(s, cv::Mat(s.size(), CV_8UC1, cv::Scalar(255)), 1,
                                                  255, 7, closeSize)
                              : s;
                const mmref::Blobs ref = mmref::blobs(closed, k, cv::Point(0, 0));
                cv::Mat alarm = cv::Mat::zeros(s.size(), CV_8UC1);
                std::vector<mm::AlarmRect> rects(mm::kMaxAlarmRects);
                mm::BlobScratch scratch;
                const mm::BlobOutcome out = mm::analyseBlobs(
                    s, mm::nonZeroBox(s), closeSize, k, alarm, cv::Point(), rects.data(), scratch);
                ASSERT_EQ(out.area, ref.value);
                ASSERT_EQ(out.contourCount, ref.contours);
                // Every case must hold at least three contours, so the order of the rectangles is
                // really exercised.
                ASSERT_GT(ref.contours, 2);
                // Only top-left corners are compared here; they are enough to show the rectangles
                // come out in the reference's order.
                for (int r = 0; r < out.rectCount; ++r) {
                    ASSERT_EQ(rects[size_t(r)].top, ref.rects[size_t(r)].top) << seed << " " << r;
                    ASSERT_EQ(rects[size_t(r)].left, ref.rects[size_t(r)].left) << seed << " " << r;
                }
                EXPECT_TRUE(same(alarm, ref.opened));
            }
        }
    }
}

TEST(BlobAnalysis, WideAndGrayPicturesEqualTheWholePatch) {
    // Pictures several 64-pixel words wide with blobs on and across word edges; the gray ones
    // (values other than 0 and 255) take the byte morphology, the 0/255 ones the bit rows
    // unless an element is too large for them.
    for (int seed = 0; seed < 8; ++seed) {
        const bool gray = seed % 2 == 1;
        cv::Mat s = cv::Mat::zeros(70 + seed * 3, 257 + seed * 61, CV_8UC1);
        cv::RNG rng(900 + seed);
        for (int b = 0; b < 25; ++b) {
            // Half the circles centre within 3 pixels of a multiple of 64 (uniform(-3, 4) gives
            // -3..3), so they straddle word boundaries; the others land anywhere across the width.
            const int x = rng.uniform(0, 2) ? 64 * rng.uniform(0, s.cols / 64 + 1) + rng.uniform(-3, 4)
                                            : rng.uniform(0, s.cols);
            // Gray pictures use values 1..255, so every circle stays non-zero and counts as
            // foreground.
            const int v = gray ? rng.uniform(1, 256) : 255;
            cv::circle(s, cv::Point(x, rng.uniform(0, s.rows)), rng.uniform(1, 8), cv::Scalar(v),
                       -1);
        }
        // A full-height 5-pixel column on the last columns makes every row touch the right edge.
        cv::rectangle(s, cv::Rect(s.cols - 5, 0, 5, s.rows), cv::Scalar(255), -1);  // right edge
        // Sizes above kDirectElementMax take OpenCV's morphology inside the byte path.
        for (int closeSize : {0, 3, 9, 11}) {
            for (int k : {1, 2, 3, 6, 9, 10}) {
                cv::Mat closed = s;
                // Here the expected closing comes straight from cv::morphologyEx with the elliptic
                // element and the default border value, not from the reference spot step.
                if (closeSize > 0)
                    cv::morphologyEx(s, closed, cv::MORPH_CLOSE, mmref::ellipse(closeSize),
                                     cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                                     cv::morphologyDefaultBorderValue());
                const mmref::Blobs ref = mmref::blobs(closed, k, cv::Point(3, 4));
                cv::Mat alarm(s.size(), CV_8UC1, cv::Scalar(0));
                // The expected alarm is this prefilled alarm OR the opened picture, so
                // analyseBlobs must leave the 7-valued corner in place rather than overwrite the
                // alarm.
                cv::rectangle(alarm, cv::Rect(0, 0, 40, 10), cv::Scalar(7), -1);  // kept by OR
                cv::Mat refAlarm = alarm.clone();
                cv::bitwise_or(refAlarm, ref.opened, refAlarm);
                std::vector<mm::AlarmRect> rects(mm::kMaxAlarmRects);
                mm::BlobScratch scratch;
                const mm::BlobOutcome out = mm::analyseBlobs(
                    s, mm::nonZeroBox(s), closeSize, k, alarm, cv::Point(3, 4), rects.data(), scratch);
                ASSERT_EQ(out.area, ref.value) << seed << " " << closeSize << " " << k;
                ASSERT_EQ(out.contourCount, ref.contours) << seed << " " << closeSize << " " << k;
                ASSERT_EQ(out.rectCount, int(ref.rects.size()));
                for (int r = 0; r < out.rectCount; ++r) {
                    ASSERT_EQ(rects[size_t(r)].left, ref.rects[size_t(r)].left) << seed << " " << r;
                    ASSERT_EQ(rects[size_t(r)].top, ref.rects[size_t(r)].top) << seed << " " << r;
                    ASSERT_EQ(rects[size_t(r)].right, ref.rects[size_t(r)].right);
                    ASSERT_EQ(rects[size_t(r)].bottom, ref.rects[size_t(r)].bottom);
                }
                // The full comparison covers both the kept corner and the opened blobs.
                ASSERT_TRUE(same(alarm, refAlarm)) << seed << " " << closeSize << " " << k;
            }
        }
    }
}

TEST(BlobAnalysis, AreaIsTheSumOfContourAreas) {
    cv::Mat s = cv::Mat::zeros(60, 80, CV_8UC1);
    // Rect(5, 5, 21, 16) fills 21 x 16 pixels, but a contour runs through the centres of the outer
    // pixels and encloses 20 x 15, so the area counts contour area, not pixels.
    cv::rectangle(s, cv::Rect(5, 5, 21, 16), cv::Scalar(255), -1);   // contour 20 x 15 = 300
    cv::rectangle(s, cv::Rect(40, 30, 11, 11), cv::Scalar(255), -1);  // 10 x 10 = 100
    mm::BlobScratch scratch;
    const mm::BlobOutcome out =
        mm::analyseBlobs(s, mm::nonZeroBox(s), 0, 1, cv::Mat(), cv::Point(), nullptr, scratch);
    EXPECT_EQ(out.area, 400);
    EXPECT_EQ(out.contourCount, 2);
    EXPECT_EQ(out.rectCount, 0);  // no rectangles asked for
}

TEST(BlobAnalysis, ElementSizesOutsideTheRangeAreBroughtIn) {
    EXPECT_EQ(mm::clampElementSize(0), 1);
    EXPECT_EQ(mm::clampElementSize(-5), 1);
    EXPECT_EQ(mm::clampElementSize(3), 3);
    // Any size above the maximum comes back as mm::kMaxElementSize.
    EXPECT_EQ(mm::clampElementSize(100000), mm::kMaxElementSize);
    cv::Mat s = cv::Mat::zeros(20, 20, CV_8UC1);
    cv::rectangle(s, cv::Rect(5, 5, 4, 4), cv::Scalar(255), -1);
    mm::BlobScratch scratch;
    // Size 0 would throw inside OpenCV; it works as size 1 (no opening).
    const mm::BlobOutcome out =
        mm::analyseBlobs(s, mm::nonZeroBox(s), 0, 0, cv::Mat(), cv::Point(), nullptr, scratch);
    // The 4 x 4 square encloses a 3 x 3 contour, so 9 shows that element size 0 ran as 1 and the
    // square was neither removed nor shrunk.
    EXPECT_EQ(out.area, 9);
}

}  // namespace
