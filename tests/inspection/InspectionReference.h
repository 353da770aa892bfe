/*
 * Recomputes each step of a region's inspection in the plainest form, on a whole patch. grayBand
 * and spotPixels pick spot pixels. bandPixels and nearestPixels pick defect pixels, against a
 * trained per-pixel band or against the closest template. blobs opens any of these pixel masks,
 * traces the external contours and sums their areas, and score gives the best correlation of a
 * patch with the templates. The equality test builds a region's pixel mask with one of the pixel
 * functions, passes it through blobs, and compares the value, rectangles and opened mask with the
 * inspector's result.
 */
#pragma once
// Straightforward forms of the inspection's definitions, written step by step on whole patches
// with plain OpenCV calls and loops. The fast inspection must give exactly these results.

#include "inspection/InspectionResult.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace mmref {

// The gray band by the two thresholds of the definition.
inline cv::Mat grayBand(const cv::Mat& p, int lo, int hi) {
    // Inverting first makes the lower bound inclusive under THRESH_BINARY_INV: inv <= 255 - lo
    // holds exactly when p >= lo. b keeps p <= hi, so the AND marks lo <= p <= hi. With lo 0 and
    // hi 50, a pixel of 10 is in and one of 200 is out.
    cv::Mat inv = 255 - p;
    cv::Mat a, b, out;
    cv::threshold(inv, a, 255 - lo, 255, cv::THRESH_BINARY_INV);
    cv::threshold(p, b, hi, 255, cv::THRESH_BINARY_INV);
    cv::bitwise_and(a, b, out);
    return out;
}

// A k x k elliptical structuring element. With k = 1 it is a single pixel, so opening or closing
// with it changes nothing.
inline cv::Mat ellipse(int k) {
    return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k));
}

// value is the running area sum and contours the number of external contours. rects holds the
// first kMaxAlarmRects bounding boxes in image coordinates, and opened is the opened pixel mask
// that goes into the alarm map.
struct Blobs {
    int value = 0;
    int contours = 0;
    std::vector<mm::AlarmRect> rects;
    cv::Mat opened;
};

