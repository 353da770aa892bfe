/*
 * Builds the multi-level edge-gradient model of a target patch, and holds helpers that the search
 * shares. build median-filters the patch and halves it level by level with halveByBlockAverage,
 * halving the mask alongside. It takes edges from topLevelEdges on the top level and from
 * levelEdges below. It keeps each edge pixel inside the mask as an offset from the level's
 * whole-pixel centre, with its unit Sobel gradient from unitGradients, both as structs and as
 * double columns. build must succeed, setting ready, before level() is read; clear empties the
 * model. angleStep, topLevelAngles and refineAngleSteps fix the angles a search tries.
 */
#include "inspection/ShapeModel.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <cmath>

namespace mm {

namespace {

// The top level keeps about this many pixels on its shorter side.
constexpr int kTopLevelSide = 15;
// Top-level Canny thresholds on the float Sobel magnitude.
constexpr float kTopEdgeHigh = 50.0f;
constexpr float kTopEdgeLow = 25.0f;
// Lower levels: cv::Canny threshold from kLevelEdgeBase (top) to kLevelEdgeBase + kLevelEdgeSpan
// (level 0); when a level gives fewer than kFewEdges edge pixels the threshold falls by
// kEdgeFall while it is above kLowestEdgeThreshold and the edges stay below the wanted share.
constexpr double kLevelEdgeBase = 60.0;
constexpr double kLevelEdgeSpan = 140.0;
constexpr int kFewEdges = 30;
constexpr double kEdgeFall = 0.8;
constexpr double kLowestEdgeThreshold = 10.0;
// Wanted edge count after a too-sparse first try: kEdgeShare of the level's pixels at level 0,
// rising with the level index; e.g. a 100 x 60 level 0 wants 0.015 x 6000 = 90 edge pixels.
constexpr double kEdgeShare = 0.015;
// Angle step of the rotating search at level 0, degrees.
constexpr double kBaseAngleStep = 0.1;

// Reflects an index one step past either end without repeating the end (n = 5: -1 gives 1, 5 gives
// 3); only one step beyond is handled, which is all unitGradientRow passes. A single row maps
// everything to 0, since its reflection would fall outside.
int mirrored(int i, int n) {
    if (n == 1) return 0;
    if (i < 0) return -i;
    if (i >= n) return 2 * n - 2 - i;
    return i;
}

inline void unitOf(int gx, int gy, float& ux, float& uy) {
    // A zero gradient gives (0, 0), so such a point adds nothing to a dot-product score.
    const float m = std::sqrt(float(gx * gx + gy * gy));
    ux = m > 0 ? float(gx) / m : 0.0f;
    uy = m > 0 ? float(gy) / m : 0.0f;
}

// Edges of a lower level: cv::Canny, with a falling threshold when it finds too few.
void levelEdges(const cv::Mat& image, int level, int levelCount, int levelsAbove, cv::Mat& edges) {
    // The high threshold rises linearly with the distance from the top: with 4 levels, level 2
    // gets 60 + floor(140 / 3) = 106, level 1 gets 153 and level 0 gets 200. levelCount is at
    // least 2 here, since only levels below the top come in.
    double t = kLevelEdgeBase + std::floor(kLevelEdgeSpan * levelsAbove / (levelCount - 1));
    // The low threshold is two thirds of the high one, with a 3 x 3 aperture and the L1 gradient
    // magnitude.
    cv::Canny(image, edges, 2.0 * t / 3.0, t, 3, false);
    int count = cv::countNonZero(edges);
    // Enough edges at the first threshold ends it; the retries below aim at the larger area share,
    // not at kFewEdges.
    if (count >= kFewEdges) return;
    const double wanted =
        (kEdgeShare * level / levelCount + kEdgeShare) * double(image.cols) * double(image.rows);
    // Each pass multiplies the threshold by 0.8 (200, 160, 128, ...); the last pass may run just
    // under kLowestEdgeThreshold, and the loop can end with fewer edges than wanted, which are
    // then kept as they are.
    while (t > kLowestEdgeThreshold && count < wanted) {
        t *= kEdgeFall;
        cv::Canny(image, edges, 2.0 * t / 3.0, t, 3, false);
        count = cv::countNonZero(edges);
    }
}

}  // namespace

// Doubles 15 until it passes the shorter side: side 100 lets 30 and 60 fit but not 120, so 3
// levels with a top about 25 pixels across; a side below 30 gives 1 level. The 64-bit shift and
// the cap of 30 keep the shift from overflowing.
int ShapeModel::levelCountFor(int width, int height) {
    const int side = std::min(width, height);
    int levels = 1;
    while (levels < 30 && (int64_t(kTopLevelSide) << levels) <= side) ++levels;
    return levels;
}

double angleStep(int level) { return kBaseAngleStep * double(int64_t(1) << level); }

std::vector<double> topLevelAngles(int rotationRange, int levelCount) {
    std::vector<double> angles;
    // No rotation, or no levels, searches angle 0 alone.
    if (rotationRange <= 0 || levelCount < 1) return {0.0};
    const double step = angleStep(levelCount - 1);
    // The small allowance keeps +range itself when 2 * range is a whole number of steps.
    const int count = int(std::floor(2.0 * rotationRange / step + 1e-9));
    // Range 10 with 3 levels: step 0.4, count 50, angles -10 to +10 in 51 values; range 5 with 5
    // levels: step 1.6, count 6, so the last angle is 4.6 and +5 itself is not tried.
    for (int i = 0; i <= count; ++i) angles.push_back(-rotationRange + i * step);
    return angles;
}

int refineAngleSteps(const ShapeLevel& above, int level) {
    // The radius is at least 1, so the resolution below is at most 45 degrees.
    double radius = 1.0;
    for (const ShapePoint& p : above.points)
        radius = std::max(radius, std::hypot(double(p.rx), double(p.ry)));
    const double resolution = std::atan(1.0 / radius) * 180.0 / CV_PI;
    // Each level doubles the step, so this is 4 steps of level k, i.e. two steps of the level
    // above.
    const int byStep = int(std::lround(2.0 * angleStep(level + 1) / angleStep(level)));
    // The resolution term wins for small models: radius 10 above and level 1 (step 0.2) give
    // atan(0.1) = 5.71 degrees, so ceil(28.5) = 29 steps either way; the 1e-9 keeps an exact
    // multiple from rounding up a step.
    return std::max(byStep, int(std::ceil(resolution / angleStep(level) - 1e-9)));
}

void halveByBlockAverage(const cv::Mat& src, cv::Mat& dst) {
    CV_Assert(src.type() == CV_8UC1);
    const int w = src.cols / 2;
    const int h = src.rows / 2;
    // A 1-pixel side gives an empty result.
    dst.create(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y) {
        const uchar* a = src.ptr<uchar>(2 * y);
        const uchar* b = src.ptr<uchar>(2 * y + 1);
        uchar* out = dst.ptr<uchar>(y);
        int x = 0;
#if CV_SIMD128
        // Two neighbouring bytes read as one 16-bit lane: low byte + high byte is their sum.
        const cv::v_uint16x8 low = cv::v_setall_u16(0xff);
        const auto pairSums = [&low](const uchar* p) {
            const cv::v_uint16x8 v = cv::v_reinterpret_as_u16(cv::v_load(p));
            return (v & low) + (v >> 8);
        };
        // x + 16 <= w keeps the 32-byte loads inside the 2w bytes of each source row.
        for (; x + 16 <= w; x += 16) {
            // s0 holds the 2 x 2 sums of outputs x to x + 7 and s1 those of x + 8 to x + 15; each
            // sum is at most 1020, so 16 bits hold it, and after the shift v_pack never saturates,
            // giving the scalar tail's truncated mean.
            const cv::v_uint16x8 s0 = pairSums(a + 2 * x) + pairSums(b + 2 * x);
            const cv::v_uint16x8 s1 = pairSums(a + 2 * x + 16) + pairSums(b + 2 * x + 16);
            cv::v_store(out + x, cv::v_pack(s0 >> 2, s1 >> 2));
        }
#endif
        for (; x < w; ++x)
            out[x] = uchar((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]) >> 2);
    }
}

