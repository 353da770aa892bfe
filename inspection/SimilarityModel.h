#pragma once
// Similarity of one region: the correlation of the live patch with each template patch over the
// region's pixels; the best one counts.
//
// The samples are kept as the template's gray bytes in the order of the mask's runs (row-major),
// with their sums precomputed; the correlation sums are exact integers, so converting them to
// double gives the same values a floating-point accumulation of the gray values would.

#include <opencv2/core.hpp>
#include <cstdint>
#include <vector>

namespace mm {

class SimilarityModel {
public:
    void reset();
    void init(int width, int height, const cv::Mat& mask);
    void add(const cv::Mat& patch);
    void finish();
    // 0...100; 0 without samples. The patch must have the model's size (see fits()).
    double score(const cv::Mat& patch) const;

    bool fits(const cv::Mat& patch) const {
        return patch.type() == CV_8UC1 && patch.size() == m_regionMask.size();
    }
    int sampleCount() const { return int(m_samples.size()); }
    int sampleLength() const { return m_length; }
    const cv::Mat& regionMask() const { return m_regionMask; }

    // The plain correlation of two equally long sample sums (exposed for the tests).
    static double correlation(double n, double sx, double sy, double sxx, double syy, double sxy);

private:
    struct Run {
        int y;
        int x;
        int length;
    };
    struct Sample {
        std::vector<uchar> values;
        uint64_t sum = 0;
        uint64_t sumSquares = 0;
    };
    cv::Mat m_regionMask;
    std::vector<Run> m_runs;
    int m_length = 0;
    std::vector<cv::Mat> m_patches;
    std::vector<Sample> m_samples;
};

// Integer sums of 8-bit rows (SIMD where available).
uint64_t dotU8(const uchar* a, const uchar* b, int n);
uint64_t sumU8(const uchar* a, int n);

}  // namespace mm
