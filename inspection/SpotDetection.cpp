#include "inspection/SpotDetection.h"

#include "inspection/BlobAnalysis.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>
#include <algorithm>

namespace mm {

void grayBand(const cv::Mat& patch, int lo, int hi, cv::Mat& out) {
    CV_Assert(patch.type() == CV_8UC1);
    out.create(patch.size(), CV_8UC1);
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
    if (functionCode == 1) {
        const int minGray = paramA & 0xff;
        const int maxGray = (paramA >> 8) & 0xff;
        b.lo = std::min(minGray, maxGray);
        b.hi = std::max(minGray, maxGray);
    } else if (functionCode == 4) {
        b.lo = 0;
        b.hi = paramB & 0xff;
    } else {
        b.lo = paramB & 0xff;
        b.hi = 255;
    }
    return b;
}

void spotPixels(const cv::Mat& patch, const cv::Mat& effectiveMask, int lo, int hi,
                int functionCode, int closeSize, cv::Mat& out) {
    CV_Assert(patch.type() == CV_8UC1 && effectiveMask.type() == CV_8UC1 &&
              patch.size() == effectiveMask.size());
    grayBand(patch, lo, hi, out);
    cv::bitwise_and(out, effectiveMask, out);
    if (functionCode == 7) {
        cv::Mat closed;
        cv::morphologyEx(out, closed, cv::MORPH_CLOSE,
                         ellipseElement(std::max(closeSize, 1)), cv::Point(-1, -1), 1,
                         cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        out = closed;
    }
}

namespace {

// First and last non-zero column of a row, or false when the row is all zero.
bool rowSpan(const uchar* row, int width, int& first, int& last) {
    int a = 0;
    while (a < width && row[a] == 0) ++a;
    if (a == width) return false;
    int b = width - 1;
    while (row[b] == 0) --b;
    first = a;
    last = b;
    return true;
}

struct BoxBuilder {
    int x0 = INT32_MAX, x1 = -1, y0 = INT32_MAX, y1 = -1;
    void addRow(int y, int first, int last) {
        x0 = std::min(x0, first);
        x1 = std::max(x1, last);
        y0 = std::min(y0, y);
        y1 = y;
    }
    cv::Rect box() const { return y1 < 0 ? cv::Rect() : cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1); }
};

}  // namespace

cv::Rect bandAndMasks(const cv::Mat& patch, const cv::Mat& m1, const cv::Mat& m2, int lo, int hi,
                      cv::Mat& out) {
    CV_Assert(patch.type() == CV_8UC1 && m1.size() == patch.size() && m2.size() == patch.size() &&
              out.size() == patch.size() && out.type() == CV_8UC1);
    const int width = patch.cols;
    const int l = std::max(lo, 0);
    const int h = std::min(hi, 255);
    if (l > h) {
        out.setTo(0);
        return cv::Rect();
    }
    BoxBuilder box;
#if CV_SIMD128
    const cv::v_uint8x16 vlo = cv::v_setall_u8(uchar(l));
    const cv::v_uint8x16 vhi = cv::v_setall_u8(uchar(h));
#endif
    for (int y = 0; y < patch.rows; ++y) {
        const uchar* p = patch.ptr<uchar>(y);
        const uchar* a = m1.ptr<uchar>(y);
        const uchar* b = m2.ptr<uchar>(y);
        uchar* s = out.ptr<uchar>(y);
        int x = 0;
        uchar any = 0;
#if CV_SIMD128
        cv::v_uint8x16 acc = cv::v_setzero_u8();
        for (; x + 16 <= width; x += 16) {
            const cv::v_uint8x16 v = cv::v_load(p + x);
            const cv::v_uint8x16 r =
                (v >= vlo) & (v <= vhi) & cv::v_load(a + x) & cv::v_load(b + x);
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
        int first = 0, last = 0;
        if (any && rowSpan(s, width, first, last)) box.addRow(y, first, last);
    }
    return box.box();
}

cv::Rect nonZeroBox(const cv::Mat& image) {
    CV_Assert(image.type() == CV_8UC1);
    BoxBuilder box;
    for (int y = 0; y < image.rows; ++y) {
        int first = 0, last = 0;
        if (rowSpan(image.ptr<uchar>(y), image.cols, first, last)) box.addRow(y, first, last);
    }
    return box.box();
}

}  // namespace mm
