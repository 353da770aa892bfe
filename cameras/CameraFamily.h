#pragma once
// Discovery, apart from the cameras it finds: one family per driver (a maker's SDK, the simulated
// cameras, the replay folders) searches for its devices and makes an unopened camera for one of
// them. Families are registered in CameraFamilies.cpp.

#include "cameras/CameraInfo.h"

#include <QList>
#include <QString>

namespace mm {

class CameraInterface;

class CameraFamily {
public:
    virtual ~CameraFamily() = default;

    // The family's interface identifier, also the iid of every record it finds.
    virtual QString iid() const = 0;
    // Searches for the devices of this family, in the order the family knows them.
    virtual QList<CameraInfo> enumerate() = 0;
    // Number of devices of this family (no caller depends on it).
    virtual int deviceCount() = 0;
    // A new, unopened camera for the given record; the caller owns it. nullptr when it cannot be made.
    virtual CameraInterface* createCamera(const CameraInfo& info) = 0;
};

}  // namespace mm
