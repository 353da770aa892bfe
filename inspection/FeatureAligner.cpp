/*
 * Builds, per detection, a SIFT reference from template 0 and estimates the homography that brings
 * a live image onto it. prepare turns the feature areas into a work-scale mask, picks the
 * detector's bounds and any further reduction, extracts the reference features and loads them into
 * the descriptor matcher; ready stays false until it succeeds. align sends the live image through
 * the same detectorImage and extract path, so both sides are cut and reduced alike, then matches
 * and runs RANSAC. Calls on one aligner share the m_gray, m_small, m_detect, m_live and match
 * buffers.
 */
#include "inspection/FeatureAligner.h"

#include "inspection/RegionFunctionBehaviour.h"
#include "inspection/TargetLocator.h"

#include <QtGlobal>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <cmath>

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
// The detector's part of the work-scale image: the feature areas' bounds grown by a margin, so
// that SIFT's border rules and blurs treat points near an area's edge as in the whole image, and
// starting on a multiple of a few octaves' sampling, so that its reduced octaves sample the same
// pixels as they would in the whole image.
constexpr int kDetectMargin = 16;
constexpr int kDetectAlign = 32;
// A camera that moved never shrinks the picture to a tenth of its area or turns it over.
constexpr double kMinHomographyDeterminant = 0.1;

}  // namespace

// Negative sizes are held as 0, and prepare then builds no reference; nfeatures 0 lets SIFT keep
// every feature it finds.
FeatureAligner::FeatureAligner(int camera, int width, int height)
    : m_camera(camera),
      m_width(std::max(width, 0)),
      m_height(std::max(height, 0)),
      m_sift(cv::SIFT::create(0, kSiftLayers, kSiftContrast, kSiftEdge, kSiftSigma)) {}

// An area of 2448 x 2048 = 5,013,504 gives sqrt(500000 / 5013504) ≈ 0.316; images of half a
// million pixels or fewer keep 1, and so does a non-positive area.
double FeatureAligner::workScale(int width, int height) {
    const double area = double(width) * double(height);
    return area > 0 ? std::min(std::sqrt(kFeatureWorkPixels / area), 1.0) : 1.0;
}

// Builds the full-size feature mask: each feature-area region's own mask where it fits its
// rectangle, otherwise the whole clipped rectangle. A region lying wholly outside the image still
// counts as present, so the mask can end up all zero.
cv::Mat FeatureAligner::featureArea(const std::vector<RegionInput>& regions) const {
    cv::Mat mask = cv::Mat::zeros(m_height, m_width, CV_8UC1);
    const cv::Rect image(0, 0, m_width, m_height);
    bool any = false;
    bool lastEmpty = false;
    for (const RegionInput& r : regions) {
        if (behaviourOf(r.functionCode).role != RegionRole::FeatureArea) continue;
        any = true;
        // Only the last feature-area region decides the fallback below: an empty rectangle there
        // discards every earlier area, while an earlier empty one is merely skipped.
        lastEmpty = r.rect.width < 1 || r.rect.height < 1;
        const cv::Rect inside = r.rect & image;
        if (lastEmpty || inside.empty()) continue;
        // Later areas overwrite earlier ones where their rectangles overlap.
        if (r.mask.type() == CV_8UC1 && r.mask.size() == r.rect.size())
            r.mask(inside - r.rect.tl()).copyTo(mask(inside));
        else
            mask(inside).setTo(255);
    }
    // No feature area at all, or an empty last one, gives the default target rectangle instead.
    if (!any || lastEmpty) {
        mask.setTo(0);
        mask(defaultTargetRect(m_width, m_height)).setTo(255);
    }
    return mask;
}

