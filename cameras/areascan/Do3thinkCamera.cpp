/*
 * Connects the dvp SDK to the camera interface. Do3thinkFamily::enumerate refreshes the SDK's
 * device list and appends every device it can read to m_devices. Each device's position there
 * becomes CameraInfo::index for createCamera. A Do3thinkCamera opens its device by friendly name,
 * configures it and registers the disconnect and frame callbacks with itself as context. Frames
 * then arrive in frame(), which decimates, converts and delivers them. Settings go through the
 * feature table from buildFeatures, whose setters call the SDK with m_handle. loadDeviceDefaults
 * resets the device and stores the values it reads back.
 */
#include "cameras/areascan/Do3thinkCamera.h"

#include <QDebug>

namespace mm {

using namespace dvp;

QList<CameraInfo> Do3thinkFamily::enumerate() {
    QList<CameraInfo> list;
    unsigned count = 0;
    if (m_sdk->dvpRefresh(&count) != kOk) {
        qWarning() << "Do3thinkCamera find camera fail";
        return list;
    }
    // At most 16 devices are read. One that fails is skipped, and index is the device's position
    // in m_devices, which createCamera looks up.
    for (unsigned i = 0; i < std::min(count, 16u); ++i) {
        dvp::DeviceInfo device;
        if (m_sdk->dvpEnum(i, &device) != kOk) {
            qWarning() << "Do3thinkCamera Enumerate fail!";
            continue;
        }
        m_devices.push_back(device);
        CameraInfo info;
        info.index = int(m_devices.size()) - 1;
        info.iid = iid();
        // The serial number is cut to 63 bytes.
        info.setSerialNumber(QByteArray::fromStdString(device.serialNumber).left(63));
        list.append(info);
    }
    return list;
}

int Do3thinkFamily::deviceCount() {
    unsigned count = 0;
    // 0 when the refresh fails.
    return m_sdk->dvpRefresh(&count) == kOk ? int(count) : 0;
}

CameraInterface* Do3thinkFamily::createCamera(const CameraInfo& info) {
    // An index outside m_devices makes nothing.
    if (info.index < 0 || info.index >= int(m_devices.size())) return nullptr;
    return new Do3thinkCamera(m_sdk, info, m_devices[size_t(info.index)]);
}

Do3thinkCamera::Do3thinkCamera(Sdk* sdk, const CameraInfo& info, const dvp::DeviceInfo& device, QObject* parent)
    : CameraInterface(parent), m_sdk(sdk), m_device(device) {
    m_info = info;
}

Do3thinkCamera::~Do3thinkCamera() { close(); }

void Do3thinkCamera::setTargetFormat() {
    m_sdk->dvpSetTargetFormat(m_handle, m_colorMode ? kFormatColour24 : kFormatMono8);
}

bool Do3thinkCamera::open() {
    // Any handle already held is closed first, so reconnect can call open repeatedly.
    close();
    if (m_sdk->dvpOpenByName(m_device.friendlyName, kOpenNormal, &m_handle) != kOk) {
        m_handle = 0;
        return false;
    }
    SensorInfo sensor;
    // m_colourSensor keeps its previous value when the sensor info cannot be read.
    if (m_sdk->dvpGetSensorInfo(m_handle, &sensor) == kOk) m_colourSensor = sensor.colour;
    m_sdk->dvpSetGammaState(m_handle, true);
    m_sdk->dvpSetContrastState(m_handle, true);
    m_sdk->dvpSetSharpnessState(m_handle, true);
    setTargetFormat();
    m_sdk->dvpSetConfigString(m_handle, "HdrEnable", "false");
    m_sdk->dvpSetAeOperation(m_handle, 0);
    // The defaults stand if dvpGetRoi fails; the region is kept in m_roi for loadDeviceDefaults.
    Roi roi{0, 0, kDefaultWidth, kDefaultHeight};
    m_sdk->dvpGetRoi(m_handle, &roi);
    m_roi = roi;
    m_sdk->dvpSetLinkTimeout(m_handle, 500);
    // Both callbacks receive this as context and cast it back to the camera.
    m_sdk->dvpRegisterEventCallback(m_handle, &Do3thinkCamera::onEvent, kEventDisconnected, this);
    m_sdk->dvpRegisterStreamCallback(m_handle, &Do3thinkCamera::onStream, kStreamFrameArrived, this);
    m_connected = 1;
    allocateFrame(roi.width, roi.height, m_colorMode);
    // Four bytes per pixel, the size of frame()'s converted output; for example, 1280 × 1024 gives
    // 5,242,880 bytes.
    m_conversion.assign(size_t(roi.width) * size_t(roi.height) * 4, 0);
    buildFeatures();
    return true;
}

void Do3thinkCamera::close() {
    if (m_handle) m_sdk->dvpClose(m_handle);
    m_handle = 0;
}

bool Do3thinkCamera::startGrab() {
    StreamState state = StreamState::Stopped;
    // dvpStart is called only on a valid handle with a stopped stream; the result is true in every
    // case.
    if (m_sdk->dvpIsValid(m_handle) && m_sdk->dvpGetStreamState(m_handle, &state) == kOk && state == StreamState::Stopped)
        m_sdk->dvpStart(m_handle);
    return true;
}

void Do3thinkCamera::stopGrab() {
    StreamState state = StreamState::Stopped;
    if (m_sdk->dvpIsValid(m_handle) && m_sdk->dvpGetStreamState(m_handle, &state) == kOk && state == StreamState::Started)
        m_sdk->dvpStop(m_handle);
}

bool Do3thinkCamera::reconnect() {
    // A fresh open plus start; m_connected follows the result.
    const bool ok = open() && startGrab();
    m_connected = ok ? 1 : 0;
    return ok;
}

int Do3thinkCamera::onEvent(Handle, int, void* context) {
    if (auto* self = static_cast<Do3thinkCamera*>(context)) {
        // Registered for kEventDisconnected only, so this marks the camera disconnected.
        self->m_connected = 0;
        qWarning() << "camera" << self->m_info.serialText() << "disconnect";
    }
    return kOk;
}

int Do3thinkCamera::onStream(Handle, int, void* context, const FrameInfo* info, const uint8_t* data) {
    if (context && info && data) static_cast<Do3thinkCamera*>(context)->frame(info, data);
    return kOk;
}

void Do3thinkCamera::frame(const FrameInfo* info, const uint8_t* data) {
    // One frame of every decimation + 1.
    ++m_decimationCounter;
    if (m_decimationCounter > m_decimation.load()) m_decimationCounter = 0;
    else if (m_decimationCounter != 0) return;
    // Frames whose size differs from the allocated m_width × m_height are dropped.
    if (info->width != m_width || info->height != m_height) return;
    const size_t pixels = size_t(m_width) * size_t(m_height);
    // Each 3-byte pixel is written as a 4-byte pixel with the first and third bytes swapped and
    // the fourth zero.
    if (info->format == kFormatColour24 && m_colorMode) {
        // A colour frame shorter than 3 bytes per pixel is dropped.
        if (info->bytes < pixels * 3) return;
        uint8_t* out = m_conversion.data();
        for (size_t i = 0; i < pixels; ++i, data += 3, out += 4) {
            out[0] = data[2];
            out[1] = data[1];
            out[2] = data[0];
            out[3] = 0;
        }
        deliverFrame(m_conversion.data(), pixels * 4);
        return;
    }
    // Other frames need at least 1 byte per pixel; in mono mode they go out without conversion.
    if (info->bytes < pixels) return;
    if (!m_colorMode) {
        deliverFrame(data, pixels);
        return;
    }
    // A grey frame in colour mode: never more than the frame holds.
    uint8_t* out = m_conversion.data();
    // Each grey byte is copied into the first three bytes of a 4-byte pixel.
    for (size_t i = 0; i < pixels; ++i, out += 4) out[0] = out[1] = out[2] = data[i], out[3] = 0;
    deliverFrame(m_conversion.data(), pixels * 4);
}

void Do3thinkCamera::buildFeatures() {
    namespace F = CameraFeatures;
    m_features = FeatureTable();
    m_features.addInteger(F::Exposure, F::kExposureMinMs, F::kExposureMaxMs, 20,
                          [this](const QVariant& v) { return m_sdk->dvpSetExposure(m_handle, v.toInt() * 1000.0) == kOk; });
    m_features.addInteger(F::Gain, 0, F::kGainMax, 1, [this](const QVariant& v) { return m_sdk->dvpSetAnalogGain(m_handle, float(v.toInt())) == kOk; });
    m_features.addInteger(F::Sharpness, 0, F::kSharpnessMax, 10, [this](const QVariant& v) { return m_sdk->dvpSetSharpness(m_handle, v.toInt()) == kOk; });
    m_features.addInteger(F::Contrast, 0, F::kContrastMax, 0, [this](const QVariant& v) { return m_sdk->dvpSetContrast(m_handle, v.toInt()) == kOk; });
    m_features.addInteger(F::Gamma, 0, F::kGammaMax, 100, [this](const QVariant& v) { return m_sdk->dvpSetGamma(m_handle, v.toInt()) == kOk; });
    m_features.addBoolean(F::WideDynamicRange, false, [this](const QVariant& v) {
        return m_sdk->dvpSetConfigString(m_handle, "HdrEnable", v.toBool() ? "true" : "false") == kOk;
    });
    m_features.addInteger(F::CaptureSpeed, 0, F::kCaptureSpeedMax, 0, [this](const QVariant& v) {
        // Capture speed sets no device value, only the decimation frame() uses.
        m_decimation = v.toInt();
        return true;
    });
    m_features.addBoolean(F::ExternalTrigger, false, [this](const QVariant& v) {
        // Turns the trigger state on or off and selects source 1; false if either call fails.
        return m_sdk->dvpSetTriggerState(m_handle, v.toBool()) == kOk && m_sdk->dvpSetTriggerSource(m_handle, 1) == kOk;
    });
    m_features.addCommand(F::LoadDefaults, [this](const QVariant& v) { return loadDeviceDefaults(v.toMap()); });
}

bool Do3thinkCamera::loadDeviceDefaults(const QVariantMap& reapply) {
    namespace F = CameraFeatures;
    stopGrab();
    m_sdk->dvpLoadDefault(m_handle);
    // The settings open made are repeated after the reset.
    m_sdk->dvpSetGammaState(m_handle, true);
    m_sdk->dvpSetContrastState(m_handle, true);
    m_sdk->dvpSetSharpnessState(m_handle, true);
    setTargetFormat();
    m_sdk->dvpSetAeOperation(m_handle, 0);
    m_sdk->dvpSetRoi(m_handle, m_roi);  // the frame size stays the one the cycle was built for
    const auto wdr = reapply.find(QString::fromLatin1(F::WideDynamicRange));
    // Only the WideDynamicRange entry of reapply is read here.
    if (wdr != reapply.end()) setFeature(F::WideDynamicRange, wdr.value().toBool());
    double us = 0;
    float gain = 0;
    int value = 0;
    // Each value read is stored in the feature table, with exposure turned from microseconds into
    // whole milliseconds: 20500 becomes 20. A failed read leaves the stored value as it was.
    if (m_sdk->dvpGetExposure(m_handle, &us) == kOk) m_features.store(F::Exposure, int(us / 1000));
    if (m_sdk->dvpGetAnalogGain(m_handle, &gain) == kOk) m_features.store(F::Gain, int(gain));
    if (m_sdk->dvpGetSharpness(m_handle, &value) == kOk) m_features.store(F::Sharpness, value);
    if (m_sdk->dvpGetGamma(m_handle, &value) == kOk) m_features.store(F::Gamma, value);
    if (m_sdk->dvpGetContrast(m_handle, &value) == kOk) m_features.store(F::Contrast, value);
    // The stream is restarted and true returned, whatever the SDK calls answered.
    startGrab();
    return true;
}

}  // namespace mm
