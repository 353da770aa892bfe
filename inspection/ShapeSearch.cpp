/*
 * Finds a shape model in a grey image, coarse to fine, over a pyramid halved like the model's. The
 * top level tries each centre where the model's box fits, at each top-level angle. Each lower
 * level tries a 5 x 5 square around twice the best centre above, at angles around the best one.
 * buildPlane fills zero-bordered unit-gradient planes over the window, placePoints turns the model
 * into plane offsets for one angle, and scoreRange scores through blockSums. They share m_window
 * and the point arrays, so they must run in that order.
 */
#include "inspection/ShapeSearch.h"

#include "inspection/ShapeScoring.h"

#include <opencv2/core/hal/intrin.hpp>
#include <algorithm>
#include <cmath>
#include <limits>

namespace mm {

namespace {

// Lower levels search this many pixels either way around twice the best centre above.
constexpr int kRefineReach = 2;

// std::lround (nearest, halves away from zero) without the library call; both steps are exact
// for the offsets of a model.
inline int roundHalfAway(double v) {
    // -2.5: whole -2, rest -0.5, result -3; 2.5 gives 3; 2.4 gives 2.
    const int whole = int(v);
    const double rest = v - double(whole);
    return whole + (rest >= 0.5) - (rest <= -0.5);
}

}  // namespace

// Level 0 is the input image itself; m_pyramid[0] is never filled.
const cv::Mat& ShapeSearch::levelImage(int k) const { return k == 0 ? m_image : m_pyramid[size_t(k)]; }

void ShapeSearch::buildPyramid(const cv::Mat& image, int levels) {
    m_image = image;
    // The level array only grows, so its Mats are reused between calls.
    if (int(m_pyramid.size()) < levels) m_pyramid.resize(size_t(levels));
    for (int k = 1; k < levels; ++k) halveByBlockAverage(levelImage(k - 1), m_pyramid[size_t(k)]);
}

cv::Size ShapeSearch::reach(const ShapeLevel& level, const std::vector<double>& angles) {
    // Bounding box of the points; it always contains the centre, since it starts at 0.
    float left = 0, right = 0, top = 0, bottom = 0;
    for (const ShapePoint& p : level.points) {
        left = std::min(left, p.rx);
        right = std::max(right, p.rx);
        top = std::min(top, p.ry);
        bottom = std::max(bottom, p.ry);
    }
    // A turned offset is linear in the point, so its largest size over the points lies at a corner
    // of their bounding box; it is rounded after turning and may lie half a pixel further out.
    double rx = 0, ry = 0;
    for (const double angle : angles) {
        const double rad = angle * CV_PI / 180.0;
        const double c = std::cos(rad), s = std::sin(rad);
        for (const float x : {left, right})
            for (const float y : {top, bottom}) {
                rx = std::max(rx, std::fabs(x * c - y * s));
                ry = std::max(ry, std::fabs(x * s + y * c));
            }
    }
    // A box of -10..10 by -5..5 at angle 0 gives Size(11, 6); the ceil and the +1 cover the
    // rounding of turned offsets.
    return cv::Size(int(std::ceil(rx)) + 1, int(std::ceil(ry)) + 1);
}

void ShapeSearch::buildPlane(int k, const Range& range, cv::Size reach) {
    const cv::Mat& level = levelImage(k);
    // A block reads whole registers of candidates: up to kBlockColumns - 1 columns past x1.
    m_window = cv::Rect(range.x0 - reach.width, range.y0 - reach.height,
                        range.x1 - range.x0 + 2 * reach.width + kBlockColumns,
                        range.y1 - range.y0 + 2 * reach.height + 1);
    const size_t size = size_t(m_window.width) * size_t(m_window.height);
    // The planes only grow; every cell of the window is rewritten below, so old contents never
    // leak.
    if (m_gx.size() < size) {
        m_gx.resize(size);
        m_gy.resize(size);
    }
    // Window cells outside the level stay 0, so model points falling off the image add nothing to
    // a score.
    const cv::Rect inside = m_window & cv::Rect(0, 0, level.cols, level.rows);
    const int stride = m_window.width;
    for (int wy = 0; wy < m_window.height; ++wy) {
        float* gx = m_gx.data() + size_t(wy) * size_t(stride);
        float* gy = m_gy.data() + size_t(wy) * size_t(stride);
        const int y = m_window.y + wy;
        if (inside.empty() || y < inside.y || y >= inside.y + inside.height) {
            std::fill(gx, gx + stride, 0.0f);
            std::fill(gy, gy + stride, 0.0f);
            continue;
        }
        const int left = inside.x - m_window.x;
        const int right = left + inside.width;
        std::fill(gx, gx + left, 0.0f);
        std::fill(gy, gy + left, 0.0f);
        // Gradients mirror rows only at the level's real edges, and the level's first and last
        // column get 0.
        unitGradientRow(level, y, inside.x, inside.x + inside.width, gx + left, gy + left);
        std::fill(gx + right, gx + stride, 0.0f);
        std::fill(gy + right, gy + stride, 0.0f);
    }
}

void ShapeSearch::placePoints(const ShapeLevel& level, double angle, bool turning) {
    const size_t n = level.points.size();
    m_offset.resize(n);
    m_ux.resize(n);
    m_uy.resize(n);
    const int stride = m_window.width;
    if (!turning) {
        for (size_t i = 0; i < n; ++i) {
            const ShapePoint& p = level.points[i];
            // Offset from the candidate: ry rows of stride floats plus rx columns; the offsets are
            // whole numbers, so int() is exact.
            m_offset[i] = int(p.ry) * stride + int(p.rx);
            m_ux[i] = p.ux;
            m_uy[i] = p.uy;
        }
        return;
    }
    // Offsets turn by (x c - y s, x s + y c) and round half away from zero; gradients turn by the
    // same matrix.
    const double rad = angle * CV_PI / 180.0;
    const double c = std::cos(rad);
    const double s = std::sin(rad);
    // Column by column, so that the compiler turns several points per instruction.
    const double* px = level.rx.data();
    const double* py = level.ry.data();
    const double* gx = level.ux.data();
    const double* gy = level.uy.data();
    int* offset = m_offset.data();
    float* ux = m_ux.data();
    float* uy = m_uy.data();
    size_t i = 0;
#if CV_SIMD128_64F
    const cv::v_float64x2 vc = cv::v_setall_f64(c), vs = cv::v_setall_f64(s);
    const cv::v_float64x2 half = cv::v_setall_f64(0.5), one = cv::v_setall_f64(1.0);
    const cv::v_float64x2 zero = cv::v_setzero_f64(), rows = cv::v_setall_f64(double(stride));
    // Vector form of roundHalfAway, so both paths give the same offsets.
    const auto nearest = [&](const cv::v_float64x2& v) {
        const cv::v_float64x2 whole = cv::v_cvt_f64(cv::v_trunc(v));
        const cv::v_float64x2 rest = v - whole;
        return whole + cv::v_select(rest >= half, one, zero) -
               cv::v_select(rest <= zero - half, one, zero);
    };
    for (; i + 2 <= n; i += 2) {
        const cv::v_float64x2 x = cv::v_load(px + i), y = cv::v_load(py + i);
        const cv::v_float64x2 g = cv::v_load(gx + i), h = cv::v_load(gy + i);
        // Whole numbers well inside the double range: the sum is exact before conversion.
        cv::v_store_low(offset + i, cv::v_round(nearest(x * vs + y * vc) * rows + nearest(x * vc - y * vs)));
        cv::v_store_low(ux + i, cv::v_cvt_f32(g * vc - h * vs));
        cv::v_store_low(uy + i, cv::v_cvt_f32(g * vs + h * vc));
    }
#endif
    for (; i < n; ++i) {
        // At 90 degrees a point (3, 0) lands 3 rows down, at offset 3 * stride, and a gradient (1,
        // 0) becomes nearly (0, 1).
        offset[i] = roundHalfAway(px[i] * s + py[i] * c) * stride +
                    roundHalfAway(px[i] * c - py[i] * s);
        ux[i] = float(gx[i] * c - gy[i] * s);
        uy[i] = float(gx[i] * s + gy[i] * c);
    }
}

namespace {

// Ascending indices of values ordered by closeness to zero (the first of equals first).
std::vector<int> nearestFirst(const std::vector<double>& values) {
    // Angles {-1, -0.5, 0, 0.5, 1} give 2, 1, 3, 0, 4; the stable sort puts -0.5 before 0.5.
    std::vector<int> order(values.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&values](int a, int b) {
        return std::fabs(values[size_t(a)]) < std::fabs(values[size_t(b)]);
    });
    return order;
}

}  // namespace

