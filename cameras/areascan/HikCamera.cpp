/*
 * Implements the Hikrobot area-scan camera and its family over the mvcc layer. Enumeration keeps
 * only the devices whose manufacturer name matches. A camera is tied to a device by serial number,
 * either at construction or to the first device that opens. open() must run before startGrab(): it
 * opens the handle, registers the image and exception callbacks, loads user set 0, picks the pixel
 * format from the sensor type and colour mode, and sizes the buffers. Frames then arrive in
 * image() on the library's thread, and the feature setters map 0-based scales into the device's
 * ranges.
 */
#include "cameras/areascan/HikCamera.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace mm {

using namespace mvcc;

namespace {
// Fraction of the device's maximum frame rate for each capture speed from 0 to 5. For example,
// speed 2 asks for half the maximum rate.
constexpr double kSpeedFactor[] = {1.0, 0.66, 0.5, 0.33, 0.25, 0.125};

// Plain substring match, so case matters and any manufacturer name containing either text passes.
bool isHikrobot(const DeviceInfo& d) {
    return d.manufacturerName.find("Hik") != std::string::npos || d.manufacturerName.find("GEV") != std::string::npos;
}
}  // namespace

std::vector<DeviceInfo> HikCamera::keptDevices(Sdk* sdk) {
    std::vector<DeviceInfo> all, kept;
    // Searches GigE and USB together; a failed search returns an empty list rather than partial
    // results.
    if (sdk->MV_CC_EnumDevices(kGigeDevice | kUsbDevice, &all) != kOk) return kept;
    for (const DeviceInfo& d : all)
        if (isHikrobot(d)) kept.push_back(d);
    return kept;
}

QList<CameraInfo> HikFamily::enumerate() {
    QList<CameraInfo> list;
    const std::vector<DeviceInfo> kept = HikCamera::keptDevices(m_sdk);
    for (size_t i = 0; i < kept.size(); ++i) {
        CameraInfo info;
        info.index = int(i);
        info.iid = iid();
        // The serial is cut to its first 16 bytes, the same length that open() stores for a device
        // it adopts.
        info.setSerialNumber(QByteArray::fromStdString(kept[i].serialNumber).left(16));
        list.append(info);
    }
    return list;
}

HikCamera::HikCamera(Sdk* sdk, const CameraInfo& info, QObject* parent) : CameraInterface(parent), m_sdk(sdk) {
    m_info = info;
    // With a serial number that can name a device, that device; otherwise open takes the first
    // Hikrobot device that opens.
    if (qstrlen(m_info.serialNumber) >= 9) {
        // Runs a fresh search. If no kept device has exactly this serial, m_haveDevice stays false
        // and open() falls back to trying each device.
        for (const DeviceInfo& d : keptDevices(m_sdk)) {
            if (d.serialNumber == m_info.serialNumber) {
                m_device = d;
                m_haveDevice = true;
                break;
            }
        }
    }
}

HikCamera::~HikCamera() { close(); }

// Creates the handle, then opens it with exclusive access. On either failure the handle goes back
// to null, after being destroyed if the open step failed, so close() has nothing to release.
bool HikCamera::openDevice(const DeviceInfo& device) {
    if (m_sdk->MV_CC_CreateHandle(&m_handle, device) != kOk) {
        m_handle = nullptr;
        return false;
    }
    const int code = m_sdk->MV_CC_OpenDevice(m_handle, kAccessExclusive, 0);
    if (code != kOk) {
        // The failing code is printed as eight hex digits; for example, -1 cast to unsigned prints
        // ffffffff.
        qWarning().noquote() << QStringLiteral("camera open error : %1").arg(unsigned(code), 8, 16, QLatin1Char('0'));
        m_sdk->MV_CC_DestroyHandle(m_handle);
        m_handle = nullptr;
        return false;
    }
    return true;
}

