#include "inspection/SimilarityModel.h"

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
    m_regionMask = mask.clone();
    CV_Assert(m_regionMask.rows == height && m_regionMask.cols == width);
    m_runs.clear();
    m_patches.clear();
    m_length = 0;
    for (int y = 0; y < m_regionMask.rows; ++y) {
        const uchar* m = m_regionMask.ptr<uchar>(y);
        int x = 0;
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
        if (patch.size() != m_regionMask.size() || patch.type() != CV_8UC1) continue;
        Sample sample;
        sample.values.reserve(size_t(m_length));
        for (const Run& run : m_runs) {
            const uchar* p = patch.ptr<uchar>(run.y) + run.x;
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
    if (!(std::fabs(product) > DBL_EPSILON))
        return (std::fabs(vx) < DBL_EPSILON && std::fabs(vy) < DBL_EPSILON) ? 1.0 : 0.0;
    return (sxy - sx * sy / n) / std::sqrt(product);
}

double SimilarityModel::score(const cv::Mat& patch) const {
    if (m_samples.empty() || m_length == 0 || !fits(patch)) return 0.0;
    uint64_t sx = 0, sxx = 0;
    for (const Run& run : m_runs) {
        const uchar* p = patch.ptr<uchar>(run.y) + run.x;
        sx += sumU8(p, run.length);
        sxx += dotU8(p, p, run.length);
    }
    double best = 0.0;
    const double n = double(m_length);
    for (const Sample& sample : m_samples) {
        uint64_t sxy = 0;
        const uchar* y = sample.values.data();
        for (const Run& run : m_runs) {
            sxy += dotU8(patch.ptr<uchar>(run.y) + run.x, y, run.length);
            y += run.length;
        }
        const double r = correlation(n, double(sx), double(sample.sum), double(sxx),
                                     double(sample.sumSquares), double(sxy));
        if (r > best) best = r;
    }
    return 100.0 * best;
}

}  // namespace mm
