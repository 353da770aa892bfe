/*
 * Compares the saved and the working region lists of each detection slot by slot. A slot only in
 * the working record is told as added with its function's numbers, one only in the saved record as
 * deleted, and one in both as changed when its shape moved, its function changed or one of its
 * numbers changed. Each number change becomes a translated clause, and empty clauses vanish from
 * the phrase. Whether the positioning models must be rebuilt is judged separately over the same
 * slots.
 */
#include "core/ParamChangeLog.h"

#include "params/DetectParams.h"
#include "params/Limits.h"
#include "regions/ROIInterface.h"
#include "text/TextTable.h"

#include <algorithm>
#include <cstdint>

namespace mm {

namespace {

// These two names are logged in Chinese in every language.
const char kDefectName[] = "缺陷检测";
const char kAngleName[] = "角度矫正";

// One region as the sentences see it.
struct Region {
    const ROIInterface* shape = nullptr;
    int function = 0;
    int a = 0, b = 0, c = 0;
};

// The usable count is the smaller of the stored count and the list's size, kept within
// 0..kMaxRegions, so regionAt never reads past either.
int regionsOf(const DetectParams& p, int d) {
    return std::clamp(std::min(p.regionCount[d], int(p.regions[d].size())), 0, kMaxRegions);
}

Region regionAt(const DetectParams& p, int d, int k) {
    return {p.regions[d].at(k), p.functionCode[d][k], p.paramA[d][k], p.paramB[d][k], p.paramC[d][k]};
}

// The two signed 16-bit halves of a temperature-alarm number.
int low16(int v) { return int(int16_t(uint16_t(uint32_t(v) & 0xffffu))); }
// Example for both: v = 0x0002FFFF gives low16 -1 (the low half read as signed) and high16 2.
int high16(int v) { return int(int16_t(uint16_t(uint32_t(v) >> 16))); }
// The gray range of a spot region: minimum in bits 0-7, maximum in bits 8-15 (as the spot
// detection reads them).
int minGray(int a) { return a & 0xff; }
// Example: a = 12820 (0x3214) gives minGray 20 and maxGray 50.
int maxGray(int a) { return (a >> 8) & 0xff; }

QString number(int v) { return QString::number(v); }

QString shapeName(const ROIInterface* shape) { return shape ? shape->displayName() : QString(); }

bool sameGeometry(const ROIInterface* was, const ROIInterface* now) {
    // Two missing shapes count as the same, one missing as moved.
    if (!was || !now) return was == now;
    return now->sameAs(*was);
}

bool positioning(int function) { return function == FunctionTarget || function == FunctionAngle; }

QString detectionName(int d, bool sided) {
    static const TextId standard[] = {TextId::Product, TextId::Mold};
    static const TextId sidedNames[] = {TextId::LeftProduct, TextId::LeftCavity, TextId::RightProduct,
                                        TextId::RightCavity};
    // Past the named slots the detection is given by its 1-based number, e.g. slot 5 without sides
    // reads 6.
    if (sided && d < 4) return tt(sidedNames[d]);
    if (!sided && d < 2) return tt(standard[d]);
    return number(d + 1);
}

// The function's name in the deleted sentence and after "功能从".
QString functionName(int function) {
    switch (function) {
    case FunctionDefect: return QString::fromUtf8(kDefectName);
    case FunctionSpot: return tt(TextId::SpotDetection);
    case FunctionIgnoreArea: return tt(TextId::IgnoreArea);
    case FunctionTarget: return tt(TextId::TargetPosition);
    case FunctionTemperature: return tt(TextId::TemperatureAlarm);
    case FunctionAngle: return QString::fromUtf8(kAngleName);
    // An unknown function code gives an empty name.
    default: return QString();
    }
}

// The function with its numbers, for the added sentence.
QString functionDescription(const Region& r) {
    switch (r.function) {
    case FunctionDefect:
        // The numbers go in as b, a, c; the target description below takes b, c, a.
        return tt(TextId::DefectDetectionDescription).arg(number(r.b), number(r.a), number(r.c));
    case FunctionSpot:
        return tt(TextId::SpotDetectionDescription)
            .arg(number(minGray(r.a)), number(maxGray(r.a)), number(r.b), number(r.c));
    case FunctionIgnoreArea: return tt(TextId::IgnoreArea);
    case FunctionTarget:
        return tt(TextId::TargetPositionDescription).arg(number(r.b), number(r.c), number(r.a));
    // The low halves of b, c and a come first, then their high halves, in the same order as the
    // clauses of changePhrase.
    case FunctionTemperature:
        // This description has no translation; the Chinese text stands in every language.
        return TextTable::text(TextId::TemperatureAlarmDescription, SimplifiedChinese)
            .arg(number(low16(r.b)), number(low16(r.c)), number(low16(r.a)), number(high16(r.b)),
                 number(high16(r.c)), number(high16(r.a)));
    case FunctionAngle: return QString::fromUtf8(kAngleName);
    default: return QString();
    }
}

// One "，…从%1改为%2" clause; empty when the number stayed.
struct Clauses {
    QString add(TextId id, int was, int now) {
        // An unchanged number yields an empty clause, which leaves its placeholder empty in the
        // phrase.
        if (was == now) return QString();
        // any records that at least one clause was non-empty, whichever order the arguments are
        // evaluated in.
        any = true;
        return tt(id).arg(was).arg(now);
    }
    bool any = false;
};

// The new function's phrase built from the clauses of the numbers that changed.
QString changePhrase(const Region& was, const Region& now, Clauses& c) {
    // The phrase follows now's function; when the function changed, was's numbers are read in the
    // same layout as now's.
    switch (now.function) {
    case FunctionDefect:
        return tt(TextId::DefectDetectionChanges)
            .arg(c.add(TextId::SensitivityChanged, was.b, now.b), c.add(TextId::AreaChanged, was.c, now.c),
                 c.add(TextId::MinSizeChanged, was.a, now.a));
    case FunctionSpot:
        return tt(TextId::SpotDetectionChanges)
            .arg(c.add(TextId::MinGrayChanged, minGray(was.a), minGray(now.a)),
                 c.add(TextId::MaxGrayChanged, maxGray(was.a), maxGray(now.a)),
                 c.add(TextId::MinAreaChanged, was.b, now.b), c.add(TextId::MaxAreaChanged, was.c, now.c));
    // Ignore areas and angle correction have no numbers, so their phrase never carries a clause.
    case FunctionIgnoreArea: return tt(TextId::IgnoreArea);
    case FunctionTarget:
        return tt(TextId::TargetPositionChanges)
            .arg(c.add(TextId::SearchSpeedChanged, was.b, now.b),
                 c.add(TextId::PositionAccuracyChanged, was.c, now.c),
                 c.add(TextId::LeastMatchChanged, was.a, now.a));
    case FunctionTemperature:
        return tt(TextId::TemperatureAlarmChanges)
            .arg(c.add(TextId::LowTempAlarmChanged, low16(was.b), low16(now.b)),
                 c.add(TextId::HighTempAlarmChanged, low16(was.c), low16(now.c)),
                 c.add(TextId::EmissivityChanged, low16(was.a), low16(now.a)),
                 c.add(TextId::TemperatureTypeChanged, high16(was.b), high16(now.b)),
                 c.add(TextId::ReflectionTemperatureChanged, high16(was.c), high16(now.c)),
                 c.add(TextId::TemperatureCompensationChanged, high16(was.a), high16(now.a)));
    case FunctionAngle: return QString::fromUtf8(kAngleName);
    default: return QString();
    }
}

// The sentence of a region present in both records; empty when nothing worth telling changed.
// A change of function alone is told as well: some functions have no clause to show it.
QString modifiedSentence(int k, const Region& was, const Region& now) {
    Clauses clauses;
    const QString phrase = changePhrase(was, now, clauses);
    const bool moved = !sameGeometry(was.shape, now.shape);
    const bool newFunction = was.function != now.function;
    // E.g. an ignore area left in place with the same function yields nothing, even if its unused
    // numbers differ.
    if (!moved && !newFunction && !clauses.any) return QString();
    // A changed function names the old one before the new phrase; otherwise a plain prefix is
    // used.
    const QString function = newFunction ? tt(TextId::FunctionChangedFrom) + functionName(was.function) +
                                               tt(TextId::ChangedTo)
                                         : tt(TextId::FunctionIs);
    return tt(TextId::ChangedArea)
        .arg(shapeName(now.shape), number(k + 1), function, phrase,
             moved ? tt(TextId::DetectionPositionModified) : QString());
}

}  // namespace

QStringList ParamChangeLog::sentences(int camera, const DetectParams& saved, const DetectParams& working,
                                      int detectionCount, bool twoColourOrTurntable) {
    QStringList out;
    // Detection counts outside 0..kMaxDetections are clamped, so a negative count gives no
    // sentences.
    const int detections = std::clamp(detectionCount, 0, kMaxDetections);
    for (int j = 0; j < detections; ++j) {
        const QString header = tt(TextId::CameraDetectionHeader)
                                   .arg(number(camera + 1), detectionName(j, twoColourOrTurntable));
        const int before = regionsOf(saved, j);
        const int after = regionsOf(working, j);
        // Slots run to the larger count: with 3 saved and 5 working regions, slots 4 and 5 are
        // added and slots 1 to 3 compared.
        for (int k = 0; k < std::max(before, after); ++k) {
            QString sentence;
            if (k >= before) {
                const Region now = regionAt(working, j, k);
                sentence = tt(TextId::AddedArea)
                               .arg(shapeName(now.shape), number(k + 1), functionDescription(now));
            } else if (k >= after) {
                const Region was = regionAt(saved, j, k);
                sentence = tt(TextId::DeletedArea)
                               .arg(shapeName(was.shape), number(k + 1), functionName(was.function));
            } else {
                sentence = modifiedSentence(k, regionAt(saved, j, k), regionAt(working, j, k));
            }
            // A compared region with nothing to tell gives an empty sentence and no line.
            if (!sentence.isEmpty()) out << header + sentence;
        }
    }
    return out;
}

bool ParamChangeLog::positioningChanged(const DetectParams& saved, const DetectParams& working,
                                        int detection) {
    // A detection outside the table changes nothing.
    if (detection < 0 || detection >= kMaxDetections) return false;
    const int before = regionsOf(saved, detection);
    const int after = regionsOf(working, detection);
    for (int k = 0; k < std::max(before, after); ++k) {
        if (k >= before) {
            // An added region counts only when its function is target or angle.
            if (positioning(working.functionCode[detection][k])) return true;
            continue;
        }
        if (k >= after) {
            if (positioning(saved.functionCode[detection][k])) return true;
            continue;
        }
        const Region was = regionAt(saved, detection, k);
        const Region now = regionAt(working, detection, k);
        // Regions that are positioning neither before nor after cannot affect the models.
        if (!positioning(was.function) && !positioning(now.function)) continue;
        // A switch to or from a positioning function (or between the two) needs new models.
        if (was.function != now.function) return true;
        // The target model and the feature reference are both cut from the region's area.
        if (!sameGeometry(was.shape, now.shape) || was.a != now.a || was.b != now.b || was.c != now.c)
            return true;
    }
    return false;
}

}  // namespace mm