bool HikCamera::open() {
    // Releases any earlier handle first, so open() also serves to reopen.
    close();
    if (m_haveDevice) {
        if (!openDevice(m_device)) return false;
    } else {
        bool opened = false;
        // Takes the first kept device that opens and adopts its serial, so later open() and
        // reconnect() calls look for that same device.
        for (const DeviceInfo& d : keptDevices(m_sdk)) {
            if (!openDevice(d)) continue;
            m_device = d;
            m_haveDevice = true;
            m_info.setSerialNumber(QByteArray::fromStdString(d.serialNumber).left(16));
            opened = true;
            break;
        }
        if (!opened) return false;
    }
    m_sdk->MV_CC_RegisterImageCallBack(m_handle, &HikCamera::onImage, this);
    m_sdk->MV_CC_RegisterExceptionCallBack(m_handle, &HikCamera::onException, this);
    std::string model;
    m_sdk->MV_CC_GetStringValue(m_handle, "DeviceModelName", &model);
    // A model name ending in 'M' marks a mono sensor; an empty or unread name counts as colour.
    m_colourSensor = model.empty() || model.back() != 'M';
    // These defaults stay if the width or height read fails, because the get calls' results are
    // not checked.
    int64_t width = kDefaultWidth, height = kDefaultHeight;
    m_sdk->MV_CC_GetIntValue(m_handle, "Width", &width);
    m_sdk->MV_CC_GetIntValue(m_handle, "Height", &height);
    EnumValue formats;
    if (m_sdk->MV_CC_GetPixelFormat(m_handle, &formats) == kOk) {
        for (unsigned f : formats.supported) {
            // Records the first supported format that falls between the two Bayer constants.
            if (f >= unsigned(kPixelBayerGR8) && f <= unsigned(kPixelBayerBG8)) {
                m_bayerFormat = f;
                break;
            }
        }
    }
    // Loads user set 0, then turns sharpness and gamma on and sets the heartbeat timeout to 1000.
    m_sdk->MV_CC_SetEnumValue(m_handle, "UserSetSelector", 0);
    m_sdk->MV_CC_SetCommandValue(m_handle, "UserSetLoad");
    m_sdk->MV_CC_SetBoolValue(m_handle, "SharpnessEnable", true);
    m_sdk->MV_CC_SetBoolValue(m_handle, "GammaEnable", true);
    m_sdk->MV_CC_SetIntValue(m_handle, "GevHeartbeatTimeout", 1000);
    // The sensor's own format for the colour mode: Bayer to convert, or mono as it comes.
    m_sdk->MV_CC_SetEnumValue(m_handle, "PixelFormat",
                              unsigned(m_colourSensor && m_colorMode ? kPixelBayerRG8 : kPixelMono8));
    // m_conversion has room for 4 bytes per pixel although the library fills only 3. m_third is as
    // long as the frame that allocateFrame sets up for the colour mode.
    allocateFrame(int(width), int(height), m_colorMode);
    m_conversion.assign(size_t(width) * size_t(height) * 4, 0);
    m_third.assign(m_frameBytes, 0);
    buildFeatures();
    m_connected = 1;
    return true;
}

void HikCamera::close() {
    // Only a live handle is closed and destroyed, so calling close() twice or before open() does
    // nothing.
    if (!m_handle) return;
    m_sdk->MV_CC_CloseDevice(m_handle);
    m_sdk->MV_CC_DestroyHandle(m_handle);
    m_handle = nullptr;
}

bool HikCamera::startGrab() { return m_handle && m_sdk->MV_CC_StartGrabbing(m_handle) == kOk; }

void HikCamera::stopGrab() {
    if (m_handle) m_sdk->MV_CC_StopGrabbing(m_handle);
}

// Looks for a kept device whose serial equals the stored one. If found, it reopens, restarts
// grabbing and records the outcome; otherwise it returns the connection flag, which onException
// may have cleared.
bool HikCamera::reconnect() {
    for (const DeviceInfo& d : keptDevices(m_sdk)) {
        if (d.serialNumber != m_info.serialNumber) continue;
        m_device = d;
        m_haveDevice = true;
        const bool ok = open() && startGrab();
        m_connected = ok ? 1 : 0;
        return ok;
    }
    return m_connected.load() != 0;
}

void HikCamera::onImage(const uint8_t* data, const FrameOutInfo* info, void* user) {
    if (!data || !info || !user) return;
    static_cast<HikCamera*>(user)->image(data, info);
}

