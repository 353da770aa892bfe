/*
 * Turns a camera's saved region lists, mask store and template library into the plain RegionInput
 * and TemplateSet forms. It then hands them to the matching Inspector step, so training, preparing
 * and inspecting a detection all read the regions the same way.
 */
#include "inspection/RegionInputs.h"

#include "inspection/IgnoreMaps.h"
#include "inspection/TemplateLibrary.h"
#include "params/DetectParams.h"

namespace mm {

void regionInputs(const DetectParams& params, const RegionMasks* masks, int d,
                  std::vector<RegionInput>& regions) {
    // Cleared first, so an out-of-range d leaves an empty list and no entry from an earlier call
    // survives.
    regions.clear();
    if (d < 0 || d >= kMaxDetections) return;
    const QList<ROIInterface*>& list = params.regions[d];
    // Shapes beyond kMaxRegions are dropped; the function code and the three params are read for
    // each kept index.
    const int count = std::min(int(list.size()), kMaxRegions);
    regions.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        RegionInput& r = regions[size_t(i)];
        r.functionCode = params.functionCode[d][i];
        r.paramA = params.paramA[d][i];
        r.paramB = params.paramB[d][i];
        r.paramC = params.paramC[d][i];
        const ROIInterface* shape = list[i];
        // A null shape keeps its code and params but gets an empty rectangle and an empty mask.
        if (!shape) {
            r.rect = cv::Rect();
            r.mask = cv::Mat();
            continue;
        }
        const QRect b = shape->bounds;
        r.rect = cv::Rect(b.left(), b.top(), b.width(), b.height());
        // Any non-empty stored mask is used, whatever its size; a null store or an empty slot
        // falls back to the shape's own mask. The cv::Mat assignment shares the pixel data and
        // does not copy it.
        const cv::Mat* stored = masks ? &masks->mask[d][i] : nullptr;
        if (stored && !stored->empty())
            r.mask = *stored;
        else
            r.mask = shape->mask();
    }
}

std::vector<RegionInput> regionInputs(const DetectParams& params, const RegionMasks* masks, int d) {
    std::vector<RegionInput> regions;
    regionInputs(params, masks, d, regions);
    return regions;
}

// Slots that are not valid keep an empty image and valid 0; total comes from the library, not from
// counting valid slots.
TemplateSet templateSetOf(const TemplateLibrary& library, int d) {
    TemplateSet set;
    const int count = library.templateCount();
    set.images.resize(size_t(count));
    set.valid.assign(size_t(count), 0);
    for (int k = 0; k < count; ++k) {
        set.valid[size_t(k)] = library.templateValid(d, k) ? 1 : 0;
        if (set.valid[size_t(k)]) set.images[size_t(k)] = library.templateImage(d, k);
    }
    set.total = library.templateTotal(d);
    return set;
}

void trainRegionModels(Inspector& inspector, int d, const DetectParams& params,
                       const RegionMasks* masks, const TemplateLibrary& library,
                       const IgnoreMaps& ignoreMaps, const InspectionSettings& settings) {
    inspector.trainRegionModels(d, regionInputs(params, masks, d), templateSetOf(library, d),
                                ignoreMaps.map(d), settings);
}

void prepareTarget(Inspector& inspector, int d, const DetectParams& params,
                   const RegionMasks* masks, const TemplateLibrary& library,
                   const InspectionSettings& settings) {
    // An out-of-range d returns before template 0 is fetched, and leaves the inspector untouched.
    if (d < 0 || d >= library.detectionCount()) return;
    inspector.prepareTarget(d, regionInputs(params, masks, d), library.templateImage(d, 0),
                            settings);
}

void prepareFeatureReference(Inspector& inspector, int d, const DetectParams& params,
                             const RegionMasks* masks, const TemplateLibrary& library,
                             const InspectionSettings& settings) {
    if (d < 0 || d >= library.detectionCount()) return;
    inspector.prepareFeatureReference(d, regionInputs(params, masks, d),
                                      library.templateImage(d, 0), settings);
}

bool inspectDetection(Inspector& inspector, int d, const cv::Mat& image, const DetectParams& params,
                      const RegionMasks* masks, const InspectionSettings& settings,
                      InspectionRecord* record) {
    // Kept between inspections: only headers of the stored masks, no pixel copies.
    thread_local std::vector<RegionInput> regions;
    regionInputs(params, masks, d, regions);
    return inspector.inspect(d, image, regions, settings, record);
}

}  // namespace mm
