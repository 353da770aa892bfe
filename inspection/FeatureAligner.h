#pragma once
// The feature reference of each detection of a camera and the perspective transform that brings
// a live image onto it: SIFT features of template 0 inside the feature areas (regions of the
// angle-correction function, or a default area), matched with the live image's features by the
// best-of-two-nearest rule, and a homography estimated from the pairs with RANSAC.
//
// Features are taken at a fixed work scale of about half a million pixels, whatever the camera
// size; the reference is extracted once per preparation, the live features once per image.
//
// The matching is that of cv::detail::BestOf2NearestMatcher on the CPU: both ways a FLANN
// k-d-tree search (its default index and search parameters) for the two nearest descriptors, a
// match kept when the nearest is closer than (1 - confidence) times the second, the second way's
// matches added unless already found the first way. The reference's search index is built once
// per preparation instead of once per image, and the matcher's own homography estimate, which
// nothing here uses, is left out.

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
    // The features of live as the reference of d was taken (work scale, feature mask); false
    // with a note when there is no reference or the image does not fit.
    bool liveFeatures(int d, const cv::Mat& live, cv::detail::ImageFeatures& out, QString* note);
    // The matches of live features with the reference of d and the homography from them.
    Alignment alignFeatures(int d, const cv::detail::ImageFeatures& live);

    bool ready(int d) const { return valid(d) && m_refs[size_t(d)].ready; }
    int referenceFeatures(int d) const { return int(m_refs[size_t(d)].features.keypoints.size()); }
    const cv::Mat& featureMask(int d) const { return m_refs[size_t(d)].mask; }

    // Whether applying h to a width x height image keeps it an image: finite, orientation kept
    // (determinant clearly above 0, no corner through infinity) and every corner within one image
    // size of the image. why says what is wrong otherwise.
    static bool plausibleHomography(const cv::Mat& h, int width, int height, QString* why);

private:
    struct Reference {
        bool ready = false;
        double scale = 1.0;
        cv::Mat mask;  // feature mask at work scale
        cv::detail::ImageFeatures features;
        cv::Ptr<cv::FlannBasedMatcher> index;  // search index of the reference descriptors
    };
    bool valid(int d) const { return d >= 0 && d < kMaxDetections; }
    cv::Mat featureArea(const std::vector<RegionInput>& regions) const;
    // Gray, reduced to the work scale, into m_small.
    const cv::Mat& workImage(const cv::Mat& image, double scale);
    void extract(const cv::Mat& image, const Reference& ref, cv::detail::ImageFeatures& out);
    // Best-of-two-nearest matches of live (query) with the reference (train).
    void match(const Reference& ref, const cv::detail::ImageFeatures& live,
               std::vector<cv::DMatch>& matches);

    int m_camera;
    int m_width;
    int m_height;
    std::array<Reference, kMaxDetections> m_refs;
    cv::Ptr<cv::SIFT> m_sift;
    cv::Mat m_gray;
    cv::Mat m_small;
    cv::detail::ImageFeatures m_live;
    std::vector<cv::DMatch> m_matches;
};

}  // namespace mm