void unitGradientRow(const cv::Mat& level, int y, int x0, int x1, float* ux, float* uy) {
    const int w = level.cols;
    // Rows above and below are mirrored, so the first and last row get a gradient too; a
    // single-row level mirrors onto itself and gets gy = 0.
    const uchar* r0 = level.ptr<uchar>(mirrored(y - 1, level.rows));
    const uchar* r1 = level.ptr<uchar>(y);
    const uchar* r2 = level.ptr<uchar>(mirrored(y + 1, level.rows));
    // The first and last column carry no gradient.
    const int inner0 = std::max(x0, 1);
    const int inner1 = std::min(x1, w - 1);
    for (int x = x0; x < std::min(inner0, x1); ++x) ux[x - x0] = uy[x - x0] = 0.0f;
    for (int x = std::max(inner1, x0); x < x1; ++x) ux[x - x0] = uy[x - x0] = 0.0f;
    int x = inner0;
#if CV_SIMD128
    const cv::v_float32x4 zero = cv::v_setzero_f32();
    // Eight columns per pass; x + 8 <= inner1 <= w - 1 keeps the x + 1 loads within the row.
    for (; x + 8 <= inner1; x += 8) {
        const auto load = [](const uchar* p) {
            return cv::v_reinterpret_as_s16(cv::v_load_expand(p));
        };
        const cv::v_int16x8 l0 = load(r0 + x - 1), l1 = load(r1 + x - 1), l2 = load(r2 + x - 1);
        const cv::v_int16x8 m0 = load(r0 + x), m2 = load(r2 + x);
        const cv::v_int16x8 q0 = load(r0 + x + 1), q1 = load(r1 + x + 1), q2 = load(r2 + x + 1);
        // Sobel sums of expanded bytes are at most 1020 in size and fit in 16 bits.
        const cv::v_int16x8 gx = (q0 + q1 + q1 + q2) - (l0 + l1 + l1 + l2);
        const cv::v_int16x8 gy = (l2 + m2 + m2 + q2) - (l0 + m0 + m0 + q0);
        cv::v_int32x4 gxa, gxb, gya, gyb;
        cv::v_expand(gx, gxa, gxb);
        cv::v_expand(gy, gya, gyb);
        const cv::v_int32x4 gxs[2] = {gxa, gxb};
        const cv::v_int32x4 gys[2] = {gya, gyb};
        for (int half = 0; half < 2; ++half) {
            const cv::v_float32x4 fx = cv::v_cvt_f32(gxs[half]);
            const cv::v_float32x4 fy = cv::v_cvt_f32(gys[half]);
            // Squared sums stay below 2^24 and are exact in float, as in unitOf; the select
            // replaces the 0 / 0 of a vanishing gradient by 0.
            const cv::v_float32x4 m = cv::v_sqrt(fx * fx + fy * fy);
            const cv::v_float32x4 none = m == zero;
            const int at = x - x0 + 4 * half;
            cv::v_store(ux + at, cv::v_select(none, zero, fx / m));
            cv::v_store(uy + at, cv::v_select(none, zero, fy / m));
        }
    }
#endif
    for (; x < inner1; ++x) {
        const int gx = (r0[x + 1] + 2 * r1[x + 1] + r2[x + 1]) - (r0[x - 1] + 2 * r1[x - 1] + r2[x - 1]);
        const int gy = (r2[x - 1] + 2 * r2[x] + r2[x + 1]) - (r0[x - 1] + 2 * r0[x] + r0[x + 1]);
        unitOf(gx, gy, ux[x - x0], uy[x - x0]);
    }
}