void ShapeSearch::scoreRange(const Range& range, double angle, int angleIndex, Best& best) const {
    const int n = int(m_offset.size());
    // A level with no points scores nothing and leaves best unchanged.
    if (n == 0) return;
    const float count = float(n);
    const size_t stride = size_t(m_window.width);
    const int rows = range.y1 - range.y0 + 1;
    const int columns = range.x1 - range.x0 + 1;
    const ScorePoints points{m_offset.data(), m_ux.data(), m_uy.data(), n};
    // Lower levels search 5 x 5 squares in whole kBlockRows-row blocks; any other height, as at
    // the top, goes one row at a time.
    const int blockRows = rows == kBlockRows ? kBlockRows : 1;
    float sums[kBlockRows * kBlockColumns];
    for (int y = range.y0; y <= range.y1; y += blockRows) {
        for (int x = range.x0; x <= range.x1; x += kBlockColumns) {
            ScoreBlock block;
            const size_t base = size_t(y - m_window.y) * stride + size_t(x - m_window.x);
            block.gx = m_gx.data() + base;
            block.gy = m_gy.data() + base;
            block.stride = stride;
            block.rows = blockRows;
            block.columns = std::min(kBlockColumns, range.x1 - x + 1);
            // best.score is the bar: blocks that cannot reach it are skipped, so an early high
            // best saves work on later angles.
            if (!blockSums(block, points, true, best.score, sums)) continue;
            for (int r = 0; r < blockRows; ++r)
                for (int c = 0; c < block.columns; ++c) {
                    const float score = sums[r * kBlockColumns + c] / count;
                    // Position of the candidate in angle, row, column order; on equal scores the
                    // lowest order wins, so the winner does not depend on the order the angles are
                    // visited.
                    const long order =
                        (long(angleIndex) * rows + (y + r - range.y0)) * columns + (x + c - range.x0);
                    if (score > best.score ||
                        (best.order >= 0 && score == best.score && order < best.order))
                        best = {score, x + c, y + r, angle, order};
                }
        }
    }
}

