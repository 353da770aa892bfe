#include "cameras/CameraFamilies.h"

#include "cameras/replay/ReplayFamily.h"
#ifdef MM_HAVE_ARAVIS
#include "cameras/genicam/GenicamFamily.h"
#endif
#include "cameras/simulated/SimulateFamily.h"
#include "cameras/thermal/SimulatedThermalCamera.h"

#include <algorithm>

namespace mm {

namespace {

template <class Family>
CameraFamily* make() {
    return new Family;
}

}  // namespace

const std::vector<CameraFamilyEntry>& cameraFamilies() {
    static const std::vector<CameraFamilyEntry> table = [] {
        // The identifiers and bits are stored in settings and known to the service tools; the
        // makers' families keep theirs while their drivers are not part of the program.
        std::vector<CameraFamilyEntry> t = {
            {10, "hikircamera_IID", 0x10, nullptr},
            {20, "fotriccamera_IID", 0x100, nullptr},
            {30, "hikcamera_IID", 0x8, nullptr},
            {40, "mindcamera_IID", 0x4, nullptr},
            {50, "do3thinkcamera_IID", 0x200, nullptr},
#ifdef MM_HAVE_ARAVIS
            {55, GenicamFamily::kIid, kGenicamBit, make<GenicamFamily>},
#else
            {55, "genicamcamera_IID", kGenicamBit, nullptr},
#endif
            {60, ReplayFamily::kIid, 0x400, make<ReplayFamily>},
            {90, SimulateFamily::kIid, 0, make<SimulateFamily>},  // the stand-in when no camera can be used
            {95, SimulatedThermalCamera::kIid, 0, make<SimulatedThermalFamily>},  // tests and demonstrations
        };
        std::stable_sort(t.begin(), t.end(), [](const CameraFamilyEntry& a, const CameraFamilyEntry& b) {
            return a.searchPosition < b.searchPosition;
        });
        return t;
    }();
    return table;
}

}  // namespace mm