void unitGradients(const cv::Mat& level, cv::Mat& ux, cv::Mat& uy) {
    ux.create(level.size(), CV_32F);
    uy.create(level.size(), CV_32F);
    for (int y = 0; y < level.rows; ++y)
        unitGradientRow(level, y, 0, level.cols, ux.ptr<float>(y), uy.ptr<float>(y));
}

// Float Sobel with cv::Sobel's default border, thinning, then hysteresis by flood fill. A level
// under 3 pixels on a side gets no edges, which makes build refuse such a patch.
void topLevelEdges(const cv::Mat& level, cv::Mat& edges) {
    edges = cv::Mat::zeros(level.size(), CV_8UC1);
    if (level.rows < 3 || level.cols < 3) return;
    cv::Mat gx, gy, mag;
    cv::Sobel(level, gx, CV_32F, 1, 0, 3);
    cv::Sobel(level, gy, CV_32F, 0, 1, 3);
    cv::magnitude(gx, gy, mag);
    // Non-maximum suppression along the quantised gradient direction; the outermost ring has
    // only one neighbour along some directions and is left out.
    cv::Mat thin = cv::Mat::zeros(level.size(), CV_32F);
    for (int y = 1; y + 1 < level.rows; ++y) {
        for (int x = 1; x + 1 < level.cols; ++x) {
            const float m = mag.at<float>(y, x);
            if (m <= 0) continue;
            float d = cv::fastAtan2(gy.at<float>(y, x), gx.at<float>(y, x));
            // Folding to [0, 180) treats opposite gradients alike; only the axis matters for the
            // comparison.
            if (d >= 180.0f) d -= 180.0f;
            int ax, ay;  // one neighbour along the direction; the other is opposite
            // With y pointing down, 45 degrees (gx = gy > 0) compares the down-right and up-left
            // neighbours, and 135 degrees compares the down-left and up-right ones.
            if (d < 22.5f || d >= 157.5f) ax = 1, ay = 0;
            else if (d < 67.5f) ax = 1, ay = 1;
            else if (d < 112.5f) ax = 0, ay = 1;
            else ax = -1, ay = 1;
            // Greater-or-equal keeps both pixels of a flat ridge two pixels wide.
            if (m >= mag.at<float>(y + ay, x + ax) && m >= mag.at<float>(y - ay, x - ax))
                thin.at<float>(y, x) = m;
        }
    }
    // Hysteresis: sure edges, then weak pixels 8-connected to them.
    std::vector<cv::Point> stack;
    for (int y = 0; y < level.rows; ++y)
        for (int x = 0; x < level.cols; ++x)
            if (thin.at<float>(y, x) >= kTopEdgeHigh) {
                edges.at<uchar>(y, x) = 255;
                stack.emplace_back(x, y);
            }
    // Each pixel is marked before it is pushed, so it enters the stack at most once; the outer
    // ring stays 0 in thin, below kTopEdgeLow, and is never marked.
    while (!stack.empty()) {
        const cv::Point p = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const cv::Point q(p.x + dx, p.y + dy);
                if (q.x < 0 || q.y < 0 || q.x >= level.cols || q.y >= level.rows) continue;
                if (edges.at<uchar>(q) || thin.at<float>(q) < kTopEdgeLow) continue;
                edges.at<uchar>(q) = 255;
                stack.push_back(q);
            }
    }
}

