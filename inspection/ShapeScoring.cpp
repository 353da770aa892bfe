/*
 * Sums, for each candidate centre of a block, the dot products of the model's unit gradients with
 * the live planes. It picks at run time between 8-lane AVX2 kernels, compiled per function with a
 * target attribute, and 4-lane universal-intrinsic kernels, each a template over rows and
 * registers per row. With giveUp the sums are checked every kCheckEvery points, and the block is
 * abandoned once no candidate can still reach best. kernelSums picks a kernel for the block's
 * shape; blockSums falls back to one-row kernels for other shapes.
 */
#include "inspection/ShapeScoring.h"

#include <opencv2/core/hal/intrin.hpp>
#include <algorithm>
#include <atomic>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MM_SCORE_AVX2 1
#endif

namespace mm {

namespace {

// Points added between two checks whether a block is lost.
constexpr int kCheckEvery = 8;
// Added to the limit on lanes past the block's columns, it makes their test always true, so they
// never keep a block alive.
constexpr float kLost = std::numeric_limits<float>::infinity();

// What must stay below: best * n - (n - j) after point j (j points added before it).
inline float lostBelow(float best, int n, int added) {
    // added points have been summed and the n - added left add at most 1 each; the bound leaves
    // room for one more. n = 100, best 0.8, added 40: limit 80 - 61 = 19, and a partial sum under
    // 19 ends below 79.
    return best * float(n) - float(n - (added - 1));
}

template <int R, int V>
bool sums4(const ScoreBlock& b, const ScorePoints& p, bool giveUp, float best, float* sums) {
    cv::v_float32x4 acc[R][V];
    cv::v_float32x4 beyond[V];  // +inf on lanes past the block's columns: they count as lost
    for (int v = 0; v < V; ++v) {
        float lanes[4];
        for (int l = 0; l < 4; ++l) lanes[l] = 4 * v + l < b.columns ? 0.0f : kLost;
        beyond[v] = cv::v_load(lanes);
        for (int r = 0; r < R; ++r) acc[r][v] = cv::v_setzero_f32();
    }
    for (int j = 0; j < p.n;) {
        // Without giveUp all points go in one chunk and no check runs.
        const int end = giveUp ? std::min(j + kCheckEvery, p.n) : p.n;
        for (; j < end; ++j) {
            const int o = p.offset[j];
            const cv::v_float32x4 ux = cv::v_setall_f32(p.ux[j]);
            const cv::v_float32x4 uy = cv::v_setall_f32(p.uy[j]);
            for (int r = 0; r < R; ++r) {
                const float* gx = b.gx + size_t(r) * b.stride + o;
                const float* gy = b.gy + size_t(r) * b.stride + o;
                for (int v = 0; v < V; ++v)
                    acc[r][v] = acc[r][v] + (cv::v_load(gx + 4 * v) * ux + cv::v_load(gy + 4 * v) * uy);
            }
        }
        if (!giveUp || j >= p.n) continue;
        const cv::v_float32x4 limit = cv::v_setall_f32(lostBelow(best, p.n, j));
        bool lost = true;
        for (int r = 0; r < R && lost; ++r)
            for (int v = 0; v < V && lost; ++v) lost = cv::v_check_all(acc[r][v] < limit + beyond[v]);
        if (lost) return false;
    }
    for (int r = 0; r < R; ++r)
        for (int v = 0; v < V; ++v) cv::v_store(sums + r * kBlockColumns + 4 * v, acc[r][v]);
    return true;
}

#if MM_SCORE_AVX2
template <int R, int V>
__attribute__((target("avx2"))) bool sums8(const ScoreBlock& b, const ScorePoints& p, bool giveUp,
                                           float best, float* sums) {
    __m256 acc[R][V];
    __m256 beyond[V];
    for (int v = 0; v < V; ++v) {
        float lanes[8];
        for (int l = 0; l < 8; ++l) lanes[l] = 8 * v + l < b.columns ? 0.0f : kLost;
        beyond[v] = _mm256_loadu_ps(lanes);
        for (int r = 0; r < R; ++r) acc[r][v] = _mm256_setzero_ps();
    }
    for (int j = 0; j < p.n;) {
        const int end = giveUp ? std::min(j + kCheckEvery, p.n) : p.n;
        for (; j < end; ++j) {
            const int o = p.offset[j];
            const __m256 ux = _mm256_set1_ps(p.ux[j]);
            const __m256 uy = _mm256_set1_ps(p.uy[j]);
            for (int r = 0; r < R; ++r) {
                const float* gx = b.gx + size_t(r) * b.stride + o;
                const float* gy = b.gy + size_t(r) * b.stride + o;
                for (int v = 0; v < V; ++v)
                    acc[r][v] = _mm256_add_ps(
                        acc[r][v], _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(gx + 8 * v), ux),
                                                 _mm256_mul_ps(_mm256_loadu_ps(gy + 8 * v), uy)));
            }
        }
        if (!giveUp || j >= p.n) continue;
        const __m256 limit = _mm256_set1_ps(lostBelow(best, p.n, j));
        bool lost = true;
        for (int r = 0; r < R && lost; ++r)
            for (int v = 0; v < V && lost; ++v)
                lost = _mm256_movemask_ps(_mm256_cmp_ps(acc[r][v], _mm256_add_ps(limit, beyond[v]),
                                                        _CMP_LT_OQ)) == 0xff;
        if (lost) return false;
    }
    for (int r = 0; r < R; ++r)
        for (int v = 0; v < V; ++v) _mm256_storeu_ps(sums + r * kBlockColumns + 8 * v, acc[r][v]);
    return true;
}