// Opening of the whole patch, external contours, running integer area sum, first 99 rectangles.
inline Blobs blobs(const cv::Mat& s, int k, cv::Point offset) {
    Blobs out;
    cv::Mat src = s.clone();
    // The constant border with the default morphology value lets pixels that touch the patch edge
    // survive the erosion, instead of being eaten by the outside.
    cv::morphologyEx(src, out.opened, cv::MORPH_OPEN, ellipse(k), cv::Point(-1, -1), 1,
                     cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    std::vector<std::vector<cv::Point>> contours;
    // A copy is searched, so out.opened stays as the opened mask.
    cv::findContours(out.opened.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    out.contours = int(contours.size());
    for (const auto& c : contours) {
        // The sum is truncated to int after each contour, so fractions are lost step by step:
        // areas 2.5 and 2.5 give 2, then 4, not 5. A filled w x h rectangle traced through pixel
        // centres has area (w - 1)(h - 1).
        out.value = int(out.value + cv::contourArea(c));
        // Every contour adds to value, but only the first kMaxAlarmRects get a rectangle. Right
        // and bottom are one past the last pixel.
        if (out.rects.size() < size_t(mm::kMaxAlarmRects)) {
            const cv::Rect r = cv::boundingRect(c);
            out.rects.push_back({r.x + offset.x, r.y + offset.y, r.x + offset.x + r.width,
                                 r.y + offset.y + r.height});
        }
    }
    return out;
}

// Spot pixels: band AND E, closing for the white spot count.
inline cv::Mat spotPixels(const cv::Mat& p, const cv::Mat& e, int lo, int hi, int function,
                          int closeSize) {
    cv::Mat s = grayBand(p.clone(), lo, hi);
    cv::bitwise_and(s, e, s);
    // Only the white spot count closes the band. The caller passes paramA as closeSize, raised to
    // at least 1, so nearby spots merge before they are counted.
    if (function == 7) {
        cv::Mat closed;
        cv::morphologyEx(s, closed, cv::MORPH_CLOSE, ellipse(std::max(closeSize, 1)),
                         cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                         cv::morphologyDefaultBorderValue());
        s = closed;
    }
    return s;
}

// Defect pixels of the tolerance band.
inline cv::Mat bandPixels(const cv::Mat& p, const cv::Mat& mask, const cv::Mat& lower,
                          const cv::Mat& upper) {
    cv::Mat out = cv::Mat::zeros(p.size(), CV_8U);
    for (int y = 0; y < p.rows; ++y)
        for (int x = 0; x < p.cols; ++x)
            if (mask.at<uchar>(y, x) != 0 &&
                (p.at<uchar>(y, x) < lower.at<uchar>(y, x) || p.at<uchar>(y, x) > upper.at<uchar>(y, x)))
                out.at<uchar>(y, x) = 255;
    return out;
}

// Defect pixels of the nearest template.
inline cv::Mat nearestPixels(const cv::Mat& p, const cv::Mat& mask,
                             const std::vector<cv::Mat>& patches, int tolerance) {
    cv::Mat best;
    int bestCount = -1;
    for (const cv::Mat& t : patches) {
        cv::Mat marks = cv::Mat::zeros(p.size(), CV_8U);
        int count = 0;
        for (int y = 0; y < p.rows; ++y)
            for (int x = 0; x < p.cols; ++x)
                if (mask.at<uchar>(y, x) != 0 &&
                    std::abs(int(p.at<uchar>(y, x)) - int(t.at<uchar>(y, x))) > tolerance) {
                    marks.at<uchar>(y, x) = 255;
                    ++count;
                }
        // Strict < keeps the first of equally good templates. With no templates, best stays an
        // empty Mat.
        if (bestCount < 0 || count < bestCount) {
            bestCount = count;
            best = marks;
        }
    }
    return best;
}

// Similarity: float samples, double sums, the plain correlation formula.
inline std::vector<float> samples(const cv::Mat& p, const cv::Mat& mask) {
    // Pixels are taken row by row, so live and template samples under the same mask pair up index
    // by index.
    std::vector<float> v;
    for (int y = 0; y < p.rows; ++y)
        for (int x = 0; x < p.cols; ++x)
            if (mask.at<uchar>(y, x) != 0) v.push_back(float(p.at<uchar>(y, x)));
    return v;
}

inline double score(const cv::Mat& p, const cv::Mat& mask, const std::vector<cv::Mat>& templates) {
    const std::vector<float> x = samples(p, mask);
    double best = 0;
    for (const cv::Mat& t : templates) {
        const std::vector<float> y = samples(t, mask);
        const double n = double(y.size());
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (size_t j = 0; j < y.size(); ++j) {
            sx += x[j];
            sy += y[j];
            sxx += double(x[j]) * x[j];
            syy += double(y[j]) * y[j];
            sxy += double(x[j]) * y[j];
        }
        const double vx = sxx - sx * sx / n;
        const double vy = syy - sy * sy / n;
        double r;
        // A flat patch has zero variance. Two flat patches count as equal (r = 1), and a flat
        // patch against a textured one as unrelated (r = 0). A flat gray 9 against random noise
        // gives vx = 0, so r = 0.
        if (std::fabs(vx * vy) <= DBL_EPSILON)
            r = (std::fabs(vx) < DBL_EPSILON && std::fabs(vy) < DBL_EPSILON) ? 1 : 0;
        else
            r = (sxy - sx * sy / n) / std::sqrt(vx * vy);
        // best starts at 0, so a negative correlation never pulls the score below 0. The result is
        // a percentage: 100 for identical patches.
        if (r > best) best = r;
    }
    return 100 * best;
}

}  // namespace mmref
