#pragma once
// The blob stage every pixel-based region function ends with: optional closing (white spot
// count), opening with an elliptic element, the faulty pixels into the alarm map, then the
// external contours, their summed areas and the first 99 bounding rectangles.
//
// Morphology and contour search run on the box around the selected pixels grown by a margin
// that covers both structuring elements; outside that box the full-patch result is zero, so the
// outcome equals the whole-patch computation while idle regions cost nothing.

#include "inspection/InspectionResult.h"

#include <opencv2/core.hpp>
#include <vector>

namespace mm {

// Structuring element sizes outside 1..kMaxElementSize are brought into that range: a size
// below 1 cannot form an element, a huge one would exhaust memory.
constexpr int kMaxElementSize = 255;
int clampElementSize(int size);

// The elliptic k x k structuring element (anchor at the centre), built once per size.
const cv::Mat& ellipseElement(int size);

struct BlobOutcome {
    int area = 0;          // running integer sum of cv::contourArea
    int contourCount = 0;  // every external contour
    int rectCount = 0;     // rectangles stored, at most kMaxAlarmRects
};

// Reused buffers of one camera's inspection; they grow to the largest box seen and stay.
struct BlobScratch {
    std::vector<uchar> cropBuffer;
    std::vector<uchar> closedBuffer;
    std::vector<uchar> openedBuffer;
    std::vector<std::vector<cv::Point>> contours;
};

// pixels: the selected pixels S of the region (patch size); box: bounding box of its non-zero
// pixels (empty: nothing to do). closeSize > 0 closes first. alarmWindow (patch size, may be
// empty) receives the opened pixels by OR. rects (may be null) receives up to kMaxAlarmRects
// rectangles shifted by offset.
BlobOutcome analyseBlobs(const cv::Mat& pixels, const cv::Rect& box, int closeSize, int openSize,
                         cv::Mat alarmWindow, cv::Point offset, AlarmRect* rects,
                         BlobScratch& scratch);

}  // namespace mm