void ShapeModel::clear() {
    m_levels.clear();
    m_ready = false;
}

bool ShapeModel::build(const cv::Mat& patch, const cv::Mat& mask, int rotationRange,
                       int leastMatch, QString* reason) {
    // Cleared first, so any refusal below leaves the model not ready with no levels; the rotation
    // range and least match are still stored.
    clear();
    m_rotationRange = std::max(rotationRange, 0);
    m_leastMatch = leastMatch;
    const auto refuse = [reason](const QString& why) {
        if (reason) *reason = why;
        return false;
    };
    // A patch of another type is refused with the same message.
    if (patch.empty() || patch.type() != CV_8UC1)
        return refuse(QStringLiteral("the target patch is empty"));
    const bool masked = !mask.empty();
    if (masked && (mask.type() != CV_8UC1 || mask.size() != patch.size()))
        return refuse(QStringLiteral("the target mask does not fit its patch"));

    const int levels = levelCountFor(patch.cols, patch.rows);
    std::vector<cv::Mat> images(static_cast<size_t>(levels)), masks(static_cast<size_t>(levels));
    cv::medianBlur(patch, images[0], 3);
    if (masked) masks[0] = mask;
    for (int k = 1; k < levels; ++k) {
        halveByBlockAverage(images[size_t(k - 1)], images[size_t(k)]);
        // With a 0/255 mask a halved pixel is at least 63 when any of its four pixels was set, so
        // the mask widens; a mask of 1s keeps a pixel only when all four were set.
        if (masked) halveByBlockAverage(masks[size_t(k - 1)], masks[size_t(k)]);
    }
    std::vector<ShapeLevel> built(static_cast<size_t>(levels));
    // Top level first, so a refusal names the highest level without points.
    for (int k = levels - 1; k >= 0; --k) {
        const cv::Mat& image = images[size_t(k)];
        cv::Mat edges, ux, uy;
        if (k == levels - 1)
            topLevelEdges(image, edges);
        else
            levelEdges(image, k, levels, levels - 1 - k, edges);
        unitGradients(image, ux, uy);
        ShapeLevel& level = built[size_t(k)];
        level.width = image.cols;
        level.height = image.rows;
        // The centre in whole pixels, as the target centre and the search candidates: a turned
        // model then keeps its shape at angle 0 instead of growing by a pixel at odd sizes.
        const int cx = image.cols / 2;
        const int cy = image.rows / 2;
        for (int y = 0; y < image.rows; ++y) {
            const uchar* e = edges.ptr<uchar>(y);
            const uchar* m = masked ? masks[size_t(k)].ptr<uchar>(y) : nullptr;
            for (int x = 0; x < image.cols; ++x) {
                // Edge pixels outside the mask are left out.
                if (!e[x] || (m && !m[x])) continue;
                level.points.push_back(
                    {float(x - cx), float(y - cy), ux.at<float>(y, x), uy.at<float>(y, x)});
            }
        }
        // Column copies in double, read by the search when it turns points.
        for (const ShapePoint& p : level.points) {
            level.rx.push_back(p.rx);
            level.ry.push_back(p.ry);
            level.ux.push_back(p.ux);
            level.uy.push_back(p.uy);
        }
        // The partly built levels are dropped, and the model stays not ready.
        if (level.points.empty())
            return refuse(QStringLiteral("no edge inside the target at pyramid level %1 of %2 "
                                         "(%3 x %4 pixels)")
                              .arg(k)
                              .arg(levels)
                              .arg(image.cols)
                              .arg(image.rows));
    }
    m_levels = std::move(built);
    m_ready = true;
    return true;
}

}  // namespace mm
