#pragma once
// GenICam cameras of any maker (GigE Vision, USB3 Vision) through the Aravis library, without a
// maker's SDK. The family finds them on every network adapter and USB bus; each camera is known
// by its serial number, so a camera moved to another port or address is still the same camera.

#include "cameras/CameraFamily.h"

namespace mm {

class GenicamFamily : public CameraFamily {
public:
    static constexpr const char* kIid = "genicamcamera_IID";

    // withLibraryFake: also search the fake device that ships inside the library (tests and
    // demonstrations only; a real machine must never find it).
    explicit GenicamFamily(bool withLibraryFake = false);

    QString iid() const override { return QString::fromLatin1(kIid); }
    // One record per device: index = position in the library's list, serialNumber = the device's
    // serial number, address = its network address (empty on USB).
    QList<CameraInfo> enumerate() override;
    int deviceCount() override;
    CameraInterface* createCamera(const CameraInfo& info) override;
};

}  // namespace mm
