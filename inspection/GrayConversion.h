#pragma once
// One channel of a colour image (32-bit pixels, bytes b0 b1 b2 from the lowest address) for the
// inspection: a weighted gray value, or the hue scaled to 0..255.

#include <opencv2/core.hpp>

namespace mm {

// grayChannel on: (T0[b0] + T1[b1] + T2[b2]) / 1024 with Tc[v] = floor(v * w * 1024) and
// w = 0.299, 0.587, 0.114 for b0, b1, b2.
unsigned char grayOfPixel(unsigned char b0, unsigned char b1, unsigned char b2);
// grayChannel off: hue h in [0, 6) times 42.5, truncated to 0..255.
unsigned char hueOfPixel(unsigned char b0, unsigned char b1, unsigned char b2);

// CV_8UC4 (or CV_8UC3) source to CV_8UC1; CV_8UC1 sources come back as they are (shared).
cv::Mat toInspectionChannel(const cv::Mat& source, bool grayChannel);

}  // namespace mm
