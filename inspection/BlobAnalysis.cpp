#include "inspection/BlobAnalysis.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc/imgproc_c.h>
#include <algorithm>
#include <array>
#include <cstdint>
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

void analyseBand(const cv::Mat& pixels, const cv::Rect& band, const uchar* bandRows, int kc,
                 int ko, cv::Mat& alarmWindow, cv::Point offset, AlarmRect* rects,
                 BlobScratch& scratch, BlobOutcome& out, int& value);
void findBandContours(cv::Mat& framed, const cv::Rect& band, cv::Point offset, AlarmRect* rects,
                      BlobScratch& scratch, BlobOutcome& out, int& value);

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

namespace {

bool rowHasPixel(const uchar* row, int width) {
    int x = 0;
#if CV_SIMD128
    cv::v_uint8x16 acc = cv::v_setzero_u8();
    for (; x + 16 <= width; x += 16) acc |= cv::v_load(row + x);
    if (cv::v_reduce_max(acc) != 0) return true;
#endif
    for (; x < width; ++x)
        if (row[x]) return true;
    return false;
}

void flagRows(const cv::Mat& image, uchar* rows) {
    for (int y = 0; y < image.rows; ++y) rows[y] = rowHasPixel(image.ptr<uchar>(y), image.cols);
}

}  // namespace

void morphElement(const cv::Mat& src, cv::Mat& dst, int size, bool erode, const uchar* srcRows,
                  uchar* dstRows) {
    const int k = clampElementSize(size);
    dst.create(src.size(), CV_8UC1);
    // OpenCV's filter engine wins on large pictures that are filled throughout; with row flags
    // the empty rows are skipped here, which wins whatever the size.
    if (k > kDirectElementMax || ((!srcRows || !erode) && src.total() > size_t(kDirectAreaMax))) {
        const int isolated = cv::BORDER_CONSTANT | cv::BORDER_ISOLATED;
        if (erode)
            cv::erode(src, dst, ellipseElement(k), cv::Point(-1, -1), 1, isolated,
                      cv::morphologyDefaultBorderValue());
        else
            cv::dilate(src, dst, ellipseElement(k), cv::Point(-1, -1), 1, isolated,
                       cv::morphologyDefaultBorderValue());
        if (dstRows) flagRows(dst, dstRows);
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
        if (srcRows) {
            // A zero centre row makes the minimum zero; zero rows under every point of the
            // element leave the maximum zero (points outside the picture add nothing).
            bool zero;
            if (erode) {
                zero = centre >= 0 && !srcRows[y];
            } else {
                zero = true;
                for (int p = 0; p < points && zero; ++p) {
                    const int sy = y + dys[p];
                    zero = sy < 0 || sy >= height || !srcRows[sy];
                }
            }
            if (zero) {
                std::memset(out, 0, size_t(width));
                if (dstRows) dstRows[y] = 0;
                continue;
            }
        }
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
        if (dstRows) dstRows[y] = rowHasPixel(out, width);
    }
}