// Colour images go through m_gray, and single-channel ones are used directly. The returned
// reference is to m_detect, which the next call overwrites.
const cv::Mat& FeatureAligner::detectorImage(const cv::Mat& image, const Reference& ref) {
    const cv::Mat* gray = &image;
    if (image.channels() == 3 || image.channels() == 4) {
        cv::cvtColor(image, m_gray, image.channels() == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
        gray = &m_gray;
    }
    const cv::Mat* work = gray;
    if (ref.scale < 1.0) {
        cv::resize(*gray, m_small, cv::Size(), ref.scale, ref.scale, cv::INTER_LINEAR_EXACT);
        work = &m_small;
    }
    const cv::Mat cut = (*work)(ref.bounds);
    // Unreduced, m_detect becomes a header on the cut of m_small, m_gray or the caller's image,
    // with no copy.
    if (ref.detectScale >= 1.0) return m_detect = cut;
    // Resizing to detectMask's size rather than by the factor keeps image and mask exactly the
    // same size, as detectAndCompute requires of a mask.
    cv::resize(cut, m_detect, ref.detectMask.size(), 0, 0, cv::INTER_LINEAR_EXACT);
    return m_detect;
}

void FeatureAligner::extract(const cv::Mat& image, const Reference& ref,
                             cv::detail::ImageFeatures& out) {
    const cv::Mat& input = detectorImage(image, ref);
    out.img_size = image.size();
    m_sift->detectAndCompute(input, ref.detectMask, out.keypoints, out.descriptors);
    // Back to image coordinates: pixel centres of the detector's image onto those of the work
    // scale, then the work scale undone as the reference always was.
    const double f = ref.detectScale;
    for (cv::KeyPoint& k : out.keypoints) {
        cv::Point2d p(k.pt.x, k.pt.y);
        // With detectScale 0.5, bounds starting at x 64 and work scale 0.316, a detector x of 10
        // becomes 10.5 / 0.5 - 0.5 = 20.5, then 84.5 at the work scale, then about 267.4 in the
        // image.
        if (f < 1.0) p = (p + cv::Point2d(0.5, 0.5)) / f - cv::Point2d(0.5, 0.5);
        p += cv::Point2d(ref.bounds.tl());
        k.pt = cv::Point2f(float(p.x / ref.scale), float(p.y / ref.scale));
    }
}

void FeatureAligner::prepare(int d, const std::vector<RegionInput>& regions,
                             const cv::Mat& template0, const InspectionSettings& settings) {
    if (!valid(d)) {
        qCritical("Angle correction: reference of detection %d refused (no such detection)", d);
        return;
    }
    // While angle correction is off or colorAsMono is set, the existing reference of d stays as it
    // is and is not cleared.
    if (!settings.angleCorrect || settings.colorAsMono) return;
    Reference& ref = m_refs[size_t(d)];
    // Cleared first, so that every early return below leaves d not ready.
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
    // boundingRect of an 8-bit single-channel image bounds its non-zero pixels, so the soft edge
    // values left by the linear resize count as inside.
    const cv::Rect inside = cv::boundingRect(ref.mask);
    if (inside.empty()) {
        qWarning("Angle correction: camera %d detection %d: the feature area is empty at the work "
                 "scale; images are not corrected",
                 m_camera, d);
        return;
    }
    // The margin is taken off, then the result is rounded down to a multiple of 32: inside.x 100
    // gives 84, then 64, and inside.x 10 gives 0. The far edges get only the margin, clipped to
    // the mask.
    const int x0 = std::max(inside.x - kDetectMargin, 0) / kDetectAlign * kDetectAlign;
    const int y0 = std::max(inside.y - kDetectMargin, 0) / kDetectAlign * kDetectAlign;
    ref.bounds = cv::Rect(cv::Point(x0, y0), cv::Point(std::min(inside.br().x + kDetectMargin, ref.mask.cols),
                                                       std::min(inside.br().y + kDetectMargin, ref.mask.rows)));
    // Bounds of 400 x 300 = 120000 pixels give sqrt(75000 / 120000) ≈ 0.79; bounds of 75000 pixels
    // or fewer give 1 and no further reduction.
    ref.detectScale = std::min(std::sqrt(kFeatureDetectPixels / double(ref.bounds.area())), 1.0);
    if (ref.detectScale < 1.0)
        cv::resize(ref.mask(ref.bounds), ref.detectMask, cv::Size(), ref.detectScale, ref.detectScale,
                   cv::INTER_LINEAR_EXACT);
    else
        ref.detectMask = ref.mask(ref.bounds);
    // A failing extraction leaves d with an empty reference rather than a half-built one.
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
    // Four key points are the fewest a homography can be estimated from.
    ref.ready = count >= kMinPointPairs;
    if (ref.ready && !ref.matcher.setReference(ref.features.descriptors.getMat(cv::ACCESS_READ))) {
        qWarning("Angle correction: camera %d detection %d: reference descriptors are not SIFT's",
                 m_camera, d);
        ref = Reference();
        return;
    }
    // Too few features leave d not ready, but its mask, bounds and key points stay for
    // featureMask, detectBounds and referenceFeatures.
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
    // The live image must have the template's size, because the bounds, masks and scale were taken
    // from it in prepare.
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

// Live descriptors are the query and the reference is the train set, so each pair runs from a live
// point to a reference point and the homography maps live onto template 0.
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
    Reference& ref = m_refs[size_t(d)];
    try {
        if (!ref.matcher.match(live.descriptors.getMat(cv::ACCESS_READ), kMatchConfidence, m_matches)) {
            a.note = QStringLiteral("the image's descriptors are not SIFT's");
            return a;
        }
        m_from.clear();
        m_to.clear();
        for (const cv::DMatch& m : m_matches) {
            m_from.push_back(live.keypoints[size_t(m.queryIdx)].pt);
            m_to.push_back(ref.features.keypoints[size_t(m.trainIdx)].pt);
        }
        a.pointPairs = int(m_from.size());
        if (a.pointPairs < kMinPointPairs) {
            a.note = QStringLiteral("only %1 matched point pairs").arg(a.pointPairs);
            return a;
        }
        // Key points are in camera-image coordinates, so the 3-pixel reprojection threshold is in
        // camera pixels, not work-scale ones.
        a.homography = cv::findHomography(m_from, m_to, cv::RANSAC, kReprojectionThreshold,
                                          cv::noArray(), kRansacIterations, kRansacConfidence);
        if (a.homography.empty())
            a.note = QStringLiteral("no homography from %1 point pairs").arg(a.pointPairs);
    } catch (const cv::Exception& e) {
        // Released so that an exception never leaves a partial result beside a note.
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
    // cv::Mat(m, false) is a 3 x 3 CV_64F header on m's storage, so convertTo writes straight into
    // m.
    h.convertTo(cv::Mat(m, false), CV_64F);
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(m.val[i])) return refuse(QStringLiteral("not finite"));
    if (std::fabs(m(2, 2)) < 1e-12) return refuse(QStringLiteral("the origin goes to infinity"));
    // Normalised so that m(2, 2) is 1 before the determinant and corner tests.
    m *= 1.0 / m(2, 2);
    const double det = cv::determinant(m);
    // Uniform scaling by 0.3 gives a determinant of 0.09 and is refused, as is any mirroring
    // transform, whose determinant is negative.
    if (det < kMinHomographyDeterminant)
        return refuse(QStringLiteral("determinant %1 would fold or collapse the image").arg(det));
    const cv::Point2d corners[] = {{0, 0}, {double(width), 0}, {double(width), double(height)},
                                   {0, double(height)}};
    for (const cv::Point2d& c : corners) {
        const double w = m(2, 0) * c.x + m(2, 1) * c.y + m(2, 2);
        // A corner whose w is at or below zero maps onto or past the line at infinity.
        if (w <= 1e-9)
            return refuse(QStringLiteral("corner (%1, %2) goes through infinity").arg(c.x).arg(c.y));
        const double x = (m(0, 0) * c.x + m(0, 1) * c.y + m(0, 2)) / w;
        const double y = (m(1, 0) * c.x + m(1, 1) * c.y + m(1, 2)) / w;
        // For a 1000 x 800 image, x must land within -1000..2000 and y within -800..1600.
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
