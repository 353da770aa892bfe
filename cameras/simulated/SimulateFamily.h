#pragma once
// The two virtual cameras that stand in when no real camera can be used.

#include "cameras/CameraFamily.h"

namespace mm {

class SimulateFamily : public CameraFamily {
public:
    static constexpr const char* kIid = "simulatecamera_IID";

    QString iid() const override { return QString::fromLatin1(kIid); }
    // Two records: index 0 and 1, sequence -1, empty serial number, address and channel name.
    QList<CameraInfo> enumerate() override;
    int deviceCount() override { return 2; }
    CameraInterface* createCamera(const CameraInfo& info) override;
};

}  // namespace mm