namespace {

// A binary picture with one bit per pixel (bit j of word i is pixel 64 i + j of the row); bits
// beyond the width are kept zero. The blob stage of 0/255 pixels runs on this form: eight times
// less memory to stream, and 64 pixels decided by one word operation.
struct BitRows {
    int width = 0;
    int height = 0;
    int words = 0;
    uint64_t tail = ~uint64_t(0);  // the bits of the last word that lie inside the row
    uint64_t* data = nullptr;
    uint64_t* row(int y) const { return data + size_t(y) * size_t(words); }
};

BitRows bitsOn(std::vector<uint64_t>& buffer, cv::Size size) {
    BitRows b;
    b.width = size.width;
    b.height = size.height;
    b.words = (size.width + 63) / 64;
    const int rest = size.width % 64;
    b.tail = rest ? (uint64_t(1) << rest) - 1 : ~uint64_t(0);
    const size_t need = size_t(b.words) * size_t(size.height);
    if (buffer.size() < need) buffer.resize(need);
    b.data = buffer.data();
    return b;
}

// Word j of a row, with the pixels outside the row reading as `outside` (all ones or zeros).
inline uint64_t wordAt(const BitRows& b, const uint64_t* r, int j, uint64_t outside) {
    if (j < 0 || j >= b.words) return outside;
    return j == b.words - 1 ? (r[j] & b.tail) | (outside & ~b.tail) : r[j];
}

// Word i of the row read s pixels to the right (bit j holds pixel 64 i + j + s), |s| < 64.
inline uint64_t shiftedWord(const BitRows& b, const uint64_t* r, int i, int s, uint64_t outside) {
    if (s == 0) return wordAt(b, r, i, outside);
    if (s > 0)
        return (wordAt(b, r, i, outside) >> s) | (wordAt(b, r, i + 1, outside) << (64 - s));
    return (wordAt(b, r, i, outside) << -s) | (wordAt(b, r, i - 1, outside) >> (64 + s));
}

// src (0/255 bytes) as bits; false when a pixel is neither 0 nor 255, which only the byte
// morphology handles exactly. rowsOut receives 1 for every row holding a pixel.
bool packBits(const cv::Mat& src, const uchar* srcRows, BitRows& bits, uchar* rowsOut) {
    for (int y = 0; y < src.rows; ++y) {
        uint64_t* out = bits.row(y);
        if (srcRows && !srcRows[y]) {
            std::fill(out, out + bits.words, uint64_t(0));
            rowsOut[y] = 0;
            continue;
        }
        const uchar* p = src.ptr<uchar>(y);
        uint64_t any = 0;
        for (int i = 0; i < bits.words; ++i) {
            const int x0 = i * 64;
            const int n = std::min(64, src.cols - x0);
            uint64_t w = 0;
            int x = 0;
#if CV_SIMD128
            if (n == 64) {
                const cv::v_uint8x16 zero = cv::v_setzero_u8();
                const cv::v_uint8x16 full = cv::v_setall_u8(255);
                const uchar* q = p + x0;
                // Most words of a sparse picture are empty: one test for all 64 pixels.
                const cv::v_uint8x16 all = cv::v_load(q) | cv::v_load(q + 16) |
                                           cv::v_load(q + 32) | cv::v_load(q + 48);
                if (cv::v_signmask(all == zero) == 0xffff) {
                    out[i] = 0;
                    continue;
                }
                for (; x < 64; x += 16) {
                    const cv::v_uint8x16 v = cv::v_load(p + x0 + x);
                    const int zeros = cv::v_signmask(v == zero);
                    const int fulls = cv::v_signmask(v == full);
                    if ((zeros | fulls) != 0xffff) return false;
                    w |= uint64_t(unsigned(fulls)) << x;
                }
            }
#endif
            for (; x < n; ++x) {
                const uchar c = p[x0 + x];
                if (c != 0 && c != 255) return false;
                if (c) w |= uint64_t(1) << x;
            }
            out[i] = w;
            any |= w;
        }
        rowsOut[y] = any != 0;
    }
    return true;
}

// Erosion or dilation of bit pictures with the elliptic element of size k (at most
// kDirectElementMax), pixels outside the picture neutral as with the default morphology
// border; the same result as morphElement on the 0/255 bytes.
void morphBits(const BitRows& src, const uchar* srcRows, BitRows& dst, uchar* dstRows, int k,
               bool erode) {
    const cv::Mat& element = ellipseElement(k);
    const int anchor = k / 2;
    struct ElementRow {
        int dy;
        int count;
        int dx[kDirectElementMax];
    };
    ElementRow rows[kDirectElementMax];
    int rowCount = 0;
    bool centre = false;
    for (int ky = 0; ky < k; ++ky) {
        ElementRow r{ky - anchor, 0, {}};
        for (int kx = 0; kx < k; ++kx)
            if (element.at<uchar>(ky, kx)) {
                r.dx[r.count++] = kx - anchor;
                centre = centre || (ky == anchor && kx == anchor);
            }
        if (r.count) rows[rowCount++] = r;
    }
    const uint64_t outside = erode ? ~uint64_t(0) : 0;
    for (int y = 0; y < src.height; ++y) {
        uint64_t* out = dst.row(y);
        // A zero centre row makes the minimum zero; zero rows under the whole element leave
        // the maximum zero.
        bool zero;
        if (erode) {
            zero = centre && !srcRows[y];
        } else {
            zero = true;
            for (int q = 0; q < rowCount && zero; ++q) {
                const int sy = y + rows[q].dy;
                zero = sy < 0 || sy >= src.height || !srcRows[sy];
            }
        }
        if (zero) {
            std::fill(out, out + dst.words, uint64_t(0));
            dstRows[y] = 0;
            continue;
        }
        const uint64_t* centreRow = src.row(y);
        const uint64_t* rowOf[kDirectElementMax];
        const ElementRow* used[kDirectElementMax];
        int usedCount = 0;
        for (int q = 0; q < rowCount; ++q) {
            const int sy = y + rows[q].dy;
            if (sy < 0 || sy >= src.height) continue;  // outside rows change nothing
            rowOf[usedCount] = src.row(sy);
            used[usedCount++] = &rows[q];
        }
        uint64_t any = 0;
        for (int i = 0; i < src.words; ++i) {
            if (erode && centre && centreRow[i] == 0) {
                out[i] = 0;
                continue;
            }
            uint64_t v = outside;
            if (i > 0 && i + 1 < src.words - 1) {
                // Inner words: both neighbours lie inside the row (the element reaches less
                // than 64 pixels).
                if (!erode) {
                    // No pixel within reach: the maximum stays zero.
                    uint64_t near = 0;
                    for (int q = 0; q < usedCount; ++q)
                        near |= rowOf[q][i - 1] | rowOf[q][i] | rowOf[q][i + 1];
                    if (!near) {
                        out[i] = 0;
                        continue;
                    }
                }
                for (int q = 0; q < usedCount; ++q) {
                    const uint64_t* r = rowOf[q];
                    for (int p = 0; p < used[q]->count; ++p) {
                        const int sh = used[q]->dx[p];
                        const uint64_t w = sh == 0  ? r[i]
                                           : sh > 0 ? (r[i] >> sh) | (r[i + 1] << (64 - sh))
                                                    : (r[i] << -sh) | (r[i - 1] >> (64 + sh));
                        v = erode ? (v & w) : (v | w);
                    }
                }
            } else {
                for (int q = 0; q < usedCount; ++q)
                    for (int p = 0; p < used[q]->count; ++p) {
                        const uint64_t w = shiftedWord(src, rowOf[q], i, used[q]->dx[p], outside);
                        v = erode ? (v & w) : (v | w);
                    }
            }
            if (i == src.words - 1) v &= src.tail;
            out[i] = v;
            any |= v;
        }
        dstRows[y] = any != 0;
    }
}

// The bits as 0/255 bytes into opened; window (may be empty, opened's size) gains them by OR.
void unpackBits(const BitRows& bits, const uchar* rows, cv::Mat& opened, cv::Mat& window) {
    // Byte j of entry v is 255 where bit j of v is set.
    static const auto table = [] {
        std::array<std::array<uchar, 8>, 256> t{};
        for (int v = 0; v < 256; ++v)
            for (int j = 0; j < 8; ++j) t[size_t(v)][size_t(j)] = (v >> j) & 1 ? 255 : 0;
        return t;
    }();
    const bool toWindow = !window.empty();
    for (int y = 0; y < bits.height; ++y) {
        uchar* o = opened.ptr<uchar>(y);
        if (!rows[y]) {
            std::memset(o, 0, size_t(bits.width));
            continue;
        }
        const uint64_t* r = bits.row(y);
        int first = -1, last = -1;
        for (int i = 0; i < bits.words; ++i) {
            const int x0 = i * 64;
            const int n = std::min(64, bits.width - x0);
            const uint64_t v = r[i];
            if (!v) {
#if CV_SIMD128
                if (n == 64) {
                    const cv::v_uint8x16 z = cv::v_setzero_u8();
                    for (int b = 0; b < 64; b += 16) cv::v_store(o + x0 + b, z);
                    continue;
                }
#endif
                std::memset(o + x0, 0, size_t(n));
                continue;
            }
            if (first < 0) first = i;
            last = i;
            int b = 0;
#if CV_SIMD128
            for (; b + 16 <= n; b += 16)
                cv::v_store(o + x0 + b,
                            cv::v_load_halves(table[size_t((v >> b) & 0xff)].data(),
                                              table[size_t((v >> (b + 8)) & 0xff)].data()));
#endif
            for (; b < n; b += 8)
                std::memcpy(o + x0 + b, table[size_t((v >> b) & 0xff)].data(),
                            size_t(std::min(8, n - b)));
        }
        if (toWindow && first >= 0) {
            // The stretch of the row holding pixels, read in order so that the alarm map streams.
            uchar* w = window.ptr<uchar>(y);
            const int x1 = std::min(bits.width, (last + 1) * 64);
            int x = first * 64;
#if CV_SIMD128
            for (; x + 16 <= x1; x += 16)
                cv::v_store(w + x, cv::v_load(w + x) | cv::v_load(o + x));
#endif
            for (; x < x1; ++x) w[x] |= o[x];
        }
    }
}

// The closing (kc > 0) and opening of the 0/255 band pixels on bits, written into opened and
// ORed into window. False (nothing written) when the pixels are not all 0 or 255.
bool openOnBits(const cv::Mat& src, const uchar* srcRows, int kc, int ko, cv::Mat& opened,
                cv::Mat& window, BlobScratch& scratch) {
    const cv::Size size = src.size();
    const size_t h = size_t(size.height);
    scratch.rowsA.resize(h);
    scratch.rowsB.resize(h);
    uchar* rowsA = scratch.rowsA.data();
    uchar* rowsB = scratch.rowsB.data();
    BitRows a = bitsOn(scratch.bitsA, size);
    BitRows b = bitsOn(scratch.bitsB, size);
    if (!packBits(src, srcRows, a, rowsA)) return false;
    if (kc > 0) {
        morphBits(a, rowsA, b, rowsB, kc, false);
        morphBits(b, rowsB, a, rowsA, kc, true);
    }
    if (ko > 1) {
        morphBits(a, rowsA, b, rowsB, ko, true);
        morphBits(b, rowsB, a, rowsA, ko, false);
    }
    unpackBits(a, rowsA, opened, window);
    return true;
}

}  // namespace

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
    for (const cv::Rect& band : scratch.bands)
        analyseBand(pixels, band, rows + band.y, kc, ko, alarmWindow, offset, rects, scratch, out,
                    value);
    out.area = value;
    return out;
}

