#pragma once
// The edge-gradient shape model of a positioning target: per pyramid level the target's edge
// points, each with its offset from the level's centre and its unit gradient. The search
// (ShapeSearch) scores a candidate centre by how well the live image's unit gradients line up
// with the model's at those points, so polarity matters and uniform brightness changes do not.
//
// Level 0 is the target patch after a 3 x 3 median; each higher level halves the one below by
// 2 x 2 block averaging. The top level takes its edges from a Canny detector with fixed
// thresholds on the float Sobel magnitude; the lower levels from cv::Canny with a threshold that
// falls until enough edges are found.

#include <QString>
#include <opencv2/core.hpp>
#include <vector>

namespace mm {

struct ShapePoint {
    float rx = 0;  // offset from the level's centre (width / 2, height / 2), whole pixels
    float ry = 0;
    float ux = 0;  // unit Sobel gradient, (0, 0) where the gradient vanishes
    float uy = 0;
};

struct ShapeLevel {
    int width = 0;
    int height = 0;
    std::vector<ShapePoint> points;
    // The same points column by column in double precision, for turning them fast.
    std::vector<double> rx, ry, ux, uy;
};

class ShapeModel {
public:
    // Smallest L >= 1 with 15 * 2^L above the shorter side: the top level keeps about 15 pixels.
    static int levelCountFor(int width, int height);

    // Builds the model of patch (CV_8UC1) with the points where mask (CV_8UC1 of the patch's size,
    // or empty for all) is non-zero. rotationRange: degrees searched either way, 0 for none.
    // False when the target is not usable (empty, or a level without edge points); the model is
    // then not ready and reason says why.
    bool build(const cv::Mat& patch, const cv::Mat& mask, int rotationRange, int leastMatch,
               QString* reason = nullptr);
    void clear();

    bool ready() const { return m_ready; }
    int rotationRange() const { return m_rotationRange; }
    // The operator's "least match" of the target region; kept with the model, not searched with.
    int leastMatch() const { return m_leastMatch; }
    int levelCount() const { return int(m_levels.size()); }
    const ShapeLevel& level(int k) const { return m_levels[size_t(k)]; }

private:
    std::vector<ShapeLevel> m_levels;
    int m_rotationRange = 0;
    int m_leastMatch = 0;
    bool m_ready = false;
};

// A score the search accepts as found.
constexpr float kMinTargetScore = 0.1f;

// Angle step of the rotating search at level k: 0.1 degree at level 0, doubled per level.
double angleStep(int level);
// The angles the top level of a rotating search tries: -range, -range + step, ... up to +range.
std::vector<double> topLevelAngles(int rotationRange, int levelCount);
// Angle steps either way that level k tries around the best angle of the level above: two steps
// of the level above, or more where the level above cannot tell angles apart that finely (the
// angle that moves its outermost point by one of its pixels).
int refineAngleSteps(const ShapeLevel& above, int level);

// dst := src halved by 2 x 2 block averages (integer part of the mean); an odd last row or
// column is dropped. src CV_8UC1.
void halveByBlockAverage(const cv::Mat& src, cv::Mat& dst);

// Unit Sobel gradients of columns [x0, x1) of row y of level (CV_8UC1): rows beyond the edge are
// mirrored without repeating the edge row, the first and last column are 0, and so is a gradient
// of magnitude 0. ux and uy receive x1 - x0 values.
void unitGradientRow(const cv::Mat& level, int y, int x0, int x1, float* ux, float* uy);

// The unit gradients of a whole level (CV_32F each).
void unitGradients(const cv::Mat& level, cv::Mat& ux, cv::Mat& uy);

// Edges of the top level: float Sobel magnitude, direction quantised to 0, 45, 90 or 135
// degrees, non-maximum suppression along it, hysteresis with 50 (sure) and 25 (when 8-connected
// to a sure edge). CV_8UC1, 255 on edges.
void topLevelEdges(const cv::Mat& level, cv::Mat& edges);

}  // namespace mm
