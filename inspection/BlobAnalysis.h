#pragma once
// The blob stage every pixel-based region function ends with: optional closing (white spot
// count), opening with an elliptic element, the faulty pixels into the alarm map, then the
// external contours, their summed areas and the first 99 bounding rectangles.
//
// Morphology and contour search run on the box around the selected pixels grown by a margin
// that covers both structuring elements; outside that box the full-patch result is zero, so the
// outcome equals the whole-patch computation while idle regions cost nothing. Selections whose
// pixels are all 0 or 255 go through the morphology as bits, 64 pixels to a word; those with
// other values take the byte path.

#include "inspection/InspectionResult.h"

#include <opencv2/core.hpp>
#include <cstdint>
#include <vector>

namespace mm {

// Structuring element sizes outside 1..kMaxElementSize are brought into that range: a size
// below 1 cannot form an element, a huge one would exhaust memory.
constexpr int kMaxElementSize = 255;
int clampElementSize(int size);

// The elliptic k x k structuring element (anchor at the centre), built once per size.
const cv::Mat& ellipseElement(int size);

// Erosion (erode) or dilation of src with the elliptic element of size, one iteration, constant
// border with the default morphology border value (pixels outside never change a minimum or a
// maximum): exactly cv::erode / cv::dilate of src taken as an image of its own. Elements up to
// kDirectElementMax are computed here directly, the rest by OpenCV: an erosion given row flags
// at any size (its empty rows cost nothing), otherwise pictures up to kDirectAreaMax pixels.
// dst must not share src's memory.
// srcRows (may be null, one per row of src): 0 marks a row known to be all zero; such rows let
// whole output rows be written as zero without reading anything. dstRows (may be null) receives
// 1 for every output row holding a non-zero pixel, 0 for the others.
constexpr int kDirectElementMax = 9;
constexpr int kDirectAreaMax = 65536;
void morphElement(const cv::Mat& src, cv::Mat& dst, int size, bool erode,
                  const uchar* srcRows = nullptr, uchar* dstRows = nullptr);

struct BlobOutcome {
    int area = 0;          // running integer sum of cv::contourArea
    int contourCount = 0;  // every external contour
    int rectCount = 0;     // rectangles stored, at most kMaxAlarmRects
};

// Reused buffers of one camera's inspection; they grow to the largest box seen and stay, so an
// inspection allocates nothing in proportion to the image.
class BlobScratch {
public:
    BlobScratch();
    ~BlobScratch();
    BlobScratch(const BlobScratch&) = delete;
    BlobScratch& operator=(const BlobScratch&) = delete;

    std::vector<uchar> bufferA;
    std::vector<uchar> bufferB;
    std::vector<uchar> framed;  // the opened pixels inside a zero frame of one pixel
    std::vector<cv::Point> points;
    std::vector<uchar> rows;
    std::vector<uchar> rowsA;  // row flags of the morphology steps inside a band
    std::vector<uchar> rowsB;
    std::vector<uint64_t> bitsA;  // band pixels as bits, one per pixel
    std::vector<uint64_t> bitsB;
    std::vector<cv::Rect> bands;
    struct Storage;
    Storage* storage;
};

// pixels: the selected pixels S of the region (patch size); box: bounding box of its non-zero
// pixels (empty: nothing to do). closeSize > 0 closes first. alarmWindow (patch size, may be
// empty) receives the opened pixels by OR. rects (may be null) receives up to kMaxAlarmRects
// rectangles shifted by offset. rows (may be null) flags the rows of pixels holding a selected
// pixel, as the pixel passes report them; without it they are found here.
BlobOutcome analyseBlobs(const cv::Mat& pixels, const cv::Rect& box, int closeSize, int openSize,
                         cv::Mat alarmWindow, cv::Point offset, AlarmRect* rects,
                         BlobScratch& scratch, const uchar* rows = nullptr);

}  // namespace mm