#endif

// Tests turn it off through useWideScoring; it is read relaxed on every block.
std::atomic<bool> g_wide{true};

bool haveAvx2() {
#if MM_SCORE_AVX2
    // The processor check is made once and cached; the switch is still read each time.
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes && g_wide.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// A block of the shapes the kernels are made for; false when there is none.
bool kernelSums(const ScoreBlock& b, const ScorePoints& p, bool giveUp, float best, float* sums,
                bool& done) {
    // done stays true when a kernel covered the shape, and the result is then the kernel's, false
    // meaning lost. AVX2 covers 1 or kBlockRows rows of up to 16 columns; the 4-lane kernels cover
    // one row of up to 16, or kBlockRows rows of up to 8.
    done = true;
#if MM_SCORE_AVX2
    if (haveAvx2()) {
        const int v = (b.columns + 7) / 8;
        if (b.rows == kBlockRows) return v == 1 ? sums8<kBlockRows, 1>(b, p, giveUp, best, sums)
                                                : sums8<kBlockRows, 2>(b, p, giveUp, best, sums);
        if (b.rows == 1) return v == 1 ? sums8<1, 1>(b, p, giveUp, best, sums)
                                       : sums8<1, 2>(b, p, giveUp, best, sums);
        done = false;
        return false;
    }
#endif
    const int v = (b.columns + 3) / 4;
    if (b.rows == kBlockRows && v <= 2) return v == 1 ? sums4<kBlockRows, 1>(b, p, giveUp, best, sums)
                                                      : sums4<kBlockRows, 2>(b, p, giveUp, best, sums);
    if (b.rows == 1) {
        switch (v) {
        case 1: return sums4<1, 1>(b, p, giveUp, best, sums);
        case 2: return sums4<1, 2>(b, p, giveUp, best, sums);
        case 3: return sums4<1, 3>(b, p, giveUp, best, sums);
        default: return sums4<1, 4>(b, p, giveUp, best, sums);
        }
    }
    done = false;
    return false;
}

}  // namespace

void useWideScoring(bool wide) { g_wide = wide; }

bool blockSums(const ScoreBlock& block, const ScorePoints& points, bool giveUp, float best,
               float* sums) {
    bool done = false;
    const bool kept = kernelSums(block, points, giveUp, best, sums, done);
    if (done) return kept;
    // Other row counts: row by row; a lost row can never win.
    bool any = false;
    // Reached for 2 to 4 rows, or for kBlockRows rows over 8 columns on the 4-lane path; one-row
    // blocks are always covered, so rowDone goes unread.
    for (int r = 0; r < block.rows; ++r) {
        ScoreBlock row = block;
        row.gx += size_t(r) * block.stride;
        row.gy += size_t(r) * block.stride;
        row.rows = 1;
        float* out = sums + r * kBlockColumns;
        bool rowDone = false;
        if (kernelSums(row, points, giveUp, best, out, rowDone))
            any = true;
        else
            std::fill(out, out + kBlockColumns, -kLost);
    }
    // False only when every row was lost.
    return any;
}

}  // namespace mm
