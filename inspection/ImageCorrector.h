#pragma once
// The two corrections that bring a camera image into the geometry of template 0 before it is
// judged, and the image buffers between them:
//   raw --(angle correction: features and homography)--> motion-corrected
//       --(motion correction: target search, shift and turn)--> corrected (the image judged).
// Each step copies its input unchanged when it is off or finds no solution, so the inspection
// always gets an image. The buffers are kept: a correction allocates no image per call.

#include "inspection/FeatureAligner.h"
#include "inspection/InspectionInputs.h"
#include "inspection/TargetLocator.h"

#include <QString>
#include <opencv2/core.hpp>
#include <vector>

namespace mm {

// What the last correction of the camera did, for logs and the offline judge.
struct CorrectionOutcome {
    int detection = -1;
    // Angle correction (features).
    bool featureOn = false;
    bool featureApplied = false;
    Alignment alignment;   // homography found and the pairs it came from
    QString featureNote;   // why the image was not warped
    // Motion correction (target).
    bool targetOn = false;
    bool targetApplied = false;
    TargetMatch match;     // search result, position relative to the search rectangle
    cv::Point shift;       // (dx, dy) the image was moved by
    bool turned = false;   // turned back by match.angle about the target centre
    QString targetNote;    // why the image was not moved
};

class ImageCorrector {
public:
    ImageCorrector(int camera, int width, int height);

    // Preparation from template 0 of detection d (see TargetLocator and FeatureAligner).
    void prepareTarget(int d, const std::vector<RegionInput>& regions, const cv::Mat& template0,
                       const InspectionSettings& settings);
    void prepareFeatureReference(int d, const std::vector<RegionInput>& regions,
                                 const cv::Mat& template0, const InspectionSettings& settings);

    // raw -> motion-corrected: the homography onto template 0 while angleCorrect is on.
    // A homography that would fold or blow up the image is not applied (technical log says why).
    const cv::Mat& correctMotion(int d, const cv::Mat& raw, const InspectionSettings& settings);
    // motion-corrected -> corrected: the target of d moved onto its place in template 0 while
    // motionCorrect is on; with rotateAngle 1..180 also turned back about the target centre.
    const cv::Mat& correctPosition(int d, const InspectionSettings& settings);
    // Both steps; returns the corrected image. A step that changes nothing hands its input on, so
    // with both corrections off the result is raw itself (no copy): it changes when raw does.
    // With both on and a homography found, the motion-corrected picture is made only over the
    // target's search area (motionCorrected() is that area then), and the picture is warped once
    // by the homography, the move and the turn together instead of twice.
    const cv::Mat& correct(int d, const cv::Mat& raw, const InspectionSettings& settings);

    // A kept buffer of the camera's image size for the newest raw frame: the cycle may fetch into
    // it and hand it to correct() (gray; a colour frame makes it 4 bytes a pixel once).
    cv::Mat& raw() { return m_raw; }
    const cv::Mat& motionCorrected() const { return m_motionOut; }
    const cv::Mat& corrected() const { return m_correctedOut; }
    const CorrectionOutcome& outcome() const { return m_outcome; }
    TargetLocator& targets() { return m_targets; }
    const TargetLocator& targets() const { return m_targets; }
    FeatureAligner& features() { return m_features; }

    // corrected(y, x) := source(y - dy, x - dx), 0 where that pixel does not exist.
    static void shiftImage(const cv::Mat& source, cv::Mat& out, int dx, int dy);
    // The image moved by (dx, dy) on a zero canvas of side max(W, H) * 1.414, turned by angle
    // degrees about centre (image coordinates) with cv::warpAffine (bilinear, zero border) and cut
    // back to W x H; only the W x H window is computed.
    static void shiftAndTurn(const cv::Mat& source, cv::Mat& out, int dx, int dy, double angle,
                             cv::Point centre);

private:
    QString whyNoTarget(int d, const InspectionSettings& settings) const;
    // raw, or a copy of it when it is one of the kept buffers.
    const cv::Mat& input(const cv::Mat& raw);
    // The angle correction's homography into the outcome; true when it is to be applied.
    bool findHomography(int d, const cv::Mat& input, const InspectionSettings& settings);
    void clearTargetOutcome(const InspectionSettings& settings);
    // The shift from the outcome's match; false (with the note) when the target was not found.
    bool takeMatch(int d);
    static bool turns(const InspectionSettings& s) { return s.rotateAngle >= 1 && s.rotateAngle <= 180; }
    const cv::Mat& correctBoth(int d, const cv::Mat& raw, const InspectionSettings& settings);

    int m_camera;
    int m_width;
    int m_height;
    TargetLocator m_targets;
    FeatureAligner m_features;
    cv::Mat m_raw;
    cv::Mat m_motion;
    cv::Mat m_corrected;
    // The results of the two steps: the own buffer above when the step changed the picture, else
    // the step's input.
    cv::Mat m_motionOut;
    cv::Mat m_correctedOut;
    cv::Mat m_rawCopy;  // when the caller hands in one of the kept buffers
    cv::Mat m_searchArea;  // the target's search area of the motion-corrected picture
    CorrectionOutcome m_outcome;
};

}  // namespace mm
