#pragma once
// The plain region and template forms the inspection works on, taken from a camera's saved
// parameters, its mask store and its template library. Only headers are made: masks and
// template buffers are shared, never copied.

#include "inspection/Inspector.h"

#include <vector>

namespace mm {

class DetectParams;
struct RegionMasks;
class TemplateLibrary;
class IgnoreMaps;

// Regions of detection d in list order. The mask is the store's mask of (d, i) when it has the
// region's size, otherwise the shape's own mask; regions is reused to avoid reallocation.
void regionInputs(const DetectParams& params, const RegionMasks* masks, int d,
                  std::vector<RegionInput>& regions);
std::vector<RegionInput> regionInputs(const DetectParams& params, const RegionMasks* masks, int d);

// The templateCount slots of detection d with their validity and templateTotal.
TemplateSet templateSetOf(const TemplateLibrary& library, int d);

// trainRegionModels (d) of a camera: its saved regions, mask store, templates and ignore map.
void trainRegionModels(Inspector& inspector, int d, const DetectParams& params,
                       const RegionMasks* masks, const TemplateLibrary& library,
                       const IgnoreMaps& ignoreMaps, const InspectionSettings& settings);

// prepareTarget (d) and prepareFeatureReference (d) of a camera: its saved regions and template 0.
void prepareTarget(Inspector& inspector, int d, const DetectParams& params,
                   const RegionMasks* masks, const TemplateLibrary& library,
                   const InspectionSettings& settings);
void prepareFeatureReference(Inspector& inspector, int d, const DetectParams& params,
                             const RegionMasks* masks, const TemplateLibrary& library,
                             const InspectionSettings& settings);

// inspect (d) of a camera on its saved regions; record as for Inspector::inspect.
bool inspectDetection(Inspector& inspector, int d, const cv::Mat& image, const DetectParams& params,
                      const RegionMasks* masks, const InspectionSettings& settings,
                      InspectionRecord* record = nullptr);

}  // namespace mm