void analyseBand(const cv::Mat& pixels, const cv::Rect& band, const uchar* bandRows, int kc,
                 int ko, cv::Mat& alarmWindow, cv::Point offset, AlarmRect* rects,
                 BlobScratch& scratch, BlobOutcome& out, int& value) {
    const cv::Size size = band.size();
    // The band is read as an image of its own: the same constant border as the whole patch,
    // whose pixels near the band are zero. Row flags (0: row known to be zero) follow the
    // pixels through every step so that empty rows are neither computed nor copied.
    cv::Mat src = pixels(band);
    const uchar* srcRows = bandRows;
    // The result goes straight into a zero-framed buffer for the contour scan.
    const cv::Size framedSize(size.width + 2, size.height + 2);
    cv::Mat framed = headerOn(scratch.framed, framedSize);
    framed.row(0).setTo(0);
    framed.row(framedSize.height - 1).setTo(0);
    framed.col(0).setTo(0);
    framed.col(framedSize.width - 1).setTo(0);
    cv::Mat opened = framed(cv::Rect(1, 1, size.width, size.height));
    cv::Mat window = alarmWindow.empty() ? cv::Mat() : alarmWindow(band);
    if (kc <= kDirectElementMax && ko <= kDirectElementMax &&
        openOnBits(src, srcRows, kc, ko, opened, window, scratch)) {
        findBandContours(framed, band, offset, rects, scratch, out, value);
        return;
    }
    scratch.rowsA.resize(size_t(size.height));
    scratch.rowsB.resize(size_t(size.height));
    uchar* rowsA = scratch.rowsA.data();
    uchar* rowsB = scratch.rowsB.data();
    if (kc > 0) {
        // Closing: dilate, then erode, one iteration each.
        cv::Mat a = headerOn(scratch.bufferA, size);
        cv::Mat b = headerOn(scratch.bufferB, size);
        morphElement(src, a, kc, false, srcRows, rowsA);
        morphElement(a, b, kc, true, rowsA, rowsB);
        src = b;
        srcRows = rowsB;
    }
    const uchar* openedRows = srcRows;
    if (ko > 1) {
        // Opening: erode, then dilate, one iteration each.
        cv::Mat a = headerOn(kc > 0 ? scratch.bufferA : scratch.bufferB, size);
        uchar* erodedRows = srcRows == rowsA ? rowsB : rowsA;
        uchar* dilatedRows = srcRows == rowsA ? rowsA : rowsB;
        morphElement(src, a, ko, true, srcRows, erodedRows);
        morphElement(a, opened, ko, false, erodedRows, dilatedRows);
        openedRows = dilatedRows;
    } else {
        src.copyTo(opened);
    }
    if (!window.empty()) {
        // Only rows holding opened pixels change the alarm map.
        for (int y = 0; y < size.height; ++y) {
            if (!openedRows[y]) continue;
            const uchar* o = opened.ptr<uchar>(y);
            uchar* w = window.ptr<uchar>(y);
            int x = 0;
#if CV_SIMD128
            for (; x + 16 <= size.width; x += 16)
                cv::v_store(w + x, cv::v_load(w + x) | cv::v_load(o + x));
#endif
            for (; x < size.width; ++x) w[x] |= o[x];
        }
    }

    findBandContours(framed, band, offset, rects, scratch, out, value);
}

void findBandContours(cv::Mat& framed, const cv::Rect& band, cv::Point offset, AlarmRect* rects,
                      BlobScratch& scratch, BlobOutcome& out, int& value) {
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
