/*
 * Judges one camera image for one detection region by region and keeps the outcome in m_result.
 * trainRegionModels builds the detection's check map from the ignore-point map and trains a defect
 * or similarity model per region from the usable templates; target and feature preparation and
 * correction go to the ImageCorrector. inspect checks the image, converts it to gray, scales
 * brightness, and for each judged region selects pixels, analyses blobs into the alarm map and
 * rectangles, and applies the region's verdict rule. Work buffers are sized once and reused, and
 * the alarm map is cleared only over rectangles written since the last clear.
 */
#include "inspection/Inspector.h"

#include "inspection/GrayConversion.h"
#include "inspection/IgnoreMaps.h"
#include "inspection/RegionFunctionBehaviour.h"
#include "inspection/SpotDetection.h"
#include "params/SystemParams.h"

#include <QDateTime>
#include <QtGlobal>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <cfloat>
#include <cstdint>

namespace mm {

// Colour handling comes from the startup copies; every other field comes from the live parameters.
InspectionSettings InspectionSettings::from(const SystemParams& live, const StartupCopies& startup) {
    InspectionSettings s;
    s.colorAsMono = startup.colorAsMono != 0;
    s.grayChannel = startup.grayChannel != 0;
    s.matchTemplateBrightness = live.matchTemplateBrightness != 0;
    s.showAllAlgoParams = live.showAllAlgoParams != 0;
    s.templateAsNg = live.templateAsNg != 0;
    s.filterSize = live.filterSize;
    s.alarmArea = live.alarmArea;
    s.minSpot = live.minSpot;
    s.diffAmplify = live.diffAmplify;
    // Stored as 0 for on and -1 for off.
    s.motionCorrect = live.motionCorrect != -1;
    s.angleCorrect = live.angleCorrect != 0;
    s.rotateAngle = live.rotateAngle;
    s.maxOffset = live.maxOffset;
    return s;
}

// Negative sizes are clamped to zero here; the corrector clamps its own copy. m_rowFlags has one
// entry more than the image has rows.
Inspector::Inspector(int camera, int width, int height)
    : m_camera(camera),
      m_width(std::max(width, 0)),
      m_height(std::max(height, 0)),
      m_defect(size_t(kRegionSlots)),
      m_similarity(size_t(kRegionSlots)),
      m_corrector(camera, width, height) {
    m_result.alarmMap = cv::Mat::zeros(m_height, m_width, CV_8UC1);
    m_gray = cv::Mat::zeros(m_height, m_width, CV_8UC1);
    const size_t bytes = size_t(m_width) * size_t(m_height);
    m_patchBuffer.resize(bytes);
    m_pixelBuffer.resize(bytes);
    m_rowFlags.resize(size_t(m_height) + 1);
}

// The buffer only grows. The returned header does not own its data, so it stays valid only until
// the buffer is resized; measureRegion therefore uses separate buffers for the scaled patch and
// the selected pixels.
cv::Mat Inspector::patchHeader(std::vector<uchar>& buffer, cv::Size size) {
    const size_t bytes = size_t(size.width) * size_t(size.height);
    if (buffer.size() < bytes) buffer.resize(bytes);
    return cv::Mat(size, CV_8UC1, buffer.data());
}

namespace {

// Keeps the low 16 bits as a signed value: 131071 (0x1FFFF) gives -1, 65736 gives 200.
int16_t low16(int v) { return int16_t(uint16_t(uint32_t(v) & 0xffffu)); }

// Compares x with width - r.width instead of adding, which avoids overflow of x + width. With
// width 640, x = 600 fits a width of 40 but not 41.
bool insideImage(const cv::Rect& r, int width, int height) {
    return r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 && r.x <= width - r.width &&
           r.y <= height - r.height;
}

}  // namespace

// A gray image is returned as is; otherwise the result is m_gray, which the next call overwrites,
// so the image must already have the camera's size (acceptsImage and previewRegion check it). The
// pointer advances by the channel count, so three or four channels both work.
cv::Mat Inspector::grayOf(const cv::Mat& image, bool grayChannel) {
    if (image.type() == CV_8UC1) return image;
    // Into the kept work buffer: no image-sized allocation per inspection.
    const int channels = image.channels();
    for (int y = 0; y < image.rows; ++y) {
        const uchar* p = image.ptr<uchar>(y);
        uchar* g = m_gray.ptr<uchar>(y);
        for (int x = 0; x < image.cols; ++x, p += channels)
            g[x] = grayChannel ? grayOfPixel(p[0], p[1], p[2]) : hueOfPixel(p[0], p[1], p[2]);
    }
    return m_gray;
}

// Returns the first failing check in this order, or 0; d must already be in range because it
// indexes m_checkMap.
int Inspector::checkRegion(int d, const RegionInput& region) const {
    if (region.mask.rows < 1 || region.mask.cols < 1) return RegionErrorEmptyMask;
    if (m_checkMap[size_t(d)].empty()) return RegionErrorNoCheckMap;
    if (region.rect.width < 1 || region.rect.height < 1) return RegionErrorEmptyRect;
    if (region.mask.type() != CV_8UC1 || region.mask.size() != region.rect.size() ||
        !insideImage(region.rect, m_width, m_height))
        return RegionErrorMismatch;
    return 0;
}

// The sentence goes to recordWriter only when one is set; the warning is always logged.
void Inspector::reportRegionError(int d, int code) {
    const QString sentence =
        QStringLiteral("REG RUN ERROR = %1, %2, %3").arg(m_camera).arg(d).arg(code);
    qWarning("Inspection: camera %d detection %d: region cannot be judged (code %d)", m_camera, d,
             code);
    if (recordWriter) recordWriter(sentence);
}

void Inspector::clearAlarmMap() {
    // Only the regions' rectangles were ever written; clearing them spares a pass over the image.
    for (const cv::Rect& r : m_alarmWritten) m_result.alarmMap(r).setTo(0);
    m_alarmWritten.clear();
}

// m_checkAll is true when the smallest check-map value is 255, that is when no pixel of the
// detection is ignored; selectPixels then skips the AND with the map.
bool Inspector::makeCheckMap(int d, const std::vector<RegionInput>& regions,
                             const cv::Mat& ignorePointMap) {
    cv::Mat& check = m_checkMap[size_t(d)];
    if (ignorePointMap.type() != CV_8UC1 || ignorePointMap.rows != m_height ||
        ignorePointMap.cols != m_width) {
        // Without a usable ignore map every region of the detection fails its check (NG).
        qCritical("Inspection: camera %d detection %d: ignore-point map of %dx%d does not fit the "
                  "%dx%d image; no check map",
                  m_camera, d, ignorePointMap.cols, ignorePointMap.rows, m_width, m_height);
        check.release();
        m_checkAll[size_t(d)] = false;
        return false;
    }
    buildCheckMap(ignorePointMap, regions, check);
    double least = 0;
    cv::minMaxLoc(check, &least);
    m_checkAll[size_t(d)] = least == 255;
    return true;
}

// Walks the slots in order, skipping invalid ones and those of the wrong size or type, and stops
// once total templates are taken. Example: total 2 and valid {1, 0, 1, 1} uses slots 0 and 2.
// Colour templates are converted into new images on every call, and gray templates are accepted in
// colour mode as well.
std::vector<cv::Mat> Inspector::usableTemplates(int d, const TemplateSet& templates,
                                                const InspectionSettings& settings) const {
    const int wantedType = settings.colorAsMono ? CV_8UC4 : CV_8UC1;
    std::vector<cv::Mat> used;
    const int count = int(templates.images.size());
    for (int k = 0; k < count && int(used.size()) < templates.total; ++k) {
        if (size_t(k) >= templates.valid.size() || !templates.valid[size_t(k)]) continue;
        const cv::Mat& t = templates.images[size_t(k)];
        if (t.rows != m_height || t.cols != m_width ||
            (t.type() != wantedType && t.type() != CV_8UC1)) {
            qWarning("Inspection: camera %d detection %d: template %d does not fit; not used",
                     m_camera, d, k);
            continue;
        }
        if (t.type() == CV_8UC1) {
            used.push_back(t);
            continue;
        }
        cv::Mat gray(m_height, m_width, CV_8UC1);
        for (int y = 0; y < m_height; ++y) {
            const uchar* p = t.ptr<uchar>(y);
            uchar* g = gray.ptr<uchar>(y);
            for (int x = 0; x < m_width; ++x, p += 4)
                g[x] = settings.grayChannel ? grayOfPixel(p[0], p[1], p[2])
                                            : hueOfPixel(p[0], p[1], p[2]);
        }
        used.push_back(gray);
    }
    return used;
}

void Inspector::trainRegionModels(int d, const std::vector<RegionInput>& regions,
                                  const TemplateSet& templates, const cv::Mat& ignorePointMap,
                                  const InspectionSettings& settings) {
    // The models of d are reset before the check map is built, so a failed map leaves the
    // detection without trained models.
    if (d < 0 || d >= kMaxDetections) {
        qCritical("Inspection: training of detection %d refused (no such detection)", d);
        return;
    }
    for (int i = 0; i < kMaxRegions; ++i) {
        m_defect[size_t(regionSlot(d, i))].reset();
        m_similarity[size_t(regionSlot(d, i))].reset();
    }
    if (!makeCheckMap(d, regions, ignorePointMap)) return;
    const cv::Mat& check = m_checkMap[size_t(d)];

    const std::vector<cv::Mat> used = usableTemplates(d, templates, settings);
    // The norm of the last valid template, also for detections without defect or similarity
    // regions, so that brightness matching always has a reference.
    if (!used.empty()) m_referenceNorm[size_t(d)] = cv::norm(used.back(), cv::NORM_L2);

    const int n = std::min(int(regions.size()), kMaxRegions);
    for (int i = 0; i < n; ++i) {
        const RegionInput& region = regions[size_t(i)];
        const RegionModel kind = behaviourOf(region.functionCode).model;
        if (kind == RegionModel::None || region.rect.width < 1 || region.rect.height < 1) continue;
        if (region.mask.type() != CV_8UC1 || region.mask.size() != region.rect.size() ||
            !insideImage(region.rect, m_width, m_height)) {
            qWarning("Inspection: camera %d detection %d region %d does not fit the image; no model",
                     m_camera, d, i);
            continue;
        }
        cv::Mat regionMask;
        // Ignored pixels of the check map are removed from the region's mask before training.
        cv::bitwise_and(region.mask, check(region.rect), regionMask);
        const int w = region.rect.width;
        const int h = region.rect.height;
        if (kind == RegionModel::Defect) {
            DefectModel& model = m_defect[size_t(regionSlot(d, i))];
            model.init(w, h, regionMask);
            for (const cv::Mat& t : used) model.add(t(region.rect));
            model.finish(region.paramB, settings.diffAmplify, kDefectCannyLow, kDefectCannyHigh);
        } else {
            SimilarityModel& model = m_similarity[size_t(regionSlot(d, i))];
            model.init(w, h, regionMask);
            for (const cv::Mat& t : used) model.add(t(region.rect));
            model.finish();
        }
    }
}

void Inspector::prepareTarget(int d, const std::vector<RegionInput>& regions,
                              const cv::Mat& template0, const InspectionSettings& settings) {
    m_corrector.prepareTarget(d, regions, template0, settings);
}

void Inspector::prepareFeatureReference(int d, const std::vector<RegionInput>& regions,
                                        const cv::Mat& template0,
                                        const InspectionSettings& settings) {
    m_corrector.prepareFeatureReference(d, regions, template0, settings);
}

const cv::Mat& Inspector::correct(int d, const cv::Mat& raw, const InspectionSettings& settings) {
    return m_corrector.correct(d, raw, settings);
}

TargetMatch Inspector::findTarget(int d, const cv::Mat& image) {
    return m_corrector.targets().find(d, image);
}

// The image type must match the colour setting exactly, unlike templates, which may always be
// gray.
bool Inspector::acceptsImage(int d, const cv::Mat& image, const InspectionSettings& settings) const {
    const int wantedType = settings.colorAsMono ? CV_8UC4 : CV_8UC1;
    if (image.rows == m_height && image.cols == m_width && image.type() == wantedType &&
        image.dims == 2)
        return true;
    qCritical("Inspection: camera %d detection %d: image %dx%d type %d refused (expected %dx%d "
              "type %d); verdict NG",
              m_camera, d, image.cols, image.rows, image.type(), m_width, m_height, wantedType);
    return false;
}

// Example: reference norm 1000 and source norm 800 give 1.25. A source whose norm is at most
// DBL_EPSILON gets 0, so every scaled patch becomes zero.
double Inspector::brightnessScale(int d, const cv::Mat& source,
                                  const InspectionSettings& settings) const {
    if (!settings.matchTemplateBrightness) return 1.0;
    // cv::normalize(NORM_L2, alpha = referenceNorm) scales every pixel by alpha / norm; the same
    // scale is applied to each region's patch only.
    const double norm = cv::norm(source, cv::NORM_L2);
    return norm > DBL_EPSILON ? m_referenceNorm[size_t(d)] / norm : 0.0;
}

// Asks the temperature reader with the detection and region index; with no reader or no value,
// measured is set false and 0 is returned.
int Inspector::readTemperature(int d, int i, bool& measured) const {
    if (!temperatureReader) {
        qCritical("Inspection: camera %d detection %d region %d: no temperature source; region NG",
                  m_camera, d, i);
        measured = false;
        return 0;
    }
    QJsonObject request;
    request.insert(QStringLiteral("detect"), d);
    request.insert(QStringLiteral("funcNO"), i);
    const std::optional<int> value = temperatureReader(request);
    if (!value) {
        qCritical("Inspection: camera %d detection %d region %d: the camera measures no temperature; region NG",
                  m_camera, d, i);
        measured = false;
        return 0;
    }
    return *value;
}

// A similarity model is checked first, whatever the pixel rule; an untrained one counts as
// fitting. The returned rectangle bounds the selected pixels in S and is empty when nothing is
// selected or the defect model is untrained.
cv::Rect Inspector::selectPixels(int d, int i, const RegionInput& region,
                                 const RegionFunctionBehaviour& b, const cv::Mat& patch, cv::Mat& S,
                                 bool& fits, int& score) {
    const int u = regionSlot(d, i);
    if (b.model == RegionModel::Similarity) {
        const SimilarityModel& model = m_similarity[size_t(u)];
        fits = model.sampleCount() == 0 || model.fits(patch);
        if (fits) score = int(model.score(patch));
    }
    switch (b.pixels) {
    case RegionPixels::None:
        return cv::Rect();
    case RegionPixels::DefectModel: {
        DefectModel& model = m_defect[size_t(u)];
        if (!model.trained()) return cv::Rect();
        fits = model.fits(patch);
        return fits ? model.defectPixels(patch, S, m_rowFlags.data()) : cv::Rect();
    }
    case RegionPixels::GrayBand: {
        const GrayBandBounds band = spotBand(region.functionCode, region.paramA, region.paramB);
        // A check map without ignored pixels adds nothing to the AND.
        const cv::Mat K = m_checkAll[size_t(d)] ? cv::Mat() : m_checkMap[size_t(d)](region.rect);
        return bandAndMasks(patch, region.mask, K, band.lo, band.hi, S, m_rowFlags.data());
    }
    }
    return cv::Rect();
}

// Temperature regions return straight after the reading, without a patch. Otherwise the patch is
// scaled by brightness when matching is on (convertTo saturates to 0..255), pixels are selected,
// and blobs are analysed into the region's part of the alarm map.
Inspector::Measure Inspector::measureRegion(int d, int i, const RegionInput& region,
                                            const RegionFunctionBehaviour& b, const cv::Mat& source,
                                            double brightness, const InspectionSettings& settings) {
    Measure m;
    if (b.value == RegionValue::Temperature) {
        m.value = readTemperature(d, i, m.measured);
        return m;
    }
    const cv::Rect R = region.rect;
    cv::Mat P = source(R);
    if (settings.matchTemplateBrightness) {
        cv::Mat scaled = patchHeader(m_patchBuffer, R.size());
        P.convertTo(scaled, CV_8U, brightness, 0.0);
        P = scaled;
    }
    cv::Mat S = patchHeader(m_pixelBuffer, R.size());
    int score = 0;
    const cv::Rect box = selectPixels(d, i, region, b, P, S, m.fits, score);
    if (!m.fits) return m;

    // The opening size is minSpot unless the behaviour asks for the filter size (paramA while all
    // algorithm parameters are shown) or 1.
    int k = settings.minSpot;
    if (b.opening == OpeningSize::FilterSize)
        k = settings.showAllAlgoParams ? region.paramA : settings.filterSize;
    else if (b.opening == OpeningSize::One)
        k = 1;
    const int closeSize = b.closing ? std::max(region.paramA, 1) : 0;
    const int u = regionSlot(d, i);
    cv::Mat G = m_result.alarmMap(R);
    // Recorded before the analysis writes G, so clearAlarmMap later zeroes exactly this rectangle.
    m_alarmWritten.push_back(R);
    const BlobOutcome blobs = analyseBlobs(S, box, closeSize, k, G, R.tl(), &m_result.rect(u, 0),
                                           m_blobs, m_rowFlags.data());
    m_result.alarmRectCount[size_t(u)] = blobs.rectCount;
    m.value = b.value == RegionValue::SimilarityScore ? score
              : b.value == RegionValue::BlobCount     ? blobs.rectCount
                                                      : blobs.area;
    return m;
}

namespace {

int alarmAreaInUse(const RegionInput& region, const InspectionSettings& settings) {
    return settings.showAllAlgoParams ? region.paramC : settings.alarmArea;
}

// An unknown verdict rule counts as NG. The temperature limits are the low 16 bits of paramB and
// paramC in either order: 300 and 250 give the range 250..300. With templateAsNg, the alarm-area
// rule is reversed and an area below the limit is NG.
bool isNg(const RegionFunctionBehaviour& b, const RegionInput& r, int value,
          const InspectionSettings& settings) {
    switch (b.verdict) {
    case RegionVerdict::AreaOutsideBC:
        return value < r.paramB || value > r.paramC;
    case RegionVerdict::AboveC:
        return value > r.paramC;
    case RegionVerdict::BelowB:
        return value < r.paramB;
    case RegionVerdict::OutsideTemperatures: {
        const int lo = std::min(low16(r.paramB), low16(r.paramC));
        const int hi = std::max(low16(r.paramB), low16(r.paramC));
        return value < lo || value > hi;
    }
    case RegionVerdict::AlarmArea: {
        const int alarm = alarmAreaInUse(r, settings);
        return settings.templateAsNg ? value < alarm : value > alarm;
    }
    }
    return true;
}

// Spot details split paramA into its low byte and next byte: paramA 0x0A14 gives 20 and 10.
QVector<int> detailOf(const RegionFunctionBehaviour& b, const RegionInput& r, int value,
                      const InspectionSettings& settings) {
    const int f = r.functionCode;
    switch (b.detail) {
    case RegionDetail::None:
        return {};
    case RegionDetail::Spot:
        return {f, value, r.paramB, r.paramC, r.paramA & 0xff, (r.paramA >> 8) & 0xff};
    case RegionDetail::Temperature:
        return {f, value, low16(r.paramB), low16(r.paramC), low16(r.paramA)};
    case RegionDetail::Area:
        return {f, value, r.paramB, alarmAreaInUse(r, settings), r.paramA};
    }
    return {};
}

}  // namespace

// The record is reset before d is checked, so even a refused detection leaves a clean record.
// Every slot of d is cleared and the alarm map emptied before the image is checked, so a refused
// image shows nothing stale.
bool Inspector::inspect(int d, const cv::Mat& image, const std::vector<RegionInput>& regions,
                        const InspectionSettings& settings, InspectionRecord* record) {
    InspectionResult& res = m_result;
    res.verdictOk = true;
    res.previewValid = false;
    if (record) {
        record->camera = m_camera;
        record->detection = d;
        record->inspectionStart = QDateTime::currentDateTime();
        record->result = 0;
        record->roiDetail.clear();
        record->roiResult.clear();
    }
    if (d < 0 || d >= kMaxDetections) {
        qCritical("Inspection: camera %d: detection %d refused (no such detection)", m_camera, d);
        res.verdictOk = false;
        return false;
    }
    for (int i = 0; i < kMaxRegions; ++i) {
        const int u = regionSlot(d, i);
        res.regionOk[size_t(u)] = 1;
        // Also regions that fail their check show no stale value or rectangles.
        res.regionValue[size_t(u)] = 0;
        res.alarmRectCount[size_t(u)] = 0;
    }
    clearAlarmMap();
    if (!acceptsImage(d, image, settings)) {
        res.verdictOk = false;
        return false;
    }
    const cv::Mat source = grayOf(image, settings.grayChannel);
    const double brightness = brightnessScale(d, source, settings);

    // Regions beyond kMaxRegions are not judged.
    const int count = std::min(int(regions.size()), kMaxRegions);
    for (int i = 0; i < count; ++i) {
        const RegionInput& region = regions[size_t(i)];
        const RegionFunctionBehaviour& b = behaviourOf(region.functionCode);
        if (!b.judged()) continue;
        // A region that fails its check or model fit makes the verdict NG, but its regionOk stays
        // 1 and it adds nothing to the record.
        if (const int code = checkRegion(d, region)) {
            res.verdictOk = false;
            reportRegionError(d, code);
            continue;
        }
        const Measure m = measureRegion(d, i, region, b, source, brightness, settings);
        if (!m.fits) {
            res.verdictOk = false;
            qCritical("Inspection: camera %d detection %d region %d: trained model does not fit "
                      "the region; models need retraining",
                      m_camera, d, i);
            reportRegionError(d, RegionErrorMismatch);
            continue;
        }
        const int u = regionSlot(d, i);
        res.regionValue[size_t(u)] = m.value;
        // An unmeasured temperature is NG whatever its value.
        if (!m.measured || isNg(b, region, m.value, settings)) {
            res.verdictOk = false;
            res.regionOk[size_t(u)] = 0;
        }
        if (record) {
            record->roiDetail.push_back(detailOf(b, region, m.value, settings));
            record->roiResult.push_back(res.regionOk[size_t(u)]);
        }
    }
    if (record) record->result = res.verdictOk ? 1 : 0;
    return res.verdictOk;
}

// Evaluates one region for the preview: it clears the whole alarm map, then draws only this
// region. There is no brightness scaling and no trained model, the full check map is always ANDed,
// minSpot is the opening size, and a temperature region is only marked valid with value 0.
void Inspector::previewRegion(int d, int i, const std::vector<RegionInput>& regions,
                              const cv::Mat& source, const InspectionSettings& settings) {
    InspectionResult& res = m_result;
    clearAlarmMap();
    if (d < 0 || d >= kMaxDetections || i < 0 || i >= kMaxRegions) return;
    const int u = regionSlot(d, i);
    res.regionValue[size_t(u)] = 0;
    res.alarmRectCount[size_t(u)] = 0;
    if (i >= int(regions.size())) return;
    const RegionInput& region = regions[size_t(i)];
    const RegionFunctionBehaviour& b = behaviourOf(region.functionCode);
    if (!b.previewed) return;
    const cv::Rect R = region.rect;
    if (R.width < 1 || R.height < 1) return;
    // A gray or 4-channel source of the camera's size is accepted, since grayOf converts by
    // channel count.
    if (source.rows != m_height || source.cols != m_width ||
        (source.type() != CV_8UC1 && source.type() != CV_8UC4)) {
        qWarning("Inspection: preview source of %dx%d does not fit the camera", source.cols,
                 source.rows);
        return;
    }
    if (checkRegion(d, region) != 0) {
        qWarning("Inspection: preview of camera %d detection %d region %d: region cannot be "
                 "evaluated",
                 m_camera, d, i);
        return;
    }
    const cv::Mat gray = grayOf(source, settings.grayChannel);
    cv::Mat S = patchHeader(m_pixelBuffer, R.size());
    cv::Rect box;
    int closeSize = 0;
    if (b.pixels == RegionPixels::GrayBand) {
        const GrayBandBounds band = spotBand(region.functionCode, region.paramA, region.paramB);
        box = bandAndMasks(gray(R), region.mask, m_checkMap[size_t(d)](R), band.lo, band.hi, S);
        if (b.closing) closeSize = std::max(region.paramA, 1);
    }
    if (b.value != RegionValue::Temperature) {
        cv::Mat G = res.alarmMap(R);
        m_alarmWritten.push_back(R);
        const BlobOutcome blobs =
            analyseBlobs(S, box, closeSize, settings.minSpot, G, R.tl(), nullptr, m_blobs);
        // The preview counts every blob, not only the rectangles a result keeps.
        res.regionValue[size_t(u)] =
            b.value == RegionValue::BlobCount ? blobs.contourCount : blobs.area;
    }
    res.previewValid = true;
}

}  // namespace mm
