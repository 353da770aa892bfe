/*
 * Implements the MindVision area-scan camera and its family over the mind layer. enumerate() both
 * lists the devices and caches their descriptions, and createCamera() indexes that cache, so a
 * camera can be created only for an index from the latest search. open() initialises the device,
 * chooses the media type and ISP output from the sensor type and colour mode, registers the
 * callbacks and sizes the buffers. Frames then pass through CameraImageProcess into m_conversion
 * and, in colour mode, into 4-byte pixels in m_third. The feature setters scale values into ranges
 * taken from the capability.
 */
#include "cameras/areascan/MindCamera.h"

#include <QDebug>

#include <cmath>

namespace mm {

using namespace mind;

namespace {
// Room passed with every device search.
constexpr int kRoom = 12;
}

QList<CameraInfo> MindFamily::enumerate() {
    QList<CameraInfo> list;
    // Sets the "IpCheck" system option before each listing.
    m_sdk->CameraSetSysOption("IpCheck", "repair");
    m_devices.clear();
    // A failed search leaves the cache empty, so createCamera() then returns null for every index.
    if (m_sdk->CameraEnumerateDevice(&m_devices, kRoom) != kSuccess) m_devices.clear();
    for (size_t i = 0; i < m_devices.size(); ++i) {
        CameraInfo info;
        info.index = int(i);
        info.iid = iid();
        info.setSerialNumber(QByteArray::fromStdString(m_devices[i].serialNumber).left(32));
        list.append(info);
    }
    return list;
}

// Counts with a separate search and leaves the cache untouched.
int MindFamily::deviceCount() {
    std::vector<DeviceDescription> devices;
    return m_sdk->CameraEnumerateDevice(&devices, kRoom) == kSuccess ? int(devices.size()) : 0;
}

CameraInterface* MindFamily::createCamera(const CameraInfo& info) {
    if (info.index < 0 || info.index >= int(m_devices.size())) return nullptr;
    return new MindCamera(m_sdk, info, m_devices[size_t(info.index)]);
}

MindCamera::MindCamera(Sdk* sdk, const CameraInfo& info, const DeviceDescription& description, QObject* parent)
    : CameraInterface(parent), m_sdk(sdk), m_description(description) {
    m_info = info;
}

MindCamera::~MindCamera() { close(); }

bool MindCamera::open() {
    close();
    // Parameter mode and team are both passed as -1. On failure the handle goes back to 0, so
    // close() skips it.
    if (m_sdk->CameraInit(m_description, -1, -1, &m_handle) != kSuccess) {
        m_handle = 0;
        return false;
    }
    m_sdk->CameraGetCapability(m_handle, &m_capability);
    m_colourSensor = !m_capability.mono;
    // Resolution is set to the sensor maximum, and frame() later drops frames of any other size.
    m_sdk->CameraSetImageResolution(m_handle, kResolutionCustom, m_capability.maxWidth, m_capability.maxHeight);
    // Mono sensor: mono ISP output. Colour sensor: colour media with RGB24 output in colour mode,
    // or mono media and output otherwise.
    if (!m_colourSensor) {
        m_sdk->CameraSetIspOutFormat(m_handle, kIspMono8);
        m_sdk->CameraSetMonochrome(m_handle, false);
    } else if (m_colorMode) {
        m_sdk->CameraSetMediaType(m_handle, kMediaColour);
        m_sdk->CameraSetIspOutFormat(m_handle, kIspRgb24);
    } else {
        m_sdk->CameraSetMediaType(m_handle, kMediaMono);
        m_sdk->CameraSetIspOutFormat(m_handle, kIspMono8);
    }
    m_sdk->CameraSetConnectionStatusCallback(m_handle, &MindCamera::onConnection, this);
    m_sdk->CameraSetCallbackFunction(m_handle, &MindCamera::onFrame, this);
    m_sdk->CameraCommonCall(m_handle, "set_online_detect_interval(500)");
    m_sdk->CameraSetAeState(m_handle, false);
    m_sdk->CameraCommonCall(m_handle, "set_awdr_enable(false)");
    // m_conversion holds 4 bytes per pixel at the maximum size, which is more than RGB24 output
    // needs at 3 bytes.
    const int w = m_capability.maxWidth, h = m_capability.maxHeight;
    allocateFrame(w, h, m_colorMode);
    m_conversion.assign(size_t(w) * size_t(h) * 4, 0);
    m_third.assign(m_frameBytes, 0);
    buildFeatures();
    m_connected = 1;
    return true;
}

void MindCamera::close() {
    // Only a positive handle, which is how the layer marks an open camera, is uninitialised.
    if (m_handle > 0) m_sdk->CameraUnInit(m_handle);
    if (m_handle != 0) m_sdk->CameraSetCallbackFunction(m_handle, nullptr, nullptr);
    m_handle = 0;
}

bool MindCamera::startGrab() {
    // Handles below 1 are not open, so grabbing is refused and reported as failure.
    if (m_handle < 1) return false;
    m_sdk->CameraPlay(m_handle);
    return true;
}

void MindCamera::stopGrab() { m_sdk->CameraStop(m_handle); }

bool MindCamera::reconnect() {
    std::vector<DeviceDescription> devices;
    // A failed search keeps the current flag. A device with the stored serial is adopted, reopened
    // and restarted, and the outcome becomes the flag.
    if (m_sdk->CameraEnumerateDevice(&devices, kRoom) != kSuccess) return m_connected.load() != 0;
    for (const DeviceDescription& d : devices) {
        if (d.serialNumber != m_info.serialNumber) continue;
        m_description = d;
        const bool ok = open() && startGrab();
        m_connected = ok ? 1 : 0;
        return ok;
    }
    return m_connected.load() != 0;
}

void MindCamera::onFrame(Handle, const uint8_t* raw, const FrameHead* head, void* context) {
    if (raw && head && context) static_cast<MindCamera*>(context)->frame(raw, head);
}

void MindCamera::frame(const uint8_t* raw, const FrameHead* head) {
    if (head->width != m_width || head->height != m_height) return;
    // The SDK writes the processed frame into m_conversion: one byte per pixel for mono output and
    // three for RGB24.
    if (m_sdk->CameraImageProcess(m_handle, raw, m_conversion.data(), head) != kSuccess) return;
    const size_t pixels = size_t(m_width) * size_t(m_height);
    // Mono mode delivers the processed bytes directly, one per pixel.
    if (!m_colorMode) {
        deliverFrame(m_conversion.data(), pixels);
        return;
    }
    uint8_t* out = m_third.data();
    if (m_colourSensor) {
        // b0 b1 b2 -> b2 b1 b0 0
        const uint8_t* in = m_conversion.data();
        for (size_t i = 0; i < pixels; ++i, in += 3, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 0;
        }
    } else {
        // A mono sensor in colour mode delivers grey; never read beyond what it processed.
        for (size_t i = 0; i < pixels; ++i, out += 4) out[0] = out[1] = out[2] = m_conversion[i], out[3] = 0;
    }
    deliverFrame(m_third.data(), pixels * 4);
}

void MindCamera::onConnection(Handle, unsigned status, void* context) {
    auto* self = static_cast<MindCamera*>(context);
    // Statuses other than 0 and 1 are ignored; the status itself becomes the connection flag.
    if (!self || status > 1) return;
    self->m_connected = uint8_t(status);
    if (status == 0) qWarning() << "camera" << self->m_info.serialText() << "disconnect";
}

void MindCamera::buildFeatures() {
    namespace F = CameraFeatures;
    m_features = FeatureTable();
    // Maps a value on 0..divisor onto a capability range in integer arithmetic, truncating the
    // step (max - min) / divisor first. For example, on 0..500 with divisor 250 the step is 2, so
    // 100 gives 200.
    const auto scaled = [](const Range& r, int divisor, int value) { return int(r.minimum + ((r.maximum - r.minimum) / divisor) * value); };
    // Exposure is given in milliseconds and sent in microseconds, with a default of 30 ms.
    m_features.addInteger(F::Exposure, F::kExposureMinMs, F::kExposureMaxMs, 30,
                          [this](const QVariant& v) { return m_sdk->CameraSetExposureTime(m_handle, v.toInt() * 1000.0) == kSuccess; });
    m_features.addInteger(F::Gain, 0, F::kGainMax, 0, [this](const QVariant& v) {
        int lo = 0, hi = 0;
        if (m_sdk->CameraGetAeAnalogGainRange(m_handle, &lo, &hi) != kSuccess) return false;
        // Gain is set in 64ths of the auto-exposure gain range and truncated; on 100..500, the
        // value 32 gives 300.
        return m_sdk->CameraSetAnalogGain(m_handle, int(std::trunc(lo + (hi - lo) * 0.015625 * v.toInt()))) == kSuccess;
    });
    m_features.addInteger(F::Sharpness, 0, F::kSharpnessMax, 0, [this, scaled](const QVariant& v) {
        return m_sdk->CameraSetSharpness(m_handle, scaled(m_capability.sharpness, 100, v.toInt())) == kSuccess;
    });
    m_features.addInteger(F::Contrast, 0, F::kContrastMax, 0, [this, scaled](const QVariant& v) {
        return m_sdk->CameraSetContrast(m_handle, scaled(m_capability.contrast, 200, v.toInt())) == kSuccess;
    });
    m_features.addInteger(F::Gamma, 0, F::kGammaMax, 0, [this, scaled](const QVariant& v) {
        return m_sdk->CameraSetGamma(m_handle, scaled(m_capability.gamma, 250, v.toInt())) == kSuccess;
    });
    m_features.addBoolean(F::WideDynamicRange, false, [this](const QVariant& v) {
        return m_sdk->CameraCommonCall(m_handle, v.toBool() ? "set_awdr_enable(true)" : "set_awdr_enable(false)") == kSuccess;
    });
    m_features.addCommand(F::WhiteBalanceOnce, [this](const QVariant&) { return m_sdk->CameraSetOnceWB(m_handle) == kSuccess; });
    m_features.addBoolean(F::MirrorHorizontal, false, [this](const QVariant& v) { return m_sdk->CameraSetMirror(m_handle, 0, v.toBool()) == kSuccess; });
    m_features.addBoolean(F::MirrorVertical, false, [this](const QVariant& v) { return m_sdk->CameraSetMirror(m_handle, 1, v.toBool()) == kSuccess; });
    m_features.addInteger(F::CaptureSpeed, 0, F::kCaptureSpeedMax, 0, [this](const QVariant& v) {
        // In colour mode the SDK's frame speed is one higher than the value given, so 0 sends 1.
        return m_sdk->CameraSetFrameSpeed(m_handle, m_colorMode ? v.toInt() + 1 : v.toInt()) == kSuccess;
    });
    m_features.addBoolean(F::ExternalTrigger, false, [this](const QVariant& v) {
        return m_sdk->CameraSetTriggerMode(m_handle, v.toBool() ? kTriggerHardware : kTriggerContinuous) == kSuccess;
    });
    m_features.addBoolean(F::AutoExposureRunning, false, [this](const QVariant& v) { return autoExposureRunning(v.toBool()); });
}

// Switching on sets auto exposure with target 120, an exposure range of 0..100000 and
// anti-flicker. Switching off reads back exposure and gain into the feature table, so the stored
// values follow what auto exposure chose.
bool MindCamera::autoExposureRunning(bool on) {
    namespace F = CameraFeatures;
    if (on) {
        m_sdk->CameraSetAeState(m_handle, true);
        m_sdk->CameraSetAeTarget(m_handle, 120);
        m_sdk->CameraSetAeExposureRange(m_handle, 0, 100000);
        m_sdk->CameraSetAntiFlick(m_handle, true);
        return true;
    }
    m_sdk->CameraSetAeState(m_handle, false);
    double us = 0;
    int gain = 0, lo = 0, hi = 0;
    if (m_sdk->CameraGetExposureTime(m_handle, &us) == kSuccess) m_features.store(F::Exposure, int(us / 1000));
    if (m_sdk->CameraGetAnalogGain(m_handle, &gain) == kSuccess && m_sdk->CameraGetAeAnalogGainRange(m_handle, &lo, &hi) == kSuccess &&
        hi > lo)
        m_features.store(F::Gain, int((gain - lo) / ((hi - lo) * 0.015625)));
    return true;
}

}  // namespace mm
