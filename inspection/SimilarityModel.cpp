/*
 * Compares a live gray patch with template patches over a masked region by Pearson correlation.
 * init turns the mask into row runs and drops pending patches, add keeps clones of template
 * patches, and finish flattens each fitting one into a byte sample in run order with its sum and
 * sum of squares. score walks the same runs once, gathers the live sums and one cross sum per
 * sample, and returns 100 times the best correlation. reset drops the samples only, so init, add
 * and finish must run before score can return anything but 0.
 */
#include "inspection/SimilarityModel.h"

#include <QtGlobal>
#include <opencv2/core/hal/intrin.hpp>
#include <algorithm>
#include <cfloat>
#include <cmath>

namespace mm {

uint64_t dotU8(const uchar* a, const uchar* b, int n) {
    uint64_t total = 0;
    int x = 0;
#if CV_SIMD128
    // 4 products of at most 65025 per lane and step: 4096 steps stay below 2^32.
    while (x + 16 <= n) {
        cv::v_uint32x4 acc = cv::v_setzero_u32();
        // Each chunk covers at most 4096 steps of 16 bytes, and its 32-bit lanes are folded into
        // the 64-bit total before they could wrap; with n = 70005 the first chunk takes 65536
        // bytes, the second 4464 (279 steps) and the scalar loop the last 5.
        const int end = std::min(n, x + 16 * 4096);
        for (; x + 16 <= end; x += 16)
            acc = cv::v_dotprod_expand(cv::v_load(a + x), cv::v_load(b + x), acc);
        total += cv::v_reduce_sum(acc);
    }
#endif
    for (; x < n; ++x) total += uint64_t(a[x]) * b[x];
    return total;
}

uint64_t sumU8(const uchar* a, int n) {
    uint64_t total = 0;
    int x = 0;
#if CV_SIMD128
    // A dot product with a vector of ones sums the bytes; a lane gains at most 4 x 255 per step,
    // far inside the chunk bound.
    const cv::v_uint8x16 one = cv::v_setall_u8(1);
    while (x + 16 <= n) {
        cv::v_uint32x4 acc = cv::v_setzero_u32();
        const int end = std::min(n, x + 16 * 4096);
        for (; x + 16 <= end; x += 16) acc = cv::v_dotprod_expand(cv::v_load(a + x), one, acc);
        total += cv::v_reduce_sum(acc);
    }
#endif
    for (; x < n; ++x) total += a[x];
    return total;
}

void SimilarityModel::reset() { m_samples.clear(); }

void SimilarityModel::init(int width, int height, const cv::Mat& mask) {
    // The mask is kept only when it is a CV_8UC1 of exactly width x height, and it is cloned so
    // later changes by the caller do not reach it.
    if (mask.type() == CV_8UC1 && mask.rows == height && mask.cols == width) {
        m_regionMask = mask.clone();
    } else {
        // A mask that does not fit leaves no pixel to compare (score 0).
        qWarning("SimilarityModel: mask of %dx%d does not fit %dx%d", mask.cols, mask.rows, width,
                 height);
        m_regionMask = cv::Mat::zeros(std::max(height, 0), std::max(width, 0), CV_8UC1);
    }
    m_runs.clear();
    m_patches.clear();
    m_length = 0;
    for (int y = 0; y < m_regionMask.rows; ++y) {
        const uchar* m = m_regionMask.ptr<uchar>(y);
        int x = 0;
        // A row mask of 0 255 255 0 255 gives the runs (y, 1, 2) and (y, 4, 1) and adds 3 to
        // m_length; any non-zero byte counts as inside.
        while (x < width) {
            while (x < width && !m[x]) ++x;
            const int start = x;
            while (x < width && m[x]) ++x;
            if (x > start) {
                m_runs.push_back({y, start, x - start});
                m_length += x - start;
            }
        }
    }
}

void SimilarityModel::add(const cv::Mat& patch) { m_patches.push_back(patch.clone()); }

void SimilarityModel::finish() {
    for (const cv::Mat& patch : m_patches) {
        // Patches of another size or type are skipped, so sampleCount can be lower than the number
        // of patches added.
        if (patch.size() != m_regionMask.size() || patch.type() != CV_8UC1) continue;
        Sample sample;
        sample.values.reserve(size_t(m_length));
        for (const Run& run : m_runs) {
            const uchar* p = patch.ptr<uchar>(run.y) + run.x;
            // Sample byte i thus belongs to the i-th masked pixel in run order, the same order in
            // which score reads a live patch.
            sample.values.insert(sample.values.end(), p, p + run.length);
        }
        sample.sum = sumU8(sample.values.data(), m_length);
        sample.sumSquares = dotU8(sample.values.data(), sample.values.data(), m_length);
        m_samples.push_back(std::move(sample));
    }
    m_patches.clear();
}

double SimilarityModel::correlation(double n, double sx, double sy, double sxx, double syy,
                                    double sxy) {
    const double vx = sxx - sx * sx / n;
    const double vy = syy - sy * sy / n;
    const double product = vx * vy;
    // The negated test also catches NaN. Two flat patches (both variances near 0) count as equal
    // and give 1; one flat and one textured patch count as unrelated and give 0.
    if (!(std::fabs(product) > DBL_EPSILON))
        return (std::fabs(vx) < DBL_EPSILON && std::fabs(vy) < DBL_EPSILON) ? 1.0 : 0.0;
    return (sxy - sx * sy / n) / std::sqrt(product);
}

double SimilarityModel::score(const cv::Mat& patch) const {
    if (m_samples.empty() || m_length == 0 || !fits(patch)) return 0.0;
    // One pass over the live pixels for all samples: each live byte is loaded once.
    const size_t count = m_samples.size();
    // thread_local scratch is reused across calls, and each thread has its own, so this const
    // method shares no buffers between threads.
    thread_local std::vector<uint64_t> sxy;
    sxy.assign(count, 0);
    uint64_t sx = 0, sxx = 0;
    size_t offset = 0;
#if CV_SIMD128
    thread_local std::vector<cv::v_int32x4> acc;
    acc.resize(count);
#endif
    for (const Run& run : m_runs) {
        const uchar* p = patch.ptr<uchar>(run.y) + run.x;
        int x = 0;
#if CV_SIMD128
        // Lanes gain at most 4 x 65025 per step: 2048 steps stay below 2^31.
        while (x + 16 <= run.length) {
            const int end = std::min(run.length, x + 16 * 2048);
            // The accumulators restart at each chunk because their totals are moved into the
            // 64-bit sums after it.
            for (size_t j = 0; j < count; ++j) acc[j] = cv::v_setzero_s32();
            cv::v_int32x4 accXX = cv::v_setzero_s32();
            cv::v_int32x4 accX = cv::v_setzero_s32();
            const cv::v_int16x8 ones = cv::v_setall_s16(1);
            for (; x + 16 <= end; x += 16) {
                const cv::v_uint8x16 v = cv::v_load(p + x);
                cv::v_uint16x8 vlo, vhi;
                cv::v_expand(v, vlo, vhi);
                const cv::v_int16x8 a = cv::v_reinterpret_as_s16(vlo);
                const cv::v_int16x8 b = cv::v_reinterpret_as_s16(vhi);
                accXX += cv::v_dotprod(a, a) + cv::v_dotprod(b, b);
                // a + b stays below 2^9 per lane: one multiply-add against ones sums it.
                accX += cv::v_dotprod(a + b, ones);
                for (size_t j = 0; j < count; ++j) {
                    cv::v_uint16x8 tlo, thi;
                    cv::v_expand(cv::v_load(m_samples[j].values.data() + offset + size_t(x)), tlo,
                                 thi);
                    acc[j] += cv::v_dotprod(a, cv::v_reinterpret_as_s16(tlo)) +
                              cv::v_dotprod(b, cv::v_reinterpret_as_s16(thi));
                }
            }
            // The reduced sums go through uint32_t before widening, so a total beyond the signed
            // 32-bit range is not sign-extended.
            for (size_t j = 0; j < count; ++j) sxy[j] += uint64_t(uint32_t(cv::v_reduce_sum(acc[j])));
            sxx += uint64_t(uint32_t(cv::v_reduce_sum(accXX)));
            sx += uint64_t(uint32_t(cv::v_reduce_sum(accX)));
        }
#endif
        for (; x < run.length; ++x) {
            const uint64_t v = p[x];
            sx += v;
            sxx += v * v;
            for (size_t j = 0; j < count; ++j)
                sxy[j] += v * m_samples[j].values[offset + size_t(x)];
        }
        offset += size_t(run.length);
    }
    double best = 0.0;
    const double n = double(m_length);
    for (size_t j = 0; j < count; ++j) {
        const Sample& sample = m_samples[j];
        const double r = correlation(n, double(sx), double(sample.sum), double(sxx),
                                     double(sample.sumSquares), double(sxy[j]));
        // best starts at 0, so a negative correlation scores 0.
        if (r > best) best = r;
    }
    return 100.0 * best;
}

}  // namespace mm
