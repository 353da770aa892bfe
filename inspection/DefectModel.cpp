#include "inspection/DefectModel.h"

#include "inspection/SpotDetection.h"

#include <QtGlobal>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <climits>
#include <cmath>

namespace mm {

void DefectModel::reset() {
    m_trained = false;
    if (m_mode == 2) m_patches.clear();
}

void DefectModel::init(int width, int height, const cv::Mat& mask) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    m_sum = cv::Mat::zeros(height, width, CV_32F);
    m_mean = cv::Mat::zeros(height, width, CV_32F);
    m_deviation = cv::Mat::zeros(height, width, CV_32F);
    m_upper = cv::Mat::zeros(height, width, CV_8U);
    m_lower = cv::Mat::zeros(height, width, CV_8U);
    if (mask.type() == CV_8UC1 && mask.rows == height && mask.cols == width) {
        m_regionMask = mask.clone();
    } else {
        // A mask that does not fit leaves no pixel to judge.
        qWarning("DefectModel: mask of %dx%d does not fit %dx%d", mask.cols, mask.rows, width,
                 height);
        m_regionMask = cv::Mat::zeros(height, width, CV_8U);
    }
    m_mode = 0;
    // A fresh training starts from the given templates only.
    m_patches.clear();
}

void DefectModel::add(const cv::Mat& patch) {
    if (patch.type() != CV_8UC1 || patch.size() != m_sum.size()) {
        qWarning("DefectModel: template patch of another size ignored");
        return;
    }
    m_patches.push_back(patch.clone());
    cv::add(m_sum, patch, m_sum, cv::noArray(), CV_32F);
}

void DefectModel::finish(int sensitivity, int amplify, int cannyLow, int cannyHigh) {
    if (amplify == 4) {
        m_mode = 2;
        m_tolerance = sensitivity;
        m_trained = true;
        return;
    }
    m_mode = 0;
    // Beyond +-512 a sensitivity opens or closes every band alike; the bound keeps the sums in
    // range whatever the stored number.
    const int s = std::min(std::max(sensitivity, -512), 512);
    const int n = int(m_patches.size());
    if (n == 0) {
        // Nothing to learn from; the model stays untrained and reports nothing.
        qWarning("DefectModel: finished without a template patch");
        return;
    }
    if (n == 1) {
        cv::Mat edges;
        cv::Canny(m_patches[0], edges, cannyLow, cannyHigh, 3, false);
        const int k = std::max(amplify, 1);
        cv::dilate(edges, edges, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k)),
                   cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        edges.convertTo(m_deviation, CV_32F);
        m_sum.copyTo(m_mean);
    } else {
        m_mean = m_sum / double(n);
        cv::Mat acc = cv::Mat::zeros(m_sum.size(), CV_32F);
        cv::Mat diff, sq;
        for (const cv::Mat& patch : m_patches) {
            cv::subtract(patch, m_mean, diff, cv::noArray(), CV_32F);
            cv::multiply(diff, diff, sq);
            cv::add(acc, sq, acc);
        }
        acc = acc * (1.0 / n);
        cv::sqrt(acc, m_deviation);
    }
    const bool bandOfExtremes = (amplify == 0 && n >= 2);
    const int k = amplify >= 1 ? amplify : 2;
    cv::Mat highest, lowest;
    if (bandOfExtremes) {
        highest = m_patches[0].clone();
        lowest = m_patches[0].clone();
        for (size_t j = 1; j < m_patches.size(); ++j) {
            cv::max(highest, m_patches[j], highest);
            cv::min(lowest, m_patches[j], lowest);
        }
    }
    // Bands are kept in 0..255: a sensitivity outside its range cannot wrap a bound around.
    for (int y = 0; y < m_regionMask.rows; ++y) {
        const uchar* mask = m_regionMask.ptr<uchar>(y);
        const float* mean = m_mean.ptr<float>(y);
        const float* dev = m_deviation.ptr<float>(y);
        uchar* up = m_upper.ptr<uchar>(y);
        uchar* low = m_lower.ptr<uchar>(y);
        const uchar* hiRow = bandOfExtremes ? highest.ptr<uchar>(y) : nullptr;
        const uchar* loRow = bandOfExtremes ? lowest.ptr<uchar>(y) : nullptr;
        for (int x = 0; x < m_regionMask.cols; ++x) {
            if (!mask[x]) continue;
            if (bandOfExtremes) {
                up[x] = cv::saturate_cast<uchar>(std::min(hiRow[x] + s, 255));
                low[x] = cv::saturate_cast<uchar>(std::max(loRow[x] - s, 0));
            } else {
                const float t = std::max(float(k) * dev[x], float(s));
                up[x] = cv::saturate_cast<uchar>(int(std::min(mean[x] + t, 255.0f)));
                low[x] = cv::saturate_cast<uchar>(int(std::max(mean[x] - t, 0.0f)));
            }
        }
    }
    // Outside the mask nothing is faulty: the inspection copies span the whole gray range there.
    m_lowerIn = m_lower.clone();
    m_upperIn = m_upper.clone();
    m_lowerIn.setTo(0, m_regionMask == 0);
    m_upperIn.setTo(255, m_regionMask == 0);
    // A negative sensitivity can leave a band empty (lower above upper): every pixel there is
    // faulty, which the clamping comparison of defectPixels would miss.
    m_bandsOrdered = cv::countNonZero(m_lowerIn > m_upperIn) == 0;
    m_trained = true;
    m_patches.clear();
}

