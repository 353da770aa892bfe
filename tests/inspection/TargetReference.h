/*
 * Runs the target search with plain loops, as a reference for the fast search. The image is halved
 * once per model level into a pyramid. At the top level every position and every angle from
 * topLevelAngles is scored on unit Sobel gradients. Each lower level then searches a 5 x 5 window
 * around the doubled best position, with angles spread around the previous best angle. A
 * candidate's score is the mean, over all model points, of the dot product between the point's
 * direction and the image gradient direction under it.
 */
#pragma once
// The target search written step by step, the way it is defined, for the tests (and the
// benchmark) to compare the fast search with: whole pyramid levels, whole gradient images, every
// point of every candidate looked up with its own bounds test and rounding.

#include "inspection/ShapeModel.h"
#include "inspection/ShapeSearch.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <cmath>
#include <vector>

namespace mmref {

// Each output pixel is the mean of a 2 x 2 block, truncated: 10 + 11 + 12 + 13 = 46 gives 11.5,
// stored as 11. An odd last row or column is dropped because the size is rows / 2 and cols / 2.
inline cv::Mat halve(const cv::Mat& src) {
    cv::Mat dst(src.rows / 2, src.cols / 2, CV_8UC1);
    for (int y = 0; y < dst.rows; ++y)
        for (int x = 0; x < dst.cols; ++x) {
            const int sum = src.at<uchar>(2 * y, 2 * x) + src.at<uchar>(2 * y, 2 * x + 1) +
                            src.at<uchar>(2 * y + 1, 2 * x) + src.at<uchar>(2 * y + 1, 2 * x + 1);
            dst.at<uchar>(y, x) = uchar(int(0.25 * sum));
        }
    return dst;
}

// Unit Sobel gradients: rows mirrored (BORDER_REFLECT_101), first and last column 0.
inline void gradients(const cv::Mat& level, cv::Mat& ux, cv::Mat& uy) {
    cv::Mat gx, gy;
    cv::Sobel(level, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REFLECT_101);
    cv::Sobel(level, gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REFLECT_101);
    ux = cv::Mat::zeros(level.size(), CV_32F);
    uy = cv::Mat::zeros(level.size(), CV_32F);
    for (int y = 0; y < level.rows; ++y)
        for (int x = 1; x + 1 < level.cols; ++x) {
            const float a = gx.at<float>(y, x), b = gy.at<float>(y, x);
            const float m = std::sqrt(a * a + b * b);
            if (m > 0) {
                ux.at<float>(y, x) = a / m;
                uy.at<float>(y, x) = b / m;
            }
        }
}

// A model point placed at one search angle: its offset from the candidate centre and its rotated
// direction.
struct Placed {
    double ox, oy;  // offset before rounding (whole pixels when turned)
    float ux, uy;
};

inline std::vector<Placed> place(const mm::ShapeLevel& level, double angle, bool turning) {
    std::vector<Placed> out;
    const double rad = angle * CV_PI / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);
    for (const mm::ShapePoint& p : level.points) {
        // Without rotation the offsets keep their fractions and are rounded per candidate in
        // score. With rotation the turned offset is rounded once here. At 90 degrees, (3, 1)
        // becomes (-1, 3).
        if (!turning) {
            out.push_back({p.rx, p.ry, p.ux, p.uy});
            continue;
        }
        out.push_back({double(std::lround(p.rx * c - p.ry * s)),
                       double(std::lround(p.rx * s + p.ry * c)), float(p.ux * c - p.uy * s),
                       float(p.ux * s + p.uy * c)});
    }
    return out;
}

inline float score(const std::vector<Placed>& pts, const cv::Mat& ux, const cv::Mat& uy, int x,
                   int y) {
    float sum = 0;
    for (const Placed& p : pts) {
        const int px = int(std::round(x + p.ox));  // halves away from zero
        const int py = int(std::round(y + p.oy));
        // A point outside the image adds nothing but still counts in the divisor below, so
        // candidates near the border score lower.
        if (px < 0 || py < 0 || px >= ux.cols || py >= ux.rows) continue;
        sum += p.ux * ux.at<float>(py, px) + p.uy * uy.at<float>(py, px);
    }
    return sum / float(pts.size());
}

// The score starts at 0, so only a positive score is ever recorded. If none is positive, x, y and
// angle stay 0.
struct Best {
    float score = 0;
    int x = 0, y = 0;
    double angle = 0;
};

inline void scoreAll(const std::vector<Placed>& pts, const cv::Mat& ux, const cv::Mat& uy, int x0,
                     int x1, int y0, int y1, double angle, Best& best) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float s = score(pts, ux, uy, x, y);
            // The strict comparison keeps the first of equal maxima in scan order: earlier angle,
            // then smaller y, then smaller x.
            if (s > best.score) best = {s, x, y, angle};
        }
}

inline mm::TargetMatch find(const mm::ShapeModel& model, const cv::Mat& image) {
    mm::TargetMatch result;
    if (!model.ready()) return result;
    const int levels = model.levelCount();
    std::vector<cv::Mat> pyramid{image.clone()};
    for (int k = 1; k < levels; ++k) pyramid.push_back(halve(pyramid.back()));
    const bool turning = model.rotationRange() > 0;
    const int top = levels - 1;
    cv::Mat ux, uy;
    gradients(pyramid[size_t(top)], ux, uy);
    const mm::ShapeLevel& t = model.level(top);
    Best best;
    // The centre runs from half the model size to the image size minus that half, inclusive;
    // points that land outside are handled in score.
    for (const double angle : mm::topLevelAngles(model.rotationRange(), levels))
        scoreAll(place(t, angle, turning), ux, uy, t.width / 2, ux.cols - t.width / 2,
                 t.height / 2, ux.rows - t.height / 2, angle, best);
    for (int k = top - 1; k >= 0; --k) {
        gradients(pyramid[size_t(k)], ux, uy);
        const mm::ShapeLevel& l = model.level(k);
        // One level down, coordinates double, and the search covers plus or minus 2 pixels around
        // the doubled position: 25 positions per angle.
        const int cx = 2 * best.x, cy = 2 * best.y;
        const double centre = best.angle;
        // This is a fresh Best for each level, so the coarser level's score is not a threshold
        // here. The level's winner replaces best even when it scores lower.
        Best levelBest;
        const int steps = turning ? mm::refineAngleSteps(model.level(k + 1), k) : 0;
        for (int m = -steps; m <= steps; ++m) {
            // Tries 2 * steps + 1 angles spaced angleStep(k) apart around the previous best angle.
            // Without rotation only m = 0 runs, at angle 0.
            const double angle = turning ? centre + m * mm::angleStep(k) : 0.0;
            scoreAll(place(l, angle, turning), ux, uy, cx - 2, cx + 2, cy - 2, cy + 2, angle,
                     levelBest);
        }
        best = levelBest;
    }
    // The score is reported even when below the threshold; position and angle are set only when it
    // is met.
    result.score = best.score;
    if (best.score >= mm::kMinTargetScore) {
        result.found = true;
        result.position = {best.x, best.y};
        result.angle = best.angle;
    }
    return result;
}

}  // namespace mmref
