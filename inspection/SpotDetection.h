#pragma once
// Gray-band pixel selection shared by the spot, black spot area, white spot area and white spot
// count functions, and by any code without a function of its own.

#include <opencv2/core.hpp>

namespace mm {

struct GrayBandBounds {
    int lo = 0;
    int hi = 255;
};

// 255 exactly where lo <= P <= hi, 0 elsewhere; an empty band (lo > hi) gives zeros.
void grayBand(const cv::Mat& patch, int lo, int hi, cv::Mat& out);

// The band a spot-type function uses (its GrayBandRule): spot takes the two bytes of paramA in
// either order, black spot area [0, low byte of paramB], the others [low byte of paramB, 255].
GrayBandBounds spotBand(int functionCode, int paramA, int paramB);

// S := grayBand(P) AND E; for a closing function (white spot count) followed by the closing with
// an elliptic element of max(closeSize, 1). P and E have the same size; E is the region mask combined with the check map.
void spotPixels(const cv::Mat& patch, const cv::Mat& effectiveMask, int lo, int hi,
                int functionCode, int closeSize, cv::Mat& out);

// Fast form used by the inspection: out := band(P) AND m1 AND m2 in one pass (bitwise, as the
// two-step definition), out already has P's size; an empty m2 counts as all 255. Returns the bounding box of the non-zero
// pixels of out (empty when there are none). rows (may be null, patch height) receives 1 for
// every row holding a selected pixel.
cv::Rect bandAndMasks(const cv::Mat& patch, const cv::Mat& m1, const cv::Mat& m2, int lo, int hi,
                      cv::Mat& out, uchar* rows = nullptr);

// Bounding box of rows added one by one (each row holding at least one non-zero pixel).
class RowBounds {
public:
    explicit RowBounds(int width) : x0(width), m_width(width) {}
    void add(int y, const uchar* row);
    cv::Rect rect() const;

private:
    int x0;
    int x1 = -1;
    int y0 = -1;
    int y1 = -1;
    int m_width;
};

// Bounding box of the non-zero pixels of an 8-bit image (empty when none).
cv::Rect nonZeroBox(const cv::Mat& image);

}  // namespace mm
