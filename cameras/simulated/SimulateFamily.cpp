/*
 * Offers two virtual camera records, indices 0 and 1 with sequence -1 and this family's iid, and
 * makes a SimulateCamera for any record it is given.
 */
#include "cameras/simulated/SimulateFamily.h"

#include "cameras/simulated/SimulateCamera.h"

namespace mm {

QList<CameraInfo> SimulateFamily::enumerate() {
    QList<CameraInfo> list;
    for (int i = 0; i < 2; ++i) {
        CameraInfo info;
        info.index = i;
        info.sequence = -1;
        info.iid = iid();
        list.append(info);
    }
    return list;
}

CameraInterface* SimulateFamily::createCamera(const CameraInfo& info) { return new SimulateCamera(info); }

}  // namespace mm
