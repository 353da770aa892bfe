#pragma once
// Search of a shape model in an image, coarse to fine: every candidate centre of the top pyramid
// level (at every angle of the top level's steps when the model rotates), then at each lower
// level the 5 x 5 centres around twice the best one, at the angles around the best one that
// refineAngleSteps gives.
//
// A candidate's score is the mean over the level's n model points of the dot product of the
// point's unit gradient (turned by the angle) with the live image's unit gradient where the point
// lands; points outside the image add 0 but still count. Turned offsets are rounded to whole
// pixels, halves away from zero. At each
// level the strictly highest score wins, in the order angle, row, column, starting from score 0
// at (0, 0); found means a final score of at least kMinTargetScore.
//
// How it is fast without changing a result: the live gradients are computed only in windows
// around the candidates of each level, into zero-bordered float planes, so that neighbouring
// candidates are scored at once from contiguous memory and no point needs a bounds test
// (ShapeScoring); a candidate is given up once even perfect remaining points could not lift it
// above the best score found so far, which can never discard the winner; and the angles are
// tried from the most likely outwards (0 first at the top level, the best angle above first at
// the lower levels), so that a high score is known early. A tie still goes to the candidate that
// comes first in the order angle, row, column.

#include "inspection/ShapeModel.h"

#include <opencv2/core.hpp>
#include <vector>

namespace mm {

struct TargetMatch {
    bool found = false;
    cv::Point position;  // target centre in the searched image (0, 0 when not found)
    double angle = 0;    // degrees the model was turned by (0 when not found)
    float score = 0;     // best score at level 0, also when it was too low
};

class ShapeSearch {
public:
    // Searches model in image (CV_8UC1); kept buffers make repeated searches allocation-free.
    TargetMatch find(const ShapeModel& model, const cv::Mat& image);

private:
    struct Best {
        float score = 0;
        int x = 0;
        int y = 0;
        double angle = 0;
        long order = -1;  // place in the order angle, row, column; -1 before any candidate
    };
    // Candidate centres x0..x1, y0..y1, bounds included.
    struct Range {
        int x0, x1, y0, y1;
    };

    void buildPyramid(const cv::Mat& image, int levels);
    const cv::Mat& levelImage(int k) const;
    // Offsets and unit gradients of the level's points, turned by angle when turning.
    void placePoints(const ShapeLevel& level, double angle, bool turning);
    // Largest offsets, in x and y, any point of the level can take at these angles.
    static cv::Size reach(const ShapeLevel& level, const std::vector<double>& angles);
    // Unit gradients of level k in the window around range (zero outside the level).
    void buildPlane(int k, const Range& range, cv::Size reach);
    // Scores the range at one angle; angleIndex is the angle's place in ascending order.
    void scoreRange(const Range& range, double angle, int angleIndex, Best& best) const;

    cv::Mat m_image;
    std::vector<cv::Mat> m_pyramid;  // levels 1 and up; level 0 is m_image
    std::vector<float> m_gx, m_gy;
    cv::Rect m_window;  // level pixels the planes cover
    std::vector<int> m_offset;  // per point, into the planes
    std::vector<float> m_ux, m_uy;
    std::vector<double> m_angles;
};

}  // namespace mm