namespace {


// Marked pixels of |P - T| > tol inside the mask, counting stops once `stopAt` is reached.
int countMarks(const cv::Mat& patch, const cv::Mat& tmpl, const cv::Mat& mask, int tol, int stopAt) {
    int count = 0;
    const int width = patch.cols;
    for (int y = 0; y < patch.rows && count < stopAt; ++y) {
        const uchar* p = patch.ptr<uchar>(y);
        const uchar* t = tmpl.ptr<uchar>(y);
        const uchar* m = mask.ptr<uchar>(y);
        int x = 0;
#if CV_SIMD128
        if (tol >= 0 && tol < 255) {
            const cv::v_uint8x16 vt = cv::v_setall_u8(uchar(tol));
            const cv::v_uint8x16 z = cv::v_setzero_u8();
            const cv::v_uint8x16 ones = cv::v_setall_u8(1);
            cv::v_uint32x4 acc = cv::v_setzero_u32();
            for (; x + 16 <= width; x += 16) {
                const cv::v_uint8x16 d = cv::v_absdiff(cv::v_load(p + x), cv::v_load(t + x));
                const cv::v_uint8x16 hit = (d > vt) & ~(cv::v_load(m + x) == z);
                acc = cv::v_dotprod_expand(hit & ones, ones, acc);
            }
            count += int(cv::v_reduce_sum(acc));
        }
#endif
        for (; x < width; ++x)
            if (m[x] && std::abs(int(p[x]) - int(t[x])) > tol) ++count;
    }
    return count;
}

}  // namespace

cv::Rect DefectModel::defectPixels(const cv::Mat& patch, cv::Mat& out, uchar* rows) {
    out.create(patch.size(), CV_8UC1);
    if (!m_trained || !fits(patch)) {
        out.setTo(0);
        return cv::Rect();
    }
    const int width = patch.cols;
    if (m_mode == 0) {
        // The inspection bands hold [0, 255] outside the mask, so one comparison pair decides.
        RowBounds bounds(width);
        for (int y = 0; y < patch.rows; ++y) {
            const uchar* p = patch.ptr<uchar>(y);
            const uchar* lo = m_lowerIn.ptr<uchar>(y);
            const uchar* hi = m_upperIn.ptr<uchar>(y);
            uchar* s = out.ptr<uchar>(y);
            int x = 0;
            bool any = false;
#if CV_SIMD128
            cv::v_uint8x16 acc = cv::v_setzero_u8();
            if (m_bandsOrdered) {
                // With lo <= hi the pixel is inside its band exactly when clamping it into the
                // band leaves it unchanged: byte min/max and one equality per 16 pixels.
                const cv::v_uint8x16 ones = cv::v_setall_u8(255);
                for (; x + 16 <= width; x += 16) {
                    const cv::v_uint8x16 v = cv::v_load(p + x);
                    const cv::v_uint8x16 c =
                        cv::v_min(cv::v_max(v, cv::v_load(lo + x)), cv::v_load(hi + x));
                    const cv::v_uint8x16 r = (c == v) ^ ones;
                    cv::v_store(s + x, r);
                    acc |= r;
                }
            }
            for (; x + 16 <= width; x += 16) {
                const cv::v_uint8x16 v = cv::v_load(p + x);
                const cv::v_uint8x16 r = (v < cv::v_load(lo + x)) | (v > cv::v_load(hi + x));
                cv::v_store(s + x, r);
                acc |= r;
            }
            any = cv::v_reduce_max(acc) != 0;
#endif
            for (; x < width; ++x) {
                const uchar r = uchar((p[x] < lo[x] || p[x] > hi[x]) ? 255 : 0);
                s[x] = r;
                any = any || r;
            }
            if (any) bounds.add(y, s);
            if (rows) rows[y] = any ? 1 : 0;
        }
        return bounds.rect();
    }
    // Mode 2: the template with the fewest marks wins, the first one on a tie.
    int best = -1;
    int bestCount = INT_MAX;
    for (size_t j = 0; j < m_patches.size(); ++j) {
        if (m_patches[j].size() != patch.size()) continue;
        const int c = countMarks(patch, m_patches[j], m_regionMask, m_tolerance, bestCount);
        if (c < bestCount) {
            bestCount = c;
            best = int(j);
        }
    }
    if (best < 0) {
        out.setTo(0);
        return cv::Rect();
    }
    const cv::Mat& t = m_patches[size_t(best)];
    RowBounds bounds(width);
    for (int y = 0; y < patch.rows; ++y) {
        const uchar* p = patch.ptr<uchar>(y);
        const uchar* tp = t.ptr<uchar>(y);
        const uchar* m = m_regionMask.ptr<uchar>(y);
        uchar* s = out.ptr<uchar>(y);
        bool any = false;
        for (int x = 0; x < width; ++x) {
            const uchar r =
                uchar((m[x] && std::abs(int(p[x]) - int(tp[x])) > m_tolerance) ? 255 : 0);
            s[x] = r;
            any = any || r;
        }
        if (any) bounds.add(y, s);
        if (rows) rows[y] = any ? 1 : 0;
    }
    return bounds.rect();
}

}  // namespace mm
