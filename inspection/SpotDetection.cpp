/*
 * Selects the pixels of a patch whose gray value lies in an inclusive band and that a mask keeps.
 * spotBand derives the band from a function's rule. spotPixels builds the selection with OpenCV
 * calls and closes it for closing functions. bandAndMasks applies the band and up to two masks in
 * one pass, while RowBounds, fed each row that holds a selected pixel in ascending order, grows
 * the bounding box.
 */
#include "inspection/SpotDetection.h"

#include "inspection/BlobAnalysis.h"
#include "inspection/RegionFunctionBehaviour.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <vector>

namespace mm {

void grayBand(const cv::Mat& patch, int lo, int hi, cv::Mat& out) {
    CV_Assert(patch.type() == CV_8UC1);
    out.create(patch.size(), CV_8UC1);
    // The band is clamped to the byte range: lo = -5 and hi = 300 select 0...255.
    const int l = std::max(lo, 0);
    const int h = std::min(hi, 255);
    if (l > h) {
        out.setTo(0);
        return;
    }
    cv::inRange(patch, cv::Scalar(l), cv::Scalar(h), out);
}

GrayBandBounds spotBand(int functionCode, int paramA, int paramB) {
    GrayBandBounds b;
    // With a rule that none of the cases names, b keeps its defaults of 0 and 255.
    switch (behaviourOf(functionCode).band) {
    case GrayBandRule::PairOfA: {
        // paramA = 0x3278 gives minGray 120 and maxGray 50, hence the band [50, 120].
        const int minGray = paramA & 0xff;
        const int maxGray = (paramA >> 8) & 0xff;
        b.lo = std::min(minGray, maxGray);
        b.hi = std::max(minGray, maxGray);
        break;
    }
    case GrayBandRule::DarkBelowB:
        b.lo = 0;
        b.hi = paramB & 0xff;
        break;
    case GrayBandRule::BrightAboveB:
        b.lo = paramB & 0xff;
        b.hi = 255;
        break;
    }
    return b;
}

void spotPixels(const cv::Mat& patch, const cv::Mat& effectiveMask, int lo, int hi,
                int functionCode, int closeSize, cv::Mat& out) {
    CV_Assert(patch.type() == CV_8UC1 && effectiveMask.type() == CV_8UC1 &&
              patch.size() == effectiveMask.size());
    grayBand(patch, lo, hi, out);
    cv::bitwise_and(out, effectiveMask, out);
    if (behaviourOf(functionCode).closing) {
        cv::Mat closed;
        // A constant border with the morphology default value keeps pixels outside the patch from
        // affecting the closing at its edges.
        cv::morphologyEx(out, closed, cv::MORPH_CLOSE,
                         ellipseElement(std::max(closeSize, 1)), cv::Point(-1, -1), 1,
                         cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        out = closed;
    }
}


cv::Rect bandAndMasks(const cv::Mat& patch, const cv::Mat& m1, const cv::Mat& m2, int lo, int hi,
                      cv::Mat& out, uchar* rows) {
    CV_Assert(patch.type() == CV_8UC1 && m1.size() == patch.size() &&
              (m2.empty() || m2.size() == patch.size()) && out.size() == patch.size() &&
              out.type() == CV_8UC1);
    // Without a second mask the first one alone decides (a check map that inspects every pixel).
    const bool second = !m2.empty();
    const int width = patch.cols;
    const int l = std::max(lo, 0);
    const int h = std::min(hi, 255);
    if (l > h) {
        out.setTo(0);
        // With an empty band, rows is left unwritten.
        return cv::Rect();
    }
    RowBounds bounds(width);
#if CV_SIMD128
    const cv::v_uint8x16 vlo = cv::v_setall_u8(uchar(l));
    const cv::v_uint8x16 vhi = cv::v_setall_u8(uchar(h));
#endif
    for (int y = 0; y < patch.rows; ++y) {
        const uchar* p = patch.ptr<uchar>(y);
        const uchar* a = m1.ptr<uchar>(y);
        // Without a second mask b aliases a, so a AND b is a.
        const uchar* b = second ? m2.ptr<uchar>(y) : a;
        uchar* s = out.ptr<uchar>(y);
        int x = 0;
        uchar any = 0;
#if CV_SIMD128
        cv::v_uint8x16 acc = cv::v_setzero_u8();
        for (; x + 16 <= width; x += 16) {
            // lo <= v <= hi exactly when clamping v into [lo, hi] leaves it unchanged: two
            // byte min/max and one equality instead of two emulated unsigned comparisons.
            const cv::v_uint8x16 v = cv::v_load(p + x);
            // In-band lanes compare to 0xFF, so a selected pixel takes the mask byte (both masks
            // ANDed), which is not necessarily 255.
            cv::v_uint8x16 r = (cv::v_min(cv::v_max(v, vlo), vhi) == v) & cv::v_load(a + x);
            if (second) r &= cv::v_load(b + x);
            cv::v_store(s + x, r);
            acc |= r;
        }
        any = cv::v_reduce_max(acc) != 0 ? 1 : 0;
#endif
        for (; x < width; ++x) {
            const uchar v = p[x];
            const uchar r = uchar((v >= l && v <= h) ? (a[x] & b[x]) : 0);
            s[x] = r;
            any |= r;
        }
        // Only rows with a selected pixel reach RowBounds, as its add requires.
        if (any) bounds.add(y, s);
        if (rows) rows[y] = any ? 1 : 0;
    }
    return bounds.rect();
}

cv::Rect nonZeroBox(const cv::Mat& image) {
    CV_Assert(image.type() == CV_8UC1);
    RowBounds bounds(image.cols);
    for (int y = 0; y < image.rows; ++y) {
        const uchar* row = image.ptr<uchar>(y);
        if (std::any_of(row, row + image.cols, [](uchar v) { return v != 0; })) bounds.add(y, row);
    }
    return bounds.rect();
}

void RowBounds::add(int y, const uchar* row) {
    // Rows must arrive in ascending y, since the last row added sets y1. With width 40 and a first
    // row set from 5 to 30, the left scan stops at 5 and the right scan from 39 stops at 30; a
    // later row then needs only columns 0...4 and 31...39 scanned.
    if (y0 < 0) y0 = y;
    y1 = y;
    // Only the part left of the box so far can move its left edge (likewise on the right), so
    // once the box spans the row nothing is scanned.
    int x = 0;
#if CV_SIMD128
    while (x + 16 <= x0 && cv::v_reduce_max(cv::v_load(row + x)) == 0) x += 16;
#endif
    while (x < x0 && !row[x]) ++x;
    if (x < x0) x0 = x;
    x = m_width - 1;
#if CV_SIMD128
    while (x - 15 > x1 && cv::v_reduce_max(cv::v_load(row + x - 15)) == 0) x -= 16;
#endif
    while (x > x1 && !row[x]) --x;
    if (x > x1) x1 = x;
}

cv::Rect RowBounds::rect() const {
    // When no row was added, y0 is still -1 and the result is an empty rect.
    return y0 < 0 ? cv::Rect() : cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

}  // namespace mm
