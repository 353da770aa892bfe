#pragma once
// One camera's inspection: the check maps and per-region models built from the templates, the
// kept work buffers, and the judging of an image for one detection region by region.
//
// The regions come in plain form (function, three numbers, bounding rectangle, mask) so that the
// algorithms do not depend on where the regions are stored; RegionInputs.h builds them from a
// camera's saved parameters.

#include "inspection/BlobAnalysis.h"
#include "inspection/DefectModel.h"
#include "inspection/ImageCorrector.h"
#include "inspection/InspectionInputs.h"
#include "inspection/InspectionResult.h"
#include "inspection/SimilarityModel.h"
#include "records/InspectionRecord.h"

#include <QJsonObject>
#include <QString>
#include <opencv2/core.hpp>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace mm {

struct RegionFunctionBehaviour;

// Codes of the "REG RUN ERROR" record for a region that cannot be judged.
enum RegionRunError : int {
    RegionErrorEmptyMask = 255,
    RegionErrorNoCheckMap = 254,
    RegionErrorEmptyRect = 253,
    // The region does not fit the image (rectangle outside it, mask of another size) or its
    // model was trained on another rectangle: judging it would read outside its pixels.
    RegionErrorMismatch = 252,
};

class Inspector {
public:
    Inspector(int camera, int width, int height);

    // Preparation step of detection d: check map from the ignore-point map (255 = ignored) and
    // the ignore areas, then the defect and similarity models from the valid templates.
    void trainRegionModels(int d, const std::vector<RegionInput>& regions,
                           const TemplateSet& templates, const cv::Mat& ignorePointMap,
                           const InspectionSettings& settings);

    // The other two preparation steps of detection d, from template 0 of its templates (CV_8UC1,
    // or CV_8UC4 while colorAsMono, when nothing is built): the positioning target (while
    // motionCorrect) and the feature reference (while angleCorrect).
    void prepareTarget(int d, const std::vector<RegionInput>& regions, const cv::Mat& template0,
                       const InspectionSettings& settings);
    void prepareFeatureReference(int d, const std::vector<RegionInput>& regions,
                                 const cv::Mat& template0, const InspectionSettings& settings);

    // Brings a raw camera image of detection d into the geometry of template 0: the feature
    // correction into motionCorrected(), then the target correction into corrected(), which is
    // returned; it is the image to show and to hand to inspect(d, ...). Each step copies its
    // input unchanged when it is off or finds nothing; correction() tells what was done. With both
    // on and a homography found, the picture is warped once for both steps and motionCorrected()
    // holds only the target's search area (see ImageCorrector::correct).
    const cv::Mat& correct(int d, const cv::Mat& raw, const InspectionSettings& settings);
    // The target of d searched in image (position relative to its search rectangle).
    TargetMatch findTarget(int d, const cv::Mat& image);
    cv::Mat& raw() { return m_corrector.raw(); }
    const cv::Mat& motionCorrected() const { return m_corrector.motionCorrected(); }
    const cv::Mat& corrected() const { return m_corrector.corrected(); }
    const CorrectionOutcome& correction() const { return m_corrector.outcome(); }
    ImageCorrector& corrector() { return m_corrector; }
    const ImageCorrector& corrector() const { return m_corrector; }

    // Judges image (W x H, CV_8UC1, or CV_8UC4 while colorAsMono) for detection d; fills
    // result() and returns verdictOk. record (may be null) is the result record the caller
    // prepared with cycleStart and text: camera, detection, inspectionStart, result and the region
    // lists are filled in. A record left empty() (no region judged) is not to be handed on.
    bool inspect(int d, const cv::Mat& image, const std::vector<RegionInput>& regions,
                 const InspectionSettings& settings, InspectionRecord* record = nullptr);

    // Slider preview of region i of detection d on source (the template the editor shows, or
    // the gray work buffer); fills alarmMap, regionValue of the slot and previewValid.
    void previewRegion(int d, int i, const std::vector<RegionInput>& regions, const cv::Mat& source,
                       const InspectionSettings& settings);

    const InspectionResult& result() const { return m_result; }
    InspectionResult& result() { return m_result; }
    const cv::Mat& checkMap(int d) const { return m_checkMap[size_t(d)]; }
    DefectModel& defectModel(int d, int i) { return m_defect[size_t(regionSlot(d, i))]; }
    SimilarityModel& similarityModel(int d, int i) { return m_similarity[size_t(regionSlot(d, i))]; }
    double referenceNorm(int d) const { return m_referenceNorm[size_t(d)]; }
    const cv::Mat& grayWorkBuffer() const { return m_gray; }
    int camera() const { return m_camera; }
    cv::Size imageSize() const { return cv::Size(m_width, m_height); }

    // Where "REG RUN ERROR" sentences go (the operation record log in the program).
    std::function<void(const QString&)> recordWriter;
    // Temperature of a region from the thermal camera ({"detect": d, "funcNO": i}).
    // Nothing when the camera measures no temperature (the region is then NG).
    std::function<std::optional<int>(const QJsonObject&)> temperatureReader;

private:
    // What measuring one region gave.
    struct Measure {
        int value = 0;
        bool fits = true;      // false: the region's model was trained on another rectangle
        bool measured = true;  // false: no value could be taken (the region is NG)
    };

    void clearAlarmMap();
    // checkMap of d from the ignore-point map and the ignore areas; false when the map is unusable.
    bool makeCheckMap(int d, const std::vector<RegionInput>& regions,
                      const cv::Mat& ignorePointMap);
    // The valid templates of the camera's size, gray-converted while colorAsMono.
    std::vector<cv::Mat> usableTemplates(int d, const TemplateSet& templates,
                                         const InspectionSettings& settings) const;
    // Outcome of the checks before a region is cut: 0 or a RegionRunError code.
    int checkRegion(int d, const RegionInput& region) const;
    void reportRegionError(int d, int code);
    bool acceptsImage(int d, const cv::Mat& image, const InspectionSettings& settings) const;
    double brightnessScale(int d, const cv::Mat& source, const InspectionSettings& settings) const;
    Measure measureRegion(int d, int i, const RegionInput& region, const RegionFunctionBehaviour& b,
                          const cv::Mat& source, double brightness,
                          const InspectionSettings& settings);
    // The region's faulty pixels into S; returns their bounding box (empty when none), or sets
    // fits to false when the region's model does not fit the patch.
    cv::Rect selectPixels(int d, int i, const RegionInput& region, const RegionFunctionBehaviour& b,
                          const cv::Mat& patch, cv::Mat& S, bool& fits, int& score);
    int readTemperature(int d, int i, bool& measured) const;
    cv::Mat grayOf(const cv::Mat& image, bool grayChannel);
    cv::Mat patchHeader(std::vector<uchar>& buffer, cv::Size size);

    int m_camera;
    int m_width;
    int m_height;
    InspectionResult m_result;
    std::array<cv::Mat, kMaxDetections> m_checkMap;
    std::array<bool, kMaxDetections> m_checkAll{};  // check map is 255 everywhere
    std::vector<DefectModel> m_defect;
    std::vector<SimilarityModel> m_similarity;
    std::array<double, kMaxDetections> m_referenceNorm{};
    cv::Mat m_gray;
    std::vector<uchar> m_patchBuffer;
    std::vector<uchar> m_pixelBuffer;
    std::vector<uchar> m_rowFlags;  // rows of the current patch holding selected pixels
    BlobScratch m_blobs;
    // Rectangles of the alarm map written since it was last cleared.
    std::vector<cv::Rect> m_alarmWritten;
    ImageCorrector m_corrector;
};

}  // namespace mm