void HikCamera::image(const uint8_t* data, const FrameOutInfo* info) {
    // length is the frame length capped at one byte per pixel. Frames whose size differs from the
    // allocated size are dropped.
    const size_t pixels = size_t(m_width) * size_t(m_height);
    const size_t length = std::min(size_t(info->frameLength), pixels);
    if (length == 0 || info->width != m_width || info->height != m_height) return;
    // Colour path: the library converts the sensor frame to packed RGB. A conversion that fails or
    // yields fewer than 3 bytes per pixel drops the frame.
    if (m_colorMode && m_colourSensor && info->pixelType != kPixelMono8) {
        ConvertParam p;
        p.width = m_width;
        p.height = m_height;
        p.srcPixelType = info->pixelType;
        p.src = data;
        p.srcLength = info->frameLength;
        p.dstPixelType = kPixelRgb8Packed;
        p.dst = m_conversion.data();
        p.dstBufferSize = unsigned(m_conversion.size());
        if (m_sdk->MV_CC_ConvertPixelType(m_handle, &p) != kOk || p.dstLength < pixels * 3) return;
        // b0 b1 b2 -> b2 b1 b0 0
        const uint8_t* in = m_conversion.data();
        uint8_t* out = m_third.data();
        for (size_t i = 0; i < pixels; ++i, in += 3, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 0;
        }
        // Delivers 4 bytes per pixel; a 640x480 frame gives 1228800 bytes.
        deliverFrame(m_third.data(), pixels * 4);
        return;
    }
    if (m_colorMode) {
        // A mono frame in colour mode: each grey byte becomes a grey pixel, never more than the
        // frame holds.
        uint8_t* out = m_third.data();
        for (size_t i = 0; i < length; ++i, out += 4) out[0] = out[1] = out[2] = data[i], out[3] = 0;
        deliverFrame(m_third.data(), pixels * 4);
        return;
    }
    // Mono mode delivers the library's buffer directly at one byte per pixel, and only when it
    // holds a whole frame.
    if (length < pixels) return;
    deliverFrame(data, pixels);
}

void HikCamera::onException(unsigned messageType, void* user) {
    auto* self = static_cast<HikCamera*>(user);
    // Only the device-disconnect exception clears the flag; the reconnect itself happens later
    // through reconnect().
    if (!self || messageType != kExceptionDeviceDisconnect) return;
    self->m_connected = 0;
    qWarning().noquote() << QStringLiteral("camera %1 disconnect").arg(self->m_info.serialText());
}

bool HikCamera::setFloat(const char* name, float value) {
    return m_handle && m_sdk->MV_CC_SetFloatValue(m_handle, name, value) == kOk;
}

// Maps a value on 0..scaleMax linearly onto the device's float range. For example, with a range of
// 0..4 and scaleMax 250, the value 125 gives 2.0.
bool HikCamera::setScaledFloat(const char* name, int value, int scaleMax) {
    FloatValue range;
    if (!m_handle || m_sdk->MV_CC_GetFloatValue(m_handle, name, &range) != kOk) return false;
    return setFloat(name, (range.maximum - range.minimum) / float(scaleMax) * float(value) + range.minimum);
}

