#include "cameras/genicam/GenicamFamily.h"

#include "cameras/genicam/GenicamCamera.h"

#include <QDebug>
// Qt's signals keyword would clash with a member of the same name in the GLib headers.
#pragma push_macro("signals")
#undef signals
#include <arv.h>
#pragma pop_macro("signals")

namespace mm {

GenicamFamily::GenicamFamily(bool withLibraryFake) {
    // The library's fake device is a process-wide switch of the library.
    if (withLibraryFake) arv_enable_interface("Fake");
    else arv_disable_interface("Fake");
}

QList<CameraInfo> GenicamFamily::enumerate() {
    QList<CameraInfo> list;
    const std::lock_guard<std::mutex> lock(GenicamCamera::libraryMutex());
    arv_update_device_list();
    const unsigned n = arv_get_n_devices();
    for (unsigned i = 0; i < n; ++i) {
        CameraInfo info;
        info.index = int(i);
        info.iid = iid();
        const char* serial = arv_get_device_serial_nbr(i);
        const char* id = arv_get_device_id(i);
        // A device without a serial number is known by its library id instead.
        info.setSerialNumber(QByteArray(serial && *serial ? serial : (id ? id : "")));
        const char* protocol = arv_get_device_protocol(i);
        const char* address = arv_get_device_address(i);
        if (protocol && QByteArray(protocol) == "GigEVision" && address) info.setAddress(address);
        qInfo() << "GenICam camera found:" << (id ? id : "?") << "serial" << info.serialText()
                << (protocol ? protocol : "") << info.addressText();
        list.append(info);
    }
    return list;
}

int GenicamFamily::deviceCount() {
    const std::lock_guard<std::mutex> lock(GenicamCamera::libraryMutex());
    return int(arv_get_n_devices());
}

CameraInterface* GenicamFamily::createCamera(const CameraInfo& info) { return new GenicamCamera(info); }

}  // namespace mm
