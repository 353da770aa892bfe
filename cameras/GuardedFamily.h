#pragma once
// Wraps one camera family the way GuardedCamera wraps a camera: a search or a creation that
// blocks or throws in the maker's SDK ends with nothing found or made, within its time limit.
// The cameras it makes come wrapped in a GuardedCamera.

#include "cameras/CameraFamily.h"
#include "cameras/GuardedCall.h"

namespace mm {

class GuardedFamily : public CameraFamily {
public:
    // Takes ownership of the family.
    explicit GuardedFamily(CameraFamily* family);

    QString iid() const override { return m_iid; }
    QList<CameraInfo> enumerate() override;
    int deviceCount() override;
    CameraInterface* createCamera(const CameraInfo& info) override;

private:
    CameraFamily* m_family;  // owned by m_call
    GuardedCall m_call;
    QString m_iid;
};

}  // namespace mm