TargetMatch ShapeSearch::find(const ShapeModel& model, const cv::Mat& image) {
    TargetMatch result;
    // Without a ready model or a CV_8UC1 image, the default result comes back.
    if (!model.ready() || image.empty() || image.type() != CV_8UC1) return result;
    const int levels = model.levelCount();
    buildPyramid(image, levels);
    const bool turning = model.rotationRange() > 0;

    const int top = levels - 1;
    const ShapeLevel& topModel = model.level(top);
    const cv::Mat& topImage = levelImage(top);
    // Centres whose model box, half the model's width and height either way, stays in the top
    // image; an empty range skips the top search.
    const Range all{topModel.width / 2, topImage.cols - topModel.width / 2, topModel.height / 2,
                    topImage.rows - topModel.height / 2};
    Best best;
    if (all.x0 <= all.x1 && all.y0 <= all.y1) {
        const std::vector<double> angles =
            turning ? topLevelAngles(model.rotationRange(), levels) : std::vector<double>{0.0};
        buildPlane(top, all, reach(topModel, angles));
        for (const int i : nearestFirst(angles)) {
            placePoints(topModel, angles[size_t(i)], turning);
            scoreRange(all, angles[size_t(i)], i, best);
        }
    }
    for (int k = top - 1; k >= 0; --k) {
        const ShapeLevel& levelModel = model.level(k);
        // Each level doubles the resolution, so the best centre above maps to twice its
        // coordinates; the 5 x 5 square matches scoreRange's kBlockRows-row blocks.
        const Range around{2 * best.x - kRefineReach, 2 * best.x + kRefineReach,
                           2 * best.y - kRefineReach, 2 * best.y + kRefineReach};
        const double centre = best.angle;
        Best levelBest;
        // Without rotation there is one angle, best.angle.
        const int steps = turning ? refineAngleSteps(model.level(k + 1), k) : 0;
        std::vector<double>& angles = m_angles;
        angles.clear();
        for (int m = -steps; m <= steps; ++m) angles.push_back(centre + m * angleStep(k));
        buildPlane(k, around, reach(levelModel, angles));
        // The best angle above first, then outwards.
        for (int i = 0; i <= 2 * steps; ++i) {
            // i = 0, 1, 2, 3, 4 gives m = 0, -1, +1, -2, +2.
            const int m = (i + 1) / 2 * (i % 2 ? -1 : 1);
            placePoints(levelModel, angles[size_t(m + steps)], turning);
            // angleIndex m + steps makes ties go to the most negative angle, not to the visiting
            // order.
            scoreRange(around, angles[size_t(m + steps)], m + steps, levelBest);
        }
        // Each level's best replaces the one above, so the final score is level 0's.
        best = levelBest;
    }
    result.score = best.score;
    // Below kMinTargetScore only the score is reported.
    if (best.score >= kMinTargetScore) {
        result.found = true;
        result.position = cv::Point(best.x, best.y);
        result.angle = best.angle;
    }
    return result;
}

}  // namespace mm
