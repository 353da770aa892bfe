#pragma once
// The operation-record sentences that tell what the operator changed in the regions of one camera
// when the area editor saves, and whether the change asks for new positioning models.

#include <QStringList>

namespace mm {

class DetectParams;

struct ParamChangeLog {
    // One sentence per region of camera (0-based) that was added, deleted or changed between the
    // saved and the working record, for every detection below detectionCount, in detection and
    // region order; each begins with "<camera>号相机<detection>检测" in the current language.
    // twoColourOrTurntable selects the names of the four sided detections.
    static QStringList sentences(int camera, const DetectParams& saved, const DetectParams& working,
                                 int detectionCount, bool twoColourOrTurntable);
    // True when, in that detection, a target positioning or angle correction region was added or
    // deleted, a region's function changed to or away from one of these two, or such a region
    // was changed in geometry or numbers: the positioning models must then be built again.
    static bool positioningChanged(const DetectParams& saved, const DetectParams& working,
                                   int detection);
};

}  // namespace mm
