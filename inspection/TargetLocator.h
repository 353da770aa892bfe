#pragma once
// The positioning target of each detection of a camera: a distinctive area of template 0 (the
// first target region of the detection, or a default area), its shape model, its centre in the
// template and the part of a live image it is searched in.

#include "inspection/InspectionInputs.h"
#include "inspection/ShapeSearch.h"
#include "params/Limits.h"

#include <QString>
#include <opencv2/core.hpp>
#include <array>
#include <vector>

namespace mm {

// The area a detection without its own target region (or feature area) uses: from a quarter of
// the width and height to the right and bottom edge.
cv::Rect defaultTargetRect(int width, int height);

// "Least match" of the default target.
constexpr int kDefaultLeastMatch = 5;

class TargetLocator {
public:
    TargetLocator(int camera, int width, int height);

    // Builds the target of detection d from template 0 (CV_8UC1 of the camera's size).
    // Nothing is rebuilt while motion correction is off or a colour camera is used.
    void prepare(int d, const std::vector<RegionInput>& regions, const cv::Mat& template0,
                 const InspectionSettings& settings);
    // Searches the target of d in image (CV_8UC1 of the camera's size); the position is the
    // target centre relative to searchRect(d).
    TargetMatch find(int d, const cv::Mat& image);
    // The same search in the part of an image that searchRect(d) cuts out (CV_8UC1 of that size).
    TargetMatch findInSearchArea(int d, const cv::Mat& area);

    bool ready(int d) const { return valid(d) && m_targets[size_t(d)].model.ready(); }
    const ShapeModel& model(int d) const { return m_targets[size_t(d)].model; }
    cv::Rect targetRect(int d) const { return m_targets[size_t(d)].rect; }
    cv::Point targetCenter(int d) const { return m_targets[size_t(d)].center; }
    cv::Rect searchRect(int d) const { return m_targets[size_t(d)].searchRect; }
    // Why the target of d is not ready (empty when it is).
    const QString& note(int d) const { return m_targets[size_t(d)].note; }

private:
    struct Target {
        ShapeModel model;
        cv::Rect rect;
        cv::Point center;
        cv::Rect searchRect;
        QString note;
    };
    bool valid(int d) const { return d >= 0 && d < kMaxDetections; }

    int m_camera;
    int m_width;
    int m_height;
    std::array<Target, kMaxDetections> m_targets;
    ShapeSearch m_search;
};

}  // namespace mm
