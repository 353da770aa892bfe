/*
 * Converts 8-bit colour pixels to one inspection channel. Gray is computed in fixed point from
 * three tables scaled by 1024, which are built once on first use. Hue is computed on the hexcone
 * and scaled to 0..255. toInspectionChannel walks each row and applies one of the two to every
 * pixel.
 */
#include "inspection/GrayConversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace mm {

namespace {

struct WeightTables {
    std::array<int, 256> t[3];
    WeightTables()
    {
        const double w[3] = {0.299, 0.587, 0.114};
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v)
                t[c][size_t(v)] = int(std::floor(v * w[c] * 1024.0));
    }
};

const WeightTables& tables()
{
    static const WeightTables instance;
    return instance;
}

}  // namespace

unsigned char grayOfPixel(unsigned char b0, unsigned char b1, unsigned char b2)
{
    const WeightTables& t = tables();
    return static_cast<unsigned char>((t.t[0][b0] + t.t[1][b1] + t.t[2][b2]) / 1024);
}

unsigned char hueOfPixel(unsigned char b0, unsigned char b1, unsigned char b2)
{
    const int mx = std::max({b0, b1, b2});
    const int mn = std::min({b0, b1, b2});
    // Black and neutral pixels have no hue and give 0.
    if (mx == 0 || mx == mn)
        return 0;
    const double span = mx - mn;
    double h;
    if (mx == b0)
        h = (b1 - b2) / span + (b1 < b2 ? 6.0 : 0.0);
    else if (mx == b1)
        h = (b2 - b0) / span + 2.0;
    else
        h = (b0 - b1) / span + 4.0;
    // 42.5 is 255 / 6: a pixel whose b1 alone is largest, such as (0, 255, 0), has h = 2 and gives
    // 85.
    const int v = int(h * 42.5);
    return static_cast<unsigned char>(std::clamp(v, 0, 255));
}

cv::Mat toInspectionChannel(const cv::Mat& source, bool grayChannel)
{
    if (source.type() == CV_8UC1 || source.empty())
        return source;
    if (source.type() != CV_8UC4 && source.type() != CV_8UC3)
        return cv::Mat();
    const int channels = source.channels();
    cv::Mat out(source.rows, source.cols, CV_8UC1);
    for (int y = 0; y < source.rows; ++y) {
        const uchar* in = source.ptr<uchar>(y);
        uchar* o = out.ptr<uchar>(y);
        // The step is 3 or 4 bytes, and a fourth byte is never read.
        for (int x = 0; x < source.cols; ++x, in += channels)
            o[x] = grayChannel ? grayOfPixel(in[0], in[1], in[2]) : hueOfPixel(in[0], in[1], in[2]);
    }
    return out;
}

}  // namespace mm
