#pragma once
// What each region function does in training, judging and the slider preview, as one table
// entry per function. A new function is one more entry; the inspection code reads only the table.

#include "params/DetectParams.h"

namespace mm {

// What the region is for.
enum class RegionRole {
    Judged,       // gives a value and a verdict
    IgnoreArea,   // cut out of the check map of its detection
    Target,       // the target of the positioning
    FeatureArea,  // where the features of the angle correction are taken
};

// Which templates-derived model training builds for the region.
enum class RegionModel { None, Defect, Similarity };

// Where the region's faulty pixels come from.
enum class RegionPixels {
    None,         // no pixels (similarity, reserved, temperature)
    DefectModel,  // outside the tolerance band of the defect model
    GrayBand,     // inside a gray band of the live image
};

// The gray band of the spot-type functions.
enum class GrayBandRule {
    PairOfA,       // between the two bytes of paramA, in either order
    DarkBelowB,    // 0 .. low byte of paramB
    BrightAboveB,  // low byte of paramB .. 255
};

// Size of the opening that removes specks from the faulty pixels.
enum class OpeningSize {
    MinSpot,     // the system's minSpot
    FilterSize,  // paramA while all algorithm parameters are shown, else the system's filterSize
    One,         // no opening
};

// What regionValue holds.
enum class RegionValue {
    BlobArea,         // summed contour areas of the blobs
    BlobCount,        // number of blobs
    SimilarityScore,  // best correlation with the templates, 0..100
    Temperature,      // from the thermal camera; no pixel analysis
};

// When the region is NG.
enum class RegionVerdict {
    AreaOutsideBC,        // value < paramB or value > paramC
    AboveC,               // value > paramC
    BelowB,               // value < paramB
    OutsideTemperatures,  // outside the low and high temperature alarms
    AlarmArea,            // above the alarm area in use (below it while templates show NG)
};

// The integers the result record carries for the region.
enum class RegionDetail {
    None,         // empty list
    Spot,         // code, value, paramB, paramC, min gray, max gray
    Temperature,  // code, value, low alarm, high alarm, emissivity
    Area,         // code, value, paramB, alarm area in use, paramA
};

struct RegionFunctionBehaviour {
    RegionRole role = RegionRole::Judged;
    RegionModel model = RegionModel::None;
    RegionPixels pixels = RegionPixels::None;
    GrayBandRule band = GrayBandRule::BrightAboveB;
    bool closing = false;  // closes with max(paramA, 1) before the opening
    OpeningSize opening = OpeningSize::MinSpot;
    RegionValue value = RegionValue::BlobArea;
    RegionVerdict verdict = RegionVerdict::AlarmArea;
    RegionDetail detail = RegionDetail::Area;
    bool previewed = false;  // the slider preview recomputes it

    bool judged() const { return role == RegionRole::Judged; }
};

// The entry of a function code; codes without a function of their own are judged as bright spots
// against the alarm area.
const RegionFunctionBehaviour& behaviourOf(int functionCode);

}  // namespace mm
