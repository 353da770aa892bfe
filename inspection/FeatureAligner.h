#pragma once
// The feature reference of each detection of a camera and the perspective transform that brings
// a live image onto it: SIFT features of template 0 inside the feature areas (regions of the
// angle-correction function, or a default area), matched with the live image's features by the
// best-of-two-nearest rule, and a homography estimated from the pairs with RANSAC.
//
// Features are taken at a fixed work scale of about half a million pixels, whatever the camera
// size, and only over the bounds of the feature areas there; the reference is extracted once per
// preparation, the live features once per image. Where those bounds hold more than
// kFeatureDetectPixels pixels of the work scale, the detector sees them reduced to that many:
// the cost of an image stays bounded whatever areas the operator marks, and the first octave of
// SIFT, which doubles its input, then stands in for the work scale itself.
//
// Matching follows the best-of-two-nearest rule of cv::detail::BestOf2NearestMatcher (confidence
// 0.4, both ways, the second way's matches added unless already found), with exact nearest
// neighbours instead of the randomised k-d-tree search (DescriptorMatcher); the matcher's own
// homography estimate, which nothing here uses, is left out.

#include "inspection/DescriptorMatcher.h"
#include "inspection/InspectionInputs.h"
#include "params/Limits.h"

#include <QString>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/stitching/detail/matchers.hpp>
#include <array>
#include <vector>

namespace mm {

// Pixels an image is reduced to before its features are extracted.
constexpr double kFeatureWorkPixels = 500000.0;
// Pixels of the feature areas' bounds at the work scale that the detector sees at most.
constexpr double kFeatureDetectPixels = 75000.0;

struct Alignment {
    cv::Mat homography;  // 3 x 3 CV_64F, live -> reference; empty when none was found
    int pointPairs = 0;  // matched pairs the homography was estimated from
    QString note;        // why there is no homography
};

class FeatureAligner {
public:
    FeatureAligner(int camera, int width, int height);

    // The work scale of a width x height image: min(sqrt(kFeatureWorkPixels / area), 1).
    static double workScale(int width, int height);

    // Builds the reference of detection d from template 0 (CV_8UC1 or 3-channel of the camera's
    // size). Nothing is rebuilt while angle correction is off or a colour camera is used.
    void prepare(int d, const std::vector<RegionInput>& regions, const cv::Mat& template0,
                 const InspectionSettings& settings);
    // The homography from live (the camera's size) onto template 0 of d: liveFeatures, then
    // alignFeatures.
    Alignment align(int d, const cv::Mat& live);
    // The features of live as the reference of d was taken (work scale, feature mask), with the
    // key points in the camera image's coordinates; false with a note when there is no
    // reference or the image does not fit.
    bool liveFeatures(int d, const cv::Mat& live, cv::detail::ImageFeatures& out, QString* note);
    // The matches of live features with the reference of d and the homography from them.
    Alignment alignFeatures(int d, const cv::detail::ImageFeatures& live);

    bool ready(int d) const { return valid(d) && m_refs[size_t(d)].ready; }
    int referenceFeatures(int d) const { return int(m_refs[size_t(d)].features.keypoints.size()); }
    const cv::Mat& featureMask(int d) const { return m_refs[size_t(d)].mask; }
    // The part of the work-scale image the detector sees, and how much it reduces it further.
    cv::Rect detectBounds(int d) const { return m_refs[size_t(d)].bounds; }
    double detectScale(int d) const { return m_refs[size_t(d)].detectScale; }

    // Whether applying h to a width x height image keeps it an image: finite, orientation kept
    // (determinant clearly above 0, no corner through infinity) and every corner within one image
    // size of the image. why says what is wrong otherwise.
    static bool plausibleHomography(const cv::Mat& h, int width, int height, QString* why);

private:
    struct Reference {
        bool ready = false;
        double scale = 1.0;    // work scale
        cv::Mat mask;          // feature mask at work scale
        cv::Rect bounds;       // what the detector sees of the work-scale image
        double detectScale = 1.0;
        cv::Mat detectMask;    // the feature mask over bounds as the detector sees it
        cv::detail::ImageFeatures features;  // key points in image coordinates
        DescriptorMatcher matcher;
    };
    bool valid(int d) const { return d >= 0 && d < kMaxDetections; }
    cv::Mat featureArea(const std::vector<RegionInput>& regions) const;
    // What the detector of ref sees of image: gray, at the work scale, cut to the bounds and
    // reduced further when ref says so.
    const cv::Mat& detectorImage(const cv::Mat& image, const Reference& ref);
    void extract(const cv::Mat& image, const Reference& ref, cv::detail::ImageFeatures& out);

    int m_camera;
    int m_width;
    int m_height;
    std::array<Reference, kMaxDetections> m_refs;
    cv::Ptr<cv::SIFT> m_sift;
    cv::Mat m_gray;
    cv::Mat m_small;
    cv::Mat m_detect;
    cv::detail::ImageFeatures m_live;
    std::vector<cv::Point2f> m_from, m_to;
    std::vector<cv::DMatch> m_matches;
};

}  // namespace mm