void HikCamera::buildFeatures() {
    namespace F = CameraFeatures;
    m_features = FeatureTable();
    // Exposure is given in milliseconds and sent in microseconds, so 10 ms becomes 10000.
    m_features.addInteger(F::Exposure, F::kExposureMinMs, F::kExposureMaxMs, 10,
                          [this](const QVariant& v) { return setFloat("ExposureTime", float(v.toInt() * 1000)); });
    // Reads the gain range, turns auto gain off, then sets the value in 64ths of the range; on
    // 0..20 dB, the value 32 gives 10 dB.
    m_features.addInteger(F::Gain, 0, F::kGainMax, 0, [this](const QVariant& v) {
        FloatValue range;
        if (m_sdk->MV_CC_GetFloatValue(m_handle, "Gain", &range) != kOk) return false;
        m_sdk->MV_CC_SetEnumValue(m_handle, "GainAuto", 0);
        return setFloat("Gain", range.minimum + (range.maximum - range.minimum) * float(v.toInt()) / 64.0f);
    });
    m_features.addInteger(F::Sharpness, 0, F::kSharpnessMax, 0, [this](const QVariant& v) {
        // The range is read as floats: (max - min) / 100 x s + min, stored as an integer.
        int64_t lo = 0, hi = 100;
        FloatValue range;
        if (m_sdk->MV_CC_GetFloatValue(m_handle, "Sharpness", &range) == kOk) {
            lo = int64_t(range.minimum);
            hi = int64_t(range.maximum);
        }
        // If the range read fails, 0..100 is used. On 0..200, s = 50 stores 100.
        const double value = double(hi - lo) / 100.0 * v.toInt() + double(lo);
        return m_sdk->MV_CC_SetIntValue(m_handle, "Sharpness", int64_t(value)) == kOk;
    });
    m_features.addInteger(F::Contrast, 0, F::kContrastMax, 0);  // the device has none: nothing happens
    m_features.addInteger(F::Gamma, 0, F::kGammaMax, 0, [this](const QVariant& v) { return setScaledFloat("Gamma", v.toInt(), 250); });
    // Reads the frame-rate maximum and asks for the table's fraction of it. For example, speed 3
    // with a 60 fps maximum asks for 19.8 fps, and values outside 0..5 are clamped.
    m_features.addInteger(F::CaptureSpeed, 0, F::kCaptureSpeedMax, 0, [this](const QVariant& v) {
        FloatValue rate;
        if (m_sdk->MV_CC_GetFloatValue(m_handle, "AcquisitionFrameRate", &rate) != kOk) return false;
        return setFloat("AcquisitionFrameRate", float(kSpeedFactor[std::clamp(v.toInt(), 0, 5)] * rate.maximum));
    });
    // Switching on sets TriggerMode 1, then TriggerSource 0, and succeeds only if both do;
    // switching off sets only TriggerMode 0.
    m_features.addBoolean(F::ExternalTrigger, false, [this](const QVariant& v) {
        if (!v.toBool()) return m_sdk->MV_CC_SetEnumValue(m_handle, "TriggerMode", 0) == kOk;
        return m_sdk->MV_CC_SetEnumValue(m_handle, "TriggerMode", 1) == kOk &&
               m_sdk->MV_CC_SetEnumValue(m_handle, "TriggerSource", 0) == kOk;
    });
    m_features.addCommand(F::LoadDefaults, [this](const QVariant& v) { return loadDeviceDefaults(v.toMap()); });
}

// Stops grabbing while user set 0 and the pixel format are reloaded, then restarts. It then
// refreshes the stored features from the device by inverting each setter's scaling.
bool HikCamera::loadDeviceDefaults(const QVariantMap& reapply) {
    namespace F = CameraFeatures;
    stopGrab();
    m_sdk->MV_CC_SetEnumValue(m_handle, "UserSetSelector", 0);
    m_sdk->MV_CC_SetCommandValue(m_handle, "UserSetLoad");
    m_sdk->MV_CC_SetEnumValue(m_handle, "PixelFormat",
                              unsigned(m_colourSensor && m_colorMode ? kPixelBayerRG8 : kPixelMono8));
    startGrab();
    Q_UNUSED(reapply);
    FloatValue v;
    if (m_sdk->MV_CC_GetFloatValue(m_handle, "ExposureTime", &v) == kOk) m_features.store(F::Exposure, int(v.current / 1000));
    if (m_sdk->MV_CC_GetFloatValue(m_handle, "Gain", &v) == kOk && v.maximum > v.minimum)
        m_features.store(F::Gain, int((v.current - v.minimum) / ((v.maximum - v.minimum) * 0.015625f)));
    int64_t sharpness = 0;
    if (m_sdk->MV_CC_GetIntValue(m_handle, "Sharpness", &sharpness) == kOk) m_features.store(F::Sharpness, int(sharpness));
    if (m_sdk->MV_CC_GetFloatValue(m_handle, "Gamma", &v) == kOk && v.maximum > v.minimum)
        m_features.store(F::Gamma, int((v.current - v.minimum) / ((v.maximum - v.minimum) / 250.0f)));
    return true;
}

}  // namespace mm
