#pragma once
// Defect detection of one region: a per-pixel gray band learned from the templates (mode 0), or,
// with amplification 4, the template patch nearest to the live patch (mode 2).

#include <opencv2/core.hpp>
#include <vector>

namespace mm {

// Canny thresholds of the template edges a single-template model tolerates.
constexpr int kDefectCannyLow = 100;
constexpr int kDefectCannyHigh = 150;

class DefectModel {
public:
    void reset();
    void init(int width, int height, const cv::Mat& mask);
    void add(const cv::Mat& patch);
    void finish(int sensitivity, int amplify, int cannyLow = kDefectCannyLow,
                int cannyHigh = kDefectCannyHigh);

    // out := 255 at the faulty pixels of the live patch (out gets the patch's size). Returns the
    // bounding box of the faulty pixels (empty when there are none). An untrained model reports
    // nothing. The patch must have the model's size (see fits()).
    // rows (may be null, patch height) receives 1 for every row holding a faulty pixel.
    cv::Rect defectPixels(const cv::Mat& patch, cv::Mat& out, uchar* rows = nullptr);

    bool trained() const { return m_trained; }
    int mode() const { return m_mode; }
    int tolerance() const { return m_tolerance; }
    cv::Size size() const { return m_regionMask.size(); }
    bool fits(const cv::Mat& patch) const {
        return patch.type() == CV_8UC1 && patch.size() == m_regionMask.size();
    }
    const cv::Mat& upper() const { return m_upper; }
    const cv::Mat& lower() const { return m_lower; }
    const cv::Mat& mean() const { return m_mean; }
    const cv::Mat& deviation() const { return m_deviation; }
    const cv::Mat& regionMask() const { return m_regionMask; }
    int patchCount() const { return int(m_patches.size()); }

private:
    bool m_trained = false;
    int m_mode = 0;
    int m_tolerance = 0;
    cv::Mat m_sum, m_mean, m_deviation;
    cv::Mat m_upper, m_lower;
    cv::Mat m_upperIn, m_lowerIn;  // the bands as the inspection compares them
    bool m_bandsOrdered = false;   // m_lowerIn <= m_upperIn at every pixel
    cv::Mat m_regionMask;
    std::vector<cv::Mat> m_patches;
    // Mode 2: per patch the number of marked pixels of the last call is all that decides; only
    // the winner's mark image is written out.
};

}  // namespace mm
