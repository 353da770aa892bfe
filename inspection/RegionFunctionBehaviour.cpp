/*
 * Builds the table of region behaviours once, lazily, from small factory functions. Each factory
 * starts from the struct's defaults and sets only what differs. behaviourOf maps a function code
 * to its table entry, and codes outside the table get one shared fallback entry.
 */
#include "inspection/RegionFunctionBehaviour.h"

#include <array>

namespace mm {

namespace {

using B = RegionFunctionBehaviour;

B notJudged(RegionRole role) {
    B b;
    b.role = role;
    b.detail = RegionDetail::None;
    return b;
}

// Gray-band functions keep the default opening MinSpot and value BlobArea, so their value is the
// summed blob area unless a factory such as whiteCount changes it.
B spotType(GrayBandRule band, RegionVerdict verdict, RegionDetail detail) {
    B b;
    b.pixels = RegionPixels::GrayBand;
    b.band = band;
    b.verdict = verdict;
    b.detail = detail;
    b.previewed = true;
    return b;
}

B defect() {
    B b;
    b.model = RegionModel::Defect;
    b.pixels = RegionPixels::DefectModel;
    b.opening = OpeningSize::FilterSize;
    return b;
}

// Takes no pixels and sets opening One; the value is the template score, NG when it falls below
// paramB, with an empty detail list.
B similarity() {
    B b;
    b.model = RegionModel::Similarity;
    b.opening = OpeningSize::One;
    b.value = RegionValue::SimilarityScore;
    b.verdict = RegionVerdict::BelowB;
    b.detail = RegionDetail::None;
    return b;
}

B whiteCount() {
    B b = spotType(GrayBandRule::BrightAboveB, RegionVerdict::AboveC, RegionDetail::None);
    b.closing = true;
    b.value = RegionValue::BlobCount;
    return b;
}

// Only previewed differs from the defaults: judged, no pixels, value BlobArea, verdict AlarmArea,
// detail Area.
B reserved() {
    B b;
    b.previewed = true;
    return b;
}

B temperature() {
    B b;
    b.value = RegionValue::Temperature;
    b.verdict = RegionVerdict::OutsideTemperatures;
    b.detail = RegionDetail::Temperature;
    b.previewed = true;
    return b;
}

// Codes 0 through FunctionAngle index the table; any other code goes to the fallback in
// behaviourOf.
constexpr int kFunctionCount = FunctionAngle + 1;

const std::array<B, kFunctionCount>& table() {
    // The lambda runs only on the first call, and C++ makes that static initialization
    // thread-safe.
    static const std::array<B, kFunctionCount> t = [] {
        std::array<B, kFunctionCount> e;
        e[FunctionDefect] = defect();
        e[FunctionSpot] =
            spotType(GrayBandRule::PairOfA, RegionVerdict::AreaOutsideBC, RegionDetail::Spot);
        e[FunctionIgnoreArea] = notJudged(RegionRole::IgnoreArea);
        e[FunctionTarget] = notJudged(RegionRole::Target);
        e[FunctionBlackArea] =
            spotType(GrayBandRule::DarkBelowB, RegionVerdict::AboveC, RegionDetail::None);
        e[FunctionWhiteArea] =
            spotType(GrayBandRule::BrightAboveB, RegionVerdict::AboveC, RegionDetail::None);
        e[FunctionSimilarity] = similarity();
        e[FunctionWhiteCount] = whiteCount();
        e[FunctionReserved] = reserved();
        e[FunctionTemperature] = temperature();
        e[FunctionAngle] = notJudged(RegionRole::FeatureArea);
        return e;
    }();
    return t;
}

}  // namespace

const RegionFunctionBehaviour& behaviourOf(int functionCode) {
    static const B other =
        spotType(GrayBandRule::BrightAboveB, RegionVerdict::AlarmArea, RegionDetail::Area);
    // For example, code -1 or FunctionAngle + 1 returns the fallback: bright pixels from paramB
    // up, judged against the alarm area.
    if (functionCode < 0 || functionCode >= kFunctionCount) return other;
    return table()[size_t(functionCode)];
}

}  // namespace mm
