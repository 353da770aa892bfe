#include "inspection/BlobAnalysis.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc/imgproc_c.h>
#include <algorithm>
#include <cstring>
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

struct BlobScratch::Storage {
    CvMemStorage* memory = nullptr;
};

BlobScratch::BlobScratch() : storage(new Storage) { storage->memory = cvCreateMemStorage(0); }

BlobScratch::~BlobScratch() {
    cvReleaseMemStorage(&storage->memory);
    delete storage;
}

namespace {

cv::Mat headerOn(std::vector<uchar>& buffer, cv::Size size) {
    const size_t bytes = size_t(size.width) * size_t(size.height);
    if (buffer.size() < bytes) buffer.resize(bytes);
    return cv::Mat(size, CV_8UC1, buffer.data());
}

}  // namespace

void analyseBand(const cv::Mat& pixels, const cv::Rect& band, int kc, int ko,
                 cv::Mat& alarmWindow, cv::Point offset, AlarmRect* rects, BlobScratch& scratch,
                 BlobOutcome& out, int& value);

namespace {

// Rows of the box that hold a selected pixel.
void activeRows(const cv::Mat& pixels, const cv::Rect& box, std::vector<uchar>& rows) {
    rows.assign(size_t(pixels.rows), 0);
    for (int y = box.y; y < box.y + box.height; ++y) {
        const uchar* p = pixels.ptr<uchar>(y) + box.x;
        int x = 0;
        uchar any = 0;
#if CV_SIMD128
        cv::v_uint8x16 acc = cv::v_setzero_u8();
        for (; x + 16 <= box.width; x += 16) acc |= cv::v_load(p + x);
        any = cv::v_reduce_max(acc) != 0;
#endif
        for (; x < box.width && !any; ++x) any = p[x];
        rows[size_t(y)] = any ? 1 : 0;
    }
}

}  // namespace

void morphElement(const cv::Mat& src, cv::Mat& dst, int size, bool erode) {
    const int k = clampElementSize(size);
    dst.create(src.size(), CV_8UC1);
    // OpenCV's filter engine wins on large pictures, its set-up cost dominates on small ones.
    if (k > kDirectElementMax || src.total() > size_t(kDirectAreaMax)) {
        const int isolated = cv::BORDER_CONSTANT | cv::BORDER_ISOLATED;
        if (erode)
            cv::erode(src, dst, ellipseElement(k), cv::Point(-1, -1), 1, isolated,
                      cv::morphologyDefaultBorderValue());
        else
            cv::dilate(src, dst, ellipseElement(k), cv::Point(-1, -1), 1, isolated,
                       cv::morphologyDefaultBorderValue());
        return;
    }
    // Offsets of the element's points from its centre, in row order.
    const cv::Mat& element = ellipseElement(k);
    const int anchor = k / 2;
    int dys[kDirectElementMax * kDirectElementMax];
    int dxs[kDirectElementMax * kDirectElementMax];
    int points = 0;
    for (int ky = 0; ky < k; ++ky)
        for (int kx = 0; kx < k; ++kx)
            if (element.at<uchar>(ky, kx)) {
                dys[points] = ky - anchor;
                dxs[points] = kx - anchor;
                ++points;
            }
    const int width = src.cols;
    const int height = src.rows;
    // Columns where every point of the element lies inside the row.
    int reachLeft = 0, reachRight = 0;
    for (int p = 0; p < points; ++p) {
        reachLeft = std::max(reachLeft, -dxs[p]);
        reachRight = std::max(reachRight, dxs[p]);
    }
    const int inner0 = std::min(reachLeft, width);
    const int inner1 = std::max(inner0, width - reachRight);
    const uchar* rowOf[kDirectElementMax * kDirectElementMax];
    int centre = -1;
    for (int p = 0; p < points; ++p)
        if (dys[p] == 0 && dxs[p] == 0) centre = p;
    for (int y = 0; y < height; ++y) {
        uchar* out = dst.ptr<uchar>(y);
        // Points outside the image leave min and max alone (the default morphology border).
        int used = 0;
        int order[kDirectElementMax * kDirectElementMax];
        for (int p = 0; p < points; ++p) {
            const int sy = y + dys[p];
            rowOf[p] = (sy < 0 || sy >= height) ? nullptr : src.ptr<uchar>(sy) + dxs[p];
            if (rowOf[p]) order[used++] = p;
        }
        // The edge columns, where some points fall outside the row.
        auto edge = [&](int x) {
            uchar v = erode ? 255 : 0;
            for (int q = 0; q < used; ++q) {
                const int p = order[q];
                const int sx = x + dxs[p];
                if (sx < 0 || sx >= width) continue;
                v = erode ? std::min(v, rowOf[p][x]) : std::max(v, rowOf[p][x]);
            }
            out[x] = v;
        };
        for (int x = 0; x < inner0; ++x) edge(x);
        for (int x = inner1; x < width; ++x) edge(x);
        int x = inner0;
#if CV_SIMD128
        if (erode && centre >= 0) {
            // The centre belongs to the element: where it is zero the minimum is zero.
            const uchar* c = rowOf[centre];
            for (; x + 16 <= inner1; x += 16) {
                cv::v_uint8x16 v = cv::v_load(c + x);
                if (cv::v_reduce_max(v) == 0) {
                    cv::v_store(out + x, v);
                    continue;
                }
                for (int q = 0; q < used; ++q) v = cv::v_min(v, cv::v_load(rowOf[order[q]] + x));
                cv::v_store(out + x, v);
            }
        } else {
            for (; x + 16 <= inner1; x += 16) {
                cv::v_uint8x16 v = erode ? cv::v_setall_u8(255) : cv::v_setzero_u8();
                for (int q = 0; q < used; ++q) {
                    const cv::v_uint8x16 w = cv::v_load(rowOf[order[q]] + x);
                    v = erode ? cv::v_min(v, w) : cv::v_max(v, w);
                }
                cv::v_store(out + x, v);
            }
        }
#endif
        for (; x < inner1; ++x) {
            uchar v = erode ? 255 : 0;
            for (int q = 0; q < used; ++q) {
                const uchar w = rowOf[order[q]][x];
                v = erode ? std::min(v, w) : std::max(v, w);
            }
            out[x] = v;
        }
    }
}

