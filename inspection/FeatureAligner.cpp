#include "inspection/FeatureAligner.h"

#include "inspection/RegionFunctionBehaviour.h"
#include "inspection/TargetLocator.h"

#include <QtGlobal>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace mm {

namespace {

// SIFT: all features, 3 layers per octave, contrast threshold 0.04, edge threshold 10, sigma 1.6.
constexpr int kSiftLayers = 3;
constexpr double kSiftContrast = 0.04;
constexpr double kSiftEdge = 10.0;
constexpr double kSiftSigma = 1.6;
// Best-of-two-nearest matching: a match is kept when the nearest descriptor is closer than
// (1 - kMatchConfidence) times the second nearest.
constexpr float kMatchConfidence = 0.4f;
// Homography by RANSAC.
constexpr double kReprojectionThreshold = 3.0;
constexpr int kRansacIterations = 2000;
constexpr double kRansacConfidence = 0.995;
constexpr int kMinPointPairs = 4;
// A camera that moved never shrinks the picture to a tenth of its area or turns it over.
constexpr double kMinHomographyDeterminant = 0.1;

}  // namespace

FeatureAligner::FeatureAligner(int camera, int width, int height)
    : m_camera(camera),
      m_width(std::max(width, 0)),
      m_height(std::max(height, 0)),
      m_sift(cv::SIFT::create(0, kSiftLayers, kSiftContrast, kSiftEdge, kSiftSigma)) {}

namespace {

// A FLANN matcher with the index and search parameters of the stitching module's CPU matcher.
cv::Ptr<cv::FlannBasedMatcher> flannMatcher() {
    return cv::makePtr<cv::FlannBasedMatcher>(cv::makePtr<cv::flann::KDTreeIndexParams>(),
                                              cv::makePtr<cv::flann::SearchParams>());
}

// Whether the nearest of a two-nearest list is clearly the nearest.
bool distinct(const std::vector<cv::DMatch>& nearest) {
    return nearest.size() >= 2 && nearest[0].distance < (1.0f - kMatchConfidence) * nearest[1].distance;
}

}  // namespace

void FeatureAligner::match(const Reference& ref, const cv::detail::ImageFeatures& live,
                           std::vector<cv::DMatch>& matches) {
    matches.clear();
    std::vector<std::vector<cv::DMatch>> nearest;
    std::set<std::pair<int, int>> found;
    // Live to reference, on the index built at preparation.
    ref.index->knnMatch(live.descriptors, nearest, 2);
    for (const std::vector<cv::DMatch>& n : nearest)
        if (distinct(n)) {
            matches.push_back(n[0]);
            found.insert({n[0].queryIdx, n[0].trainIdx});
        }
    // Reference to live, on an index of the live descriptors.
    nearest.clear();
    flannMatcher()->knnMatch(ref.features.descriptors, live.descriptors, nearest, 2);
    for (const std::vector<cv::DMatch>& n : nearest)
        if (distinct(n) && !found.count({n[0].trainIdx, n[0].queryIdx}))
            matches.emplace_back(n[0].trainIdx, n[0].queryIdx, n[0].distance);
}

double FeatureAligner::workScale(int width, int height) {
    const double area = double(width) * double(height);
    return area > 0 ? std::min(std::sqrt(kFeatureWorkPixels / area), 1.0) : 1.0;
}

cv::Mat FeatureAligner::featureArea(const std::vector<RegionInput>& regions) const {
    cv::Mat mask = cv::Mat::zeros(m_height, m_width, CV_8UC1);
    const cv::Rect image(0, 0, m_width, m_height);
    bool any = false;
    bool lastEmpty = false;
    for (const RegionInput& r : regions) {
        if (behaviourOf(r.functionCode).role != RegionRole::FeatureArea) continue;
        any = true;
        lastEmpty = r.rect.width < 1 || r.rect.height < 1;
        const cv::Rect inside = r.rect & image;
        if (lastEmpty || inside.empty()) continue;
        // Later areas overwrite earlier ones where their rectangles overlap.
        if (r.mask.type() == CV_8UC1 && r.mask.size() == r.rect.size())
            r.mask(inside - r.rect.tl()).copyTo(mask(inside));
        else
            mask(inside).setTo(255);
    }
    if (!any || lastEmpty) {
        mask.setTo(0);
        mask(defaultTargetRect(m_width, m_height)).setTo(255);
    }
    return mask;
}

