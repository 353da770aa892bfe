#include "inspection/DescriptorMatcher.h"

#include <algorithm>
#include <cmath>

namespace mm {

namespace {

// Query rows taken together against each reference row: the reference row is read once for all.
constexpr int kBlock = 4;

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
// Built for AVX2 and for any x86-64; the loader picks the one the processor runs.
#define MM_DOT_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MM_DOT_CLONES
#endif

// dots[r * refs + j] := q_r . ref_j for the kBlock query rows q (each n shorts, one after the
// other) and every reference row.
MM_DOT_CLONES void blockDots(const short* q, const short* ref, int refs, int n, int* dots) {
    const short* q0 = q;
    const short* q1 = q + n;
    const short* q2 = q + 2 * n;
    const short* q3 = q + 3 * n;
    for (int j = 0; j < refs; ++j) {
        const short* r = ref + size_t(j) * size_t(n);
        int s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int k = 0; k < n; ++k) {
            const int v = r[k];
            s0 += q0[k] * v;
            s1 += q1[k] * v;
            s2 += q2[k] * v;
            s3 += q3[k] * v;
        }
        dots[j] = s0;
        dots[refs + j] = s1;
        dots[2 * refs + j] = s2;
        dots[3 * refs + j] = s3;
    }
}

}  // namespace

bool DescriptorMatcher::Nearest::distinct(float confidence) const {
    // The distances as the matcher compares them: Euclidean, in single precision.
    return d1 >= 0 && std::sqrt(float(d0)) < (1.0f - confidence) * std::sqrt(float(d1));
}

bool DescriptorMatcher::toShorts(const cv::Mat& descriptors, cv::Mat& out, std::vector<int>& squares) {
    if (descriptors.empty()) {
        out.create(0, 0, CV_16S);
        squares.clear();
        return true;
    }
    if (descriptors.channels() != 1 || (descriptors.depth() != CV_32F && descriptors.depth() != CV_8U))
        return false;
    out.create(descriptors.rows, descriptors.cols, CV_16S);
    squares.resize(size_t(out.rows));
    for (int i = 0; i < out.rows; ++i) {
        short* o = out.ptr<short>(i);
        int s = 0;
        for (int k = 0; k < out.cols; ++k) {
            const float v = descriptors.depth() == CV_8U ? float(descriptors.ptr<uchar>(i)[k])
                                                         : descriptors.ptr<float>(i)[k];
            // Only whole numbers from 0 to 255 are held exactly.
            if (!(v >= 0.0f && v <= 255.0f) || v != std::floor(v)) return false;
            o[k] = short(v);
            s += o[k] * o[k];
        }
        squares[size_t(i)] = s;
    }
    return true;
}

bool DescriptorMatcher::setReference(const cv::Mat& descriptors) {
    if (toShorts(descriptors, m_ref, m_refSq)) return true;
    m_ref.release();
    m_refSq.clear();
    return false;
}

bool DescriptorMatcher::match(const cv::Mat& query, float confidence, std::vector<cv::DMatch>& matches) {
    matches.clear();
    if (!toShorts(query, m_query, m_querySq)) return false;
    const int nq = m_query.rows;
    const int nr = m_ref.rows;
    if (nq == 0 || nr == 0) return true;
    if (m_query.cols != m_ref.cols) return false;
    const int n = m_ref.cols;
    m_byQuery.assign(size_t(nq), Nearest());
    m_byRef.assign(size_t(nr), Nearest());
    m_dots.resize(size_t(kBlock) * size_t(nr));
    const int blocks = (nq + kBlock - 1) / kBlock;
    for (int b = 0; b < blocks; ++b) {
        const int rows = std::min(kBlock, nq - b * kBlock);
        const short* q = m_query.ptr<short>(b * kBlock);
        if (rows < kBlock) {
            // The last block reads whole rows: the missing ones are zero.
            m_tail.create(kBlock, n, CV_16S);
            m_tail.setTo(0);
            m_query.rowRange(b * kBlock, nq).copyTo(m_tail.rowRange(0, rows));
            q = m_tail.ptr<short>(0);
        }
        blockDots(q, m_ref.ptr<short>(0), nr, n, m_dots.data());
        for (int r = 0; r < rows; ++r) {
            const int i = b * kBlock + r;
            const int qs = m_querySq[size_t(i)];
            const int* dots = m_dots.data() + size_t(r) * size_t(nr);
            Nearest& byQuery = m_byQuery[size_t(i)];
            for (int j = 0; j < nr; ++j) {
                const int dist = qs + m_refSq[size_t(j)] - 2 * dots[j];
                byQuery.offer(dist, j);
                m_byRef[size_t(j)].offer(dist, i);
            }
        }
    }
    for (int i = 0; i < nq; ++i) {
        const Nearest& m = m_byQuery[size_t(i)];
        if (m.distinct(confidence)) matches.emplace_back(i, m.i0, std::sqrt(float(m.d0)));
    }
    for (int j = 0; j < nr; ++j) {
        const Nearest& m = m_byRef[size_t(j)];
        if (!m.distinct(confidence)) continue;
        // Already found from the query side: that query's nearest is this reference row.
        const Nearest& back = m_byQuery[size_t(m.i0)];
        if (back.distinct(confidence) && back.i0 == j) continue;
        matches.emplace_back(m.i0, j, std::sqrt(float(m.d0)));
    }
    return true;
}

}  // namespace mm
