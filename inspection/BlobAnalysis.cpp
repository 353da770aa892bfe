#include "inspection/BlobAnalysis.h"

#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <map>

namespace mm {

int clampElementSize(int size) { return std::min(std::max(size, 1), kMaxElementSize); }

const cv::Mat& ellipseElement(int size) {
    // Only the GUI thread inspects; one cache per thread keeps a second camera thread safe too.
    thread_local std::map<int, cv::Mat> cache;
    const int k = clampElementSize(size);
    auto it = cache.find(k);
    if (it == cache.end())
        it = cache.emplace(k, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k))).first;
    return it->second;
}

namespace {

cv::Mat headerOn(std::vector<uchar>& buffer, cv::Size size) {
    const size_t bytes = size_t(size.width) * size_t(size.height);
    if (buffer.size() < bytes) buffer.resize(bytes);
    return cv::Mat(size, CV_8UC1, buffer.data());
}

}  // namespace

BlobOutcome analyseBlobs(const cv::Mat& pixels, const cv::Rect& box, int closeSize, int openSize,
                         cv::Mat alarmWindow, cv::Point offset, AlarmRect* rects,
                         BlobScratch& scratch) {
    BlobOutcome out;
    if (box.empty()) return out;
    const int kc = closeSize > 0 ? clampElementSize(closeSize) : 0;
    const int ko = clampElementSize(openSize);
    const int margin = 2 * kc + 2 * ko + 2;
    const cv::Rect crop = cv::Rect(box.x - margin, box.y - margin, box.width + 2 * margin,
                                   box.height + 2 * margin) &
                          cv::Rect(0, 0, pixels.cols, pixels.rows);

    // A separate buffer, so that the morphology sees the crop as an image of its own with the
    // same constant border as the whole patch.
    cv::Mat work = headerOn(scratch.cropBuffer, crop.size());
    pixels(crop).copyTo(work);
    const cv::Point centre(-1, -1);
    const cv::Scalar border = cv::morphologyDefaultBorderValue();
    if (kc > 0) {
        cv::Mat closed = headerOn(scratch.closedBuffer, crop.size());
        cv::morphologyEx(work, closed, cv::MORPH_CLOSE, ellipseElement(kc), centre, 1,
                         cv::BORDER_CONSTANT, border);
        work = closed;
    }
    cv::Mat opened = work;
    if (ko > 1) {
        opened = headerOn(scratch.openedBuffer, crop.size());
        cv::morphologyEx(work, opened, cv::MORPH_OPEN, ellipseElement(ko), centre, 1,
                         cv::BORDER_CONSTANT, border);
    }
    if (!alarmWindow.empty()) {
        cv::Mat window = alarmWindow(crop);
        cv::bitwise_or(window, opened, window);
    }
    scratch.contours.clear();
    cv::findContours(opened, scratch.contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    out.contourCount = int(scratch.contours.size());
    int value = 0;
    for (const auto& contour : scratch.contours) {
        value = int(double(value) + cv::contourArea(contour));
        if (rects && out.rectCount < kMaxAlarmRects) {
            const cv::Rect r = cv::boundingRect(contour);
            AlarmRect& a = rects[out.rectCount++];
            a.left = r.x + crop.x + offset.x;
            a.top = r.y + crop.y + offset.y;
            a.right = a.left + r.width;
            a.bottom = a.top + r.height;
        }
    }
    out.area = value;
    return out;
}

}  // namespace mm