const cv::Mat& FeatureAligner::workImage(const cv::Mat& image, double scale) {
    const cv::Mat* gray = &image;
    if (image.channels() == 3 || image.channels() == 4) {
        cv::cvtColor(image, m_gray, image.channels() == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
        gray = &m_gray;
    }
    if (scale >= 1.0) return *gray;
    cv::resize(*gray, m_small, cv::Size(), scale, scale, cv::INTER_LINEAR_EXACT);
    return m_small;
}

void FeatureAligner::extract(const cv::Mat& image, const Reference& ref,
                             cv::detail::ImageFeatures& out) {
    const cv::Mat& small = workImage(image, ref.scale);
    if (ref.mask.type() == CV_8UC1 && ref.mask.size() == small.size())
        cv::detail::computeImageFeatures(m_sift, small, out, ref.mask);
    else
        cv::detail::computeImageFeatures(m_sift, small, out);
}

void FeatureAligner::prepare(int d, const std::vector<RegionInput>& regions,
                             const cv::Mat& template0, const InspectionSettings& settings) {
    if (!valid(d)) {
        qCritical("Angle correction: reference of detection %d refused (no such detection)", d);
        return;
    }
    if (!settings.angleCorrect || settings.colorAsMono) return;
    Reference& ref = m_refs[size_t(d)];
    ref = Reference();
    if (m_width == 0 || m_height == 0) return;
    if (template0.cols != m_width || template0.rows != m_height || template0.depth() != CV_8U ||
        template0.channels() == 2) {
        qWarning("Angle correction: camera %d detection %d: template 0 does not fit the camera; "
                 "no reference",
                 m_camera, d);
        return;
    }
    ref.scale = workScale(m_width, m_height);
    const cv::Mat mask = featureArea(regions);
    if (ref.scale < 1.0)
        cv::resize(mask, ref.mask, cv::Size(), ref.scale, ref.scale, cv::INTER_LINEAR_EXACT);
    else
        ref.mask = mask;
    try {
        extract(template0, ref, ref.features);
    } catch (const cv::Exception& e) {
        qWarning("Angle correction: camera %d detection %d: reference features failed: %s",
                 m_camera, d, e.what());
        ref = Reference();
        return;
    }
    ref.features.img_idx = 1;
    const int count = int(ref.features.keypoints.size());
    ref.ready = count >= kMinPointPairs;
    if (ref.ready) {
        try {
            // The index keeps its own copy: a view of the descriptors' device-independent
            // buffer must not outlive the buffer when the reference is rebuilt.
            ref.index = flannMatcher();
            ref.index->add(ref.features.descriptors.getMat(cv::ACCESS_READ).clone());
            ref.index->train();
        } catch (const cv::Exception& e) {
            qWarning("Angle correction: camera %d detection %d: reference index failed: %s",
                     m_camera, d, e.what());
            ref = Reference();
            return;
        }
    }
    if (!ref.ready)
        qWarning("Angle correction: camera %d detection %d: only %d features in the feature area "
                 "of template 0; images are not corrected",
                 m_camera, d, count);
}

bool FeatureAligner::liveFeatures(int d, const cv::Mat& live, cv::detail::ImageFeatures& out,
                                  QString* note) {
    if (!ready(d)) {
        *note = QStringLiteral("no reference features");
        return false;
    }
    if (live.cols != m_width || live.rows != m_height || live.depth() != CV_8U ||
        live.channels() == 2) {
        *note = QStringLiteral("image does not fit the camera");
        return false;
    }
    try {
        extract(live, m_refs[size_t(d)], out);
    } catch (const cv::Exception& e) {
        *note = QStringLiteral("feature extraction failed: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
    out.img_idx = 0;
    return true;
}

Alignment FeatureAligner::alignFeatures(int d, const cv::detail::ImageFeatures& live) {
    Alignment a;
    if (!ready(d)) {
        a.note = QStringLiteral("no reference features");
        return a;
    }
    if (int(live.keypoints.size()) < kMinPointPairs) {
        a.note = QStringLiteral("only %1 features in the image").arg(live.keypoints.size());
        return a;
    }
    const Reference& ref = m_refs[size_t(d)];
    try {
        match(ref, live, m_matches);
        std::vector<cv::Point2f> from, to;
        from.reserve(m_matches.size());
        to.reserve(m_matches.size());
        for (const cv::DMatch& m : m_matches) {
            from.push_back(live.keypoints[size_t(m.queryIdx)].pt / ref.scale);
            to.push_back(ref.features.keypoints[size_t(m.trainIdx)].pt / ref.scale);
        }
        a.pointPairs = int(from.size());
        if (a.pointPairs < kMinPointPairs) {
            a.note = QStringLiteral("only %1 matched point pairs").arg(a.pointPairs);
            return a;
        }
        a.homography = cv::findHomography(from, to, cv::RANSAC, kReprojectionThreshold,
                                          cv::noArray(), kRansacIterations, kRansacConfidence);
        if (a.homography.empty())
            a.note = QStringLiteral("no homography from %1 point pairs").arg(a.pointPairs);
    } catch (const cv::Exception& e) {
        a.homography.release();
        a.note = QStringLiteral("feature matching failed: %1").arg(QString::fromUtf8(e.what()));
    }
    return a;
}

Alignment FeatureAligner::align(int d, const cv::Mat& live) {
    Alignment a;
    if (!liveFeatures(d, live, m_live, &a.note)) return a;
    return alignFeatures(d, m_live);
}

bool FeatureAligner::plausibleHomography(const cv::Mat& h, int width, int height, QString* why) {
    const auto refuse = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    if (h.rows != 3 || h.cols != 3 || h.channels() != 1)
        return refuse(QStringLiteral("not a 3 x 3 matrix"));
    cv::Matx33d m;
    h.convertTo(cv::Mat(m, false), CV_64F);
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(m.val[i])) return refuse(QStringLiteral("not finite"));
    if (std::fabs(m(2, 2)) < 1e-12) return refuse(QStringLiteral("the origin goes to infinity"));
    m *= 1.0 / m(2, 2);
    const double det = cv::determinant(m);
    if (det < kMinHomographyDeterminant)
        return refuse(QStringLiteral("determinant %1 would fold or collapse the image").arg(det));
    const cv::Point2d corners[] = {{0, 0}, {double(width), 0}, {double(width), double(height)},
                                   {0, double(height)}};
    for (const cv::Point2d& c : corners) {
        const double w = m(2, 0) * c.x + m(2, 1) * c.y + m(2, 2);
        if (w <= 1e-9)
            return refuse(QStringLiteral("corner (%1, %2) goes through infinity").arg(c.x).arg(c.y));
        const double x = (m(0, 0) * c.x + m(0, 1) * c.y + m(0, 2)) / w;
        const double y = (m(1, 0) * c.x + m(1, 1) * c.y + m(1, 2)) / w;
        if (x < -width || x > 2.0 * width || y < -height || y > 2.0 * height)
            return refuse(QStringLiteral("corner (%1, %2) would land at (%3, %4), more than the "
                                         "image size outside the image")
                              .arg(c.x)
                              .arg(c.y)
                              .arg(x, 0, 'f', 1)
                              .arg(y, 0, 'f', 1));
    }
    return true;
}

}  // namespace mm