BlobOutcome analyseBlobs(const cv::Mat& pixels, const cv::Rect& box, int closeSize, int openSize,
                         cv::Mat alarmWindow, cv::Point offset, AlarmRect* rects,
                         BlobScratch& scratch, const uchar* rows) {
    BlobOutcome out;
    if (box.empty()) return out;
    // Elements of size 1 leave the image as it is.
    const int kc = closeSize > 1 ? clampElementSize(closeSize) : 0;
    const int ko = clampElementSize(openSize);
    const int margin = 2 * kc + 2 * ko + 2;
    const cv::Rect patch(0, 0, pixels.cols, pixels.rows);
    const cv::Rect crop = cv::Rect(box.x - margin, box.y - margin, box.width + 2 * margin,
                                   box.height + 2 * margin) &
                          patch;

    // Bands of rows around the selected pixels, separated by more than twice the margin of
    // empty rows: no element reaches from one band into another, so each band is computed as
    // an image of its own. The contour scan lists the contours of the whole patch from the
    // last found to the first, so the bands are taken from the bottom up.
    if (!rows) {
        activeRows(pixels, box, scratch.rows);
        rows = scratch.rows.data();
    }
    scratch.bands.clear();
    for (int y = box.y + box.height - 1; y >= box.y;) {
        if (!rows[y]) {
            --y;
            continue;
        }
        int bottom = y, top = y;
        while (top - 1 >= box.y) {
            int z = top - 1;
            while (z >= box.y && z > top - 1 - 2 * margin && !rows[z]) --z;
            if (z < box.y || z <= top - 1 - 2 * margin) break;
            top = z;
        }
        const int y0 = std::max(top - margin, crop.y);
        const int y1 = std::min(bottom + margin, crop.y + crop.height - 1);
        scratch.bands.emplace_back(crop.x, y0, crop.width, y1 - y0 + 1);
        y = top - 1;
    }

    int value = 0;
    for (const cv::Rect& band : scratch.bands) analyseBand(pixels, band, kc, ko, alarmWindow,
                                                           offset, rects, scratch, out, value);
    out.area = value;
    return out;
}

void analyseBand(const cv::Mat& pixels, const cv::Rect& band, int kc, int ko,
                 cv::Mat& alarmWindow, cv::Point offset, AlarmRect* rects, BlobScratch& scratch,
                 BlobOutcome& out, int& value) {
    const cv::Size size = band.size();
    // The band is read as an image of its own: the same constant border as the whole patch,
    // whose pixels near the band are zero.
    cv::Mat src = pixels(band);
    if (kc > 0) {
        // Closing: dilate, then erode, one iteration each.
        cv::Mat a = headerOn(scratch.bufferA, size);
        cv::Mat b = headerOn(scratch.bufferB, size);
        morphElement(src, a, kc, false);
        morphElement(a, b, kc, true);
        src = b;
    }
    // The result goes straight into a zero-framed buffer for the contour scan.
    const cv::Size framedSize(size.width + 2, size.height + 2);
    cv::Mat framed = headerOn(scratch.framed, framedSize);
    framed.row(0).setTo(0);
    framed.row(framedSize.height - 1).setTo(0);
    framed.col(0).setTo(0);
    framed.col(framedSize.width - 1).setTo(0);
    cv::Mat opened = framed(cv::Rect(1, 1, size.width, size.height));
    if (ko > 1) {
        // Opening: erode, then dilate, one iteration each.
        cv::Mat a = headerOn(kc > 0 ? scratch.bufferA : scratch.bufferB, size);
        morphElement(src, a, ko, true);
        morphElement(a, opened, ko, false);
    } else {
        src.copyTo(opened);
    }
    if (!alarmWindow.empty()) {
        cv::Mat window = alarmWindow(band);
        cv::bitwise_or(window, opened, window);
    }

    // The contour scan of cv::findContours (external contours, every point), on our own framed
    // buffer and storage instead of a fresh bordered copy per call; same scan, same order.
    CvMemStorage* memory = scratch.storage->memory;
    cvClearMemStorage(memory);
    CvMat image = cvMat(framed);
    CvSeq* first = nullptr;
    cvFindContours(&image, memory, &first, sizeof(CvContour), CV_RETR_EXTERNAL,
                   CV_CHAIN_APPROX_NONE, cvPoint(-1, -1));
    if (!first) return;
    CvSeq* all = cvTreeToNodeSeq(first, sizeof(CvSeq), memory);
    out.contourCount += all->total;
    for (int i = 0; i < all->total; ++i) {
        const CvSeq* contour = *reinterpret_cast<CvSeq**>(cvGetSeqElem(all, i));
        scratch.points.resize(size_t(contour->total));
        if (contour->total > 0) cvCvtSeqToArray(contour, scratch.points.data());
        value = int(double(value) + cv::contourArea(scratch.points));
        if (rects && out.rectCount < kMaxAlarmRects) {
            const cv::Rect r = cv::boundingRect(scratch.points);
            AlarmRect& ar = rects[out.rectCount++];
            ar.left = r.x + band.x + offset.x;
            ar.top = r.y + band.y + offset.y;
            ar.right = ar.left + r.width;
            ar.bottom = ar.top + r.height;
        }
    }
}

}  // namespace mm
