#pragma once
// One record per camera found: produced by a family's enumerate, consumed by createCamera, and
// kept by every camera object.

#include <QString>
#include <cstdint>

namespace mm {

struct CameraInfo {
    int32_t index = -1;     // position in the driver's own device list
    int32_t sequence = -1;  // running number over all adapters of a multi-adapter driver
    QString iid;            // the driver family's interface identifier
    char serialNumber[64] = {};
    char address[129] = {};
    QString channelName;    // "IRCamera" or "RGBCamera" on a bi-spectrum device

    // Copies text into the fixed fields, cut so that the terminating NUL always fits.
    void setSerialNumber(const QByteArray& text);
    void setAddress(const QByteArray& text);
    QString serialText() const { return QString::fromLatin1(serialNumber); }
    QString addressText() const { return QString::fromLatin1(address); }
};

}  // namespace mm
