/*
 * Drives a GenICam camera through the Aravis library. open finds the device by serial number (or
 * by device id when the serial is empty), creates the camera, chooses an 8-bit pixel format,
 * restores the remembered image size, sets up the frame and conversion buffers and builds a
 * feature table of only the settings the device offers. startGrab creates a stream of kBufferCount
 * buffers and a thread running grabLoop, which pops each filled buffer, turns it into 8-bit grey
 * or 4-byte blue, green, red, zero pixels according to m_colorMode, passes it to deliverFrame and
 * requeues it. The control-lost signal drops m_connected through markLost, and reconnect closes
 * and reopens. Access to the device list goes through one process-wide mutex, and close always
 * stops grabbing before it releases the camera.
 */
#include "cameras/genicam/GenicamCamera.h"

#include <QDebug>
// Qt's signals keyword would clash with a member of the same name in the GLib headers.
#pragma push_macro("signals")
#undef signals
#include <arv.h>
#pragma pop_macro("signals")
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mm {

namespace {

// Logs and clears a library error; true when there was none.
bool noError(GError*& error, const QString& camera, const char* what) {
    // Taking the pointer by reference lets g_clear_error reset it to null, so the same GError* can
    // be passed to the next call, as GLib requires.
    if (!error) return true;
    qWarning() << "GenICam camera" << camera << ":" << what << "failed:" << error->message;
    g_clear_error(&error);
    return false;
}

// Matches any IPv4 address of the form 127.x.x.x; null gives false.
bool isLoopback(const char* address) { return address && std::strncmp(address, "127.", 4) == 0; }

// The capture speed levels of the settings, as fractions of full speed.
constexpr double kSpeedFactor[] = {1.0, 0.66, 0.5, 0.33, 0.25, 0.125};

}  // namespace

// A function-local static shared by every instance, guarding the library's global device list in
// findDevice.
std::mutex& GenicamCamera::libraryMutex() {
    static std::mutex m;
    return m;
}

GenicamCamera::GenicamCamera(const CameraInfo& info, QObject* parent) : CameraInterface(parent) { m_info = info; }

// close stops the grab thread before the object it calls into goes away.
GenicamCamera::~GenicamCamera() { close(); }

// A device with an empty serial is matched by its device id instead, and a match without a device
// id is skipped. Only GigE Vision devices update the stored address, which open later checks for
// loopback.
bool GenicamCamera::findDevice(bool refreshList, QByteArray* id) {
    const std::lock_guard<std::mutex> lock(libraryMutex());
    if (refreshList) arv_update_device_list();
    const QByteArray wanted(m_info.serialNumber);
    const unsigned n = arv_get_n_devices();
    for (unsigned i = 0; i < n; ++i) {
        const char* serial = arv_get_device_serial_nbr(i);
        const char* deviceId = arv_get_device_id(i);
        const QByteArray known(serial && *serial ? serial : (deviceId ? deviceId : ""));
        if (known != wanted || !deviceId) continue;
        *id = deviceId;
        const char* protocol = arv_get_device_protocol(i);
        const char* address = arv_get_device_address(i);
        if (protocol && QByteArray(protocol) == "GigEVision" && address) m_info.setAddress(address);
        return true;
    }
    return false;
}

// The first search uses the cached device list and the second rescans the bus only when that
// fails.
bool GenicamCamera::open() {
    close();
    QByteArray id;
    if (!findDevice(false, &id) && !findDevice(true, &id)) {
        qWarning() << "GenICam camera" << m_info.serialText() << "is not on any bus";
        return false;
    }
    const QString name = m_info.serialText();
    GError* error = nullptr;
    m_camera = arv_camera_new(id.constData(), &error);
    if (!m_camera) {
        noError(error, name, "open");
        return false;
    }
    // Passes this as user data to onControlLost; close disconnects the handler before it drops the
    // camera.
    m_lostHandler = g_signal_connect(arv_camera_get_device(m_camera), "control-lost", G_CALLBACK(onControlLost), this);
    // Packet sockets do not see loopback traffic; the plain socket does.
    if (arv_camera_is_gv_device(m_camera) && isLoopback(m_info.address))
        arv_camera_gv_set_stream_options(m_camera, ARV_GV_STREAM_OPTION_PACKET_SOCKET_DISABLED);
    // The format is chosen before the region is read and the buffers sized, and a failure closes
    // again so no half-open camera remains.
    if (!choosePixelFormat()) {
        close();
        return false;
    }
    // m_wantedWidth and m_wantedHeight carry the size from the previous open, so a reconnect
    // restores it; a refusal is only logged.
    if (m_wantedWidth > 0 && m_wantedHeight > 0) {
        arv_camera_set_region(m_camera, 0, 0, m_wantedWidth, m_wantedHeight, &error);
        noError(error, name, "restoring the image size");
    }
    gint x = 0, y = 0, width = 0, height = 0;
    arv_camera_get_region(m_camera, &x, &y, &width, &height, &error);
    if (!noError(error, name, "reading the image size") || width <= 0 || height <= 0) {
        close();
        return false;
    }
    m_wantedWidth = width;
    m_wantedHeight = height;
    allocateFrame(width, height, m_colorMode);
    // Four bytes per pixel covers the blue, green, red, zero output of colour mode, and grey
    // output uses the first w * h bytes.
    m_conversion.assign(size_t(width) * size_t(height) * 4, 0);
    buildFeatures();
    // Set last, so a failed open leaves the camera counted as not connected.
    m_connected = 1;
    qInfo() << "GenICam camera" << name << "open:" << id << width << "x" << height
            << arv_camera_get_pixel_format_as_string(m_camera, nullptr);
    return true;
}

// The first format in the order that the device lists and accepts is kept; a format the device
// refuses to set just moves on to the next.
bool GenicamCamera::choosePixelFormat() {
    guint n = 0;
    GError* error = nullptr;
    gint64* formats = arv_camera_dup_available_pixel_formats(m_camera, &n, &error);
    if (!noError(error, m_info.serialText(), "listing the pixel formats") || !formats) return false;
    const std::vector<int64_t> available(formats, formats + n);
    g_free(formats);
    const std::vector<int64_t> colour = {ARV_PIXEL_FORMAT_RGB_8_PACKED, ARV_PIXEL_FORMAT_BGR_8_PACKED,
                                         ARV_PIXEL_FORMAT_BAYER_RG_8,   ARV_PIXEL_FORMAT_BAYER_BG_8,
                                         ARV_PIXEL_FORMAT_BAYER_GB_8,   ARV_PIXEL_FORMAT_BAYER_GR_8,
                                         ARV_PIXEL_FORMAT_MONO_8};
    std::vector<int64_t> order = colour;
    // In mono mode the order starts Mono8, RGB, BGR, the four Bayer patterns, Mono8, so a device
    // offering only Bayer RG 8 still gets that and is turned to grey per frame.
    if (!m_colorMode) order.insert(order.begin(), ARV_PIXEL_FORMAT_MONO_8);
    for (int64_t f : order) {
        if (std::find(available.begin(), available.end(), f) == available.end()) continue;
        arv_camera_set_pixel_format(m_camera, ArvPixelFormat(f), &error);
        if (!noError(error, m_info.serialText(), "setting the pixel format")) continue;
        m_pixelFormat = f;
        return true;
    }
    qWarning() << "GenICam camera" << m_info.serialText() << "offers no 8-bit mono, colour or Bayer format";
    return false;
}

// stopGrab comes first because the grab thread uses the stream and the camera. The signal handler
// is disconnected while the device still exists, and resetting the feature table drops every
// handler that calls into m_camera. A repeat call finds no camera and returns early.
void GenicamCamera::close() {
    stopGrab();
    if (!m_camera) return;
    if (m_lostHandler) g_signal_handler_disconnect(arv_camera_get_device(m_camera), m_lostHandler);
    m_lostHandler = 0;
    g_object_unref(m_camera);
    m_camera = nullptr;
    m_features = FeatureTable();
}

// With a stream already running this returns true without a second one.
bool GenicamCamera::startGrab() {
    if (!m_camera) return false;
    if (m_stream) return true;
    const QString name = m_info.serialText();
    GError* error = nullptr;
    const guint payload = arv_camera_get_payload(m_camera, &error);
    // Buffers are sized from the payload, so a zero or unreadable size stops the start.
    if (!noError(error, name, "reading the payload size") || payload == 0) return false;
    m_stream = arv_camera_create_stream(m_camera, nullptr, nullptr, &error);
    if (!m_stream) {
        noError(error, name, "creating the stream");
        return false;
    }
    // A socket buffer of a whole frame: with the system's small default, frames lose packets.
    if (ARV_IS_GV_STREAM(m_stream)) g_object_set(m_stream, "socket-buffer", ARV_GV_STREAM_SOCKET_BUFFER_AUTO, nullptr);
    // Each buffer belongs to the stream from here on, so unreffing the stream on failure releases
    // them too.
    for (int i = 0; i < kBufferCount; ++i) arv_stream_push_buffer(m_stream, arv_buffer_new(payload, nullptr));
    arv_camera_set_acquisition_mode(m_camera, ARV_ACQUISITION_MODE_CONTINUOUS, &error);
    noError(error, name, "continuous acquisition");
    arv_camera_start_acquisition(m_camera, &error);
    if (!noError(error, name, "starting the acquisition")) {
        g_object_unref(m_stream);
        m_stream = nullptr;
        return false;
    }
    // Set before the thread starts so grabLoop's first check passes.
    m_grabbing = true;
    m_grabThread = std::thread([this] { grabLoop(); });
    return true;
}

// Clearing m_grabbing lets the thread leave at its next pop timeout, at most about 100 ms later;
// the stream is unreffed only after the join, since the thread is still using it until then.
void GenicamCamera::stopGrab() {
    if (!m_stream) return;
    GError* error = nullptr;
    // A device that is gone would keep the stop waiting through every retry of the library.
    if (m_camera && m_connected.load() != 0) {
        arv_camera_stop_acquisition(m_camera, &error);
        // A device that is gone cannot be stopped; the stream is taken down all the same.
        if (error) g_clear_error(&error);
    }
    m_grabbing = false;
    if (m_grabThread.joinable()) m_grabThread.join();
    g_object_unref(m_stream);
    m_stream = nullptr;
}

// Aravis takes the timeout in microseconds, so 100000 is 100 ms and the stop flag is checked at
// least that often. Every popped buffer, delivered or not, is pushed back, so the pool stays at
// kBufferCount.
void GenicamCamera::grabLoop() {
    ArvStream* stream = m_stream;
    while (m_grabbing.load()) {
        ArvBuffer* buffer = arv_stream_timeout_pop_buffer(stream, 100000);
        if (!buffer) continue;
        if (arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS) convertAndDeliver(buffer);
        arv_stream_push_buffer(stream, buffer);
    }
}

// The frame must match m_width by m_height and carry at least that many pixels times 1 byte, or 3
// bytes for packed RGB and BGR; a 640 x 480 RGB frame needs 921600 bytes.
void GenicamCamera::convertAndDeliver(ArvBuffer* buffer) {
    size_t size = 0;
    const auto* data = static_cast<const uint8_t*>(arv_buffer_get_data(buffer, &size));
    const int w = arv_buffer_get_image_width(buffer);
    const int h = arv_buffer_get_image_height(buffer);
    const int64_t format = arv_buffer_get_image_pixel_format(buffer);
    const size_t pixels = size_t(m_width) * size_t(m_height);
    const size_t bytesPerPixel = (format == ARV_PIXEL_FORMAT_RGB_8_PACKED || format == ARV_PIXEL_FORMAT_BGR_8_PACKED) ? 3 : 1;
    if (!data || w != m_width || h != m_height || size < pixels * bytesPerPixel) {
        // Another size than the one opened would overrun the cycle's buffers.
        if (m_rejected.fetch_add(1) == 0)
            qWarning() << "GenICam camera" << m_info.serialText() << "sent a frame of" << w << "x" << h << "(" << size
                       << "bytes), expected" << m_width << "x" << m_height << "; such frames are dropped";
        return;
    }
    // The Mat wraps the library's buffer without copying; the cast only satisfies the constructor,
    // and the data is read, never written.
    const cv::Mat in(h, w, bytesPerPixel == 3 ? CV_8UC3 : CV_8UC1, const_cast<uint8_t*>(data));
    if (!m_colorMode) {
        if (format == ARV_PIXEL_FORMAT_MONO_8) {
            deliverFrame(data, pixels);  // the hand-over is the only copy
            return;
        }
        // The Mat wraps m_conversion with a matching size and type, so cvtColor writes straight
        // into it without allocating.
        cv::Mat grey(h, w, CV_8UC1, m_conversion.data());
        switch (format) {
        case ARV_PIXEL_FORMAT_RGB_8_PACKED: cv::cvtColor(in, grey, cv::COLOR_RGB2GRAY); break;
        case ARV_PIXEL_FORMAT_BGR_8_PACKED: cv::cvtColor(in, grey, cv::COLOR_BGR2GRAY); break;
        // GenICam names a Bayer pattern by its first row, OpenCV by its second.
        case ARV_PIXEL_FORMAT_BAYER_RG_8: cv::cvtColor(in, grey, cv::COLOR_BayerBG2GRAY); break;
        case ARV_PIXEL_FORMAT_BAYER_BG_8: cv::cvtColor(in, grey, cv::COLOR_BayerRG2GRAY); break;
        case ARV_PIXEL_FORMAT_BAYER_GB_8: cv::cvtColor(in, grey, cv::COLOR_BayerGR2GRAY); break;
        case ARV_PIXEL_FORMAT_BAYER_GR_8: cv::cvtColor(in, grey, cv::COLOR_BayerGB2GRAY); break;
        // Any other format is dropped without delivery.
        default: return;
        }
        deliverFrame(m_conversion.data(), pixels);
        return;
    }
    uint8_t* out = m_conversion.data();
    switch (format) {
    case ARV_PIXEL_FORMAT_RGB_8_PACKED:
        // b0 b1 b2 -> b2 b1 b0 0: red, green, blue become blue, green, red, 0.
        for (size_t p = 0; p < pixels; ++p, data += 3, out += 4) {
            out[0] = data[2];
            out[1] = data[1];
            out[2] = data[0];
            out[3] = 0;
        }
        break;
    case ARV_PIXEL_FORMAT_BGR_8_PACKED:
        for (size_t p = 0; p < pixels; ++p, data += 3, out += 4) {
            out[0] = data[0];
            out[1] = data[1];
            out[2] = data[2];
            out[3] = 0;
        }
        break;
    case ARV_PIXEL_FORMAT_MONO_8:
        for (size_t p = 0; p < pixels; ++p, ++data, out += 4) {
            out[0] = out[1] = out[2] = *data;
            out[3] = 0;
        }
        break;
    default: {
        // Wraps m_conversion like the grey case, so the demosaiced BGRA output lands in the
        // delivered buffer.
        cv::Mat bgra(h, w, CV_8UC4, m_conversion.data());
        int code = cv::COLOR_BayerBG2BGRA;
        if (format == ARV_PIXEL_FORMAT_BAYER_BG_8) code = cv::COLOR_BayerRG2BGRA;
        else if (format == ARV_PIXEL_FORMAT_BAYER_GB_8) code = cv::COLOR_BayerGR2BGRA;
        else if (format == ARV_PIXEL_FORMAT_BAYER_GR_8) code = cv::COLOR_BayerGB2BGRA;
        else if (format != ARV_PIXEL_FORMAT_BAYER_RG_8) return;
        cv::cvtColor(in, bgra, code);
        // cvtColor fills the fourth byte with 255; it is zeroed to match the RGB, BGR and mono
        // paths.
        for (size_t p = 0; p < pixels; ++p) m_conversion[p * 4 + 3] = 0;
        break;
    }
    }
    deliverFrame(m_conversion.data(), pixels * 4);
}

// exchange makes the warning appear once per loss even when several threads report it.
void GenicamCamera::markLost(const char* why) {
    if (m_connected.exchange(0) != 0) qWarning() << "GenICam camera" << m_info.serialText() << "lost:" << why;
}

// A static trampoline for the GLib signal; self is the this given to g_signal_connect in open.
void GenicamCamera::onControlLost(ArvDevice*, void* self) {
    static_cast<GenicamCamera*>(self)->markLost("the control channel is lost");
}

// The fresh bus scan decides whether the device is back before open runs; open sets m_connected on
// success, and a failed startGrab clears it again.
bool GenicamCamera::reconnect() {
    close();
    QByteArray id;
    if (!findDevice(true, &id)) return false;
    const bool ok = open() && startGrab();
    m_connected = ok ? 1 : 0;
    if (ok) qInfo() << "GenICam camera" << m_info.serialText() << "is back";
    return ok;
}

// False without a camera; a query error is cleared.
bool GenicamCamera::has(const char* feature) {
    if (!m_camera) return false;
    GError* error = nullptr;
    const bool available = arv_camera_is_feature_available(m_camera, feature, &error);
    if (error) g_clear_error(&error);
    return available;
}

// Only features the device reports are added, and each handler captures this, so close must reset
// the table before the camera goes.
void GenicamCamera::buildFeatures() {
    namespace F = CameraFeatures;
    m_features = FeatureTable();
    GError* error = nullptr;
    // Clears any error from the availability query before the next one reuses the pointer.
    const auto check = [&](gboolean available) {
        if (error) g_clear_error(&error);
        return available != 0;
    };
    if (check(arv_camera_is_exposure_time_available(m_camera, &error)))
        m_features.addInteger(F::Exposure, F::kExposureMinMs, F::kExposureMaxMs, 1, [this](const QVariant& v) { return setExposureMs(v.toInt()); });
    if (check(arv_camera_is_gain_available(m_camera, &error)))
        m_features.addInteger(F::Gain, 0, F::kGainMax, 0, [this](const QVariant& v) { return setGainScaled(v.toInt()); });
    const struct {
        const char* setting;
        const char* feature;
        int scaleMax;
    } scaled[] = {{F::Sharpness, "Sharpness", F::kSharpnessMax}, {F::Contrast, "Contrast", F::kContrastMax}, {F::Gamma, "Gamma", F::kGammaMax}};
    for (const auto& s : scaled) {
        if (!has(s.feature)) continue;
        // Copied out of the stack array so the handler keeps its own values after buildFeatures
        // returns.
        const char* feature = s.feature;
        const int scaleMax = s.scaleMax;
        m_features.addInteger(s.setting, 0, scaleMax, 0, [this, feature, scaleMax](const QVariant& v) { return setScaled(feature, v.toInt(), scaleMax); });
    }
    if (check(arv_camera_is_frame_rate_available(m_camera, &error)))
        m_features.addInteger(F::CaptureSpeed, 0, F::kCaptureSpeedMax, 0, [this](const QVariant& v) { return setCaptureSpeedLevel(v.toInt()); });
    if (has("TriggerMode"))
        m_features.addBoolean(F::ExternalTrigger, false, [this](const QVariant& v) { return setTrigger(v.toBool()); });
    if (has("TriggerSoftware"))
        m_features.addCommand(F::SoftwareTrigger, [this](const QVariant&) {
            GError* e = nullptr;
            arv_camera_software_trigger(m_camera, &e);
            return noError(e, m_info.serialText(), "software trigger");
        });
    if (has("ReverseX"))
        m_features.addBoolean(F::MirrorHorizontal, false, [this](const QVariant& v) { return setBooleanFeature("ReverseX", v.toBool()); });
    if (has("ReverseY"))
        m_features.addBoolean(F::MirrorVertical, false, [this](const QVariant& v) { return setBooleanFeature("ReverseY", v.toBool()); });
    if (check(arv_camera_is_exposure_auto_available(m_camera, &error)))
        m_features.addBoolean(F::AutoExposureRunning, false, [this](const QVariant& v) { return runAutoExposure(v.toBool()); });
    if (has("BalanceWhiteAuto"))
        m_features.addCommand(F::WhiteBalanceOnce, [this](const QVariant&) {
            GError* e = nullptr;
            arv_camera_set_string(m_camera, "BalanceWhiteAuto", "Once", &e);
            return noError(e, m_info.serialText(), "white balance");
        });
    // Both names are needed because loadDeviceDefaults first selects the Default set and then
    // loads it.
    if (has("UserSetLoad") && has("UserSetSelector"))
        m_features.addCommand(F::LoadDefaults, [this](const QVariant& v) { return loadDeviceDefaults(v.toMap()); });
}

// Automatic exposure is switched off first so the manual value holds. Aravis exposure is in
// microseconds: 20 ms becomes 20000 and is then clamped to the device's bounds.
bool GenicamCamera::setExposureMs(int ms) {
    GError* error = nullptr;
    if (arv_camera_is_exposure_auto_available(m_camera, nullptr)) arv_camera_set_exposure_time_auto(m_camera, ARV_AUTO_OFF, nullptr);
    double lo = 0, hi = 0;
    arv_camera_get_exposure_time_bounds(m_camera, &lo, &hi, &error);
    if (!noError(error, m_info.serialText(), "reading the exposure range")) return false;
    arv_camera_set_exposure_time(m_camera, std::clamp(ms * 1000.0, lo, hi), &error);
    return noError(error, m_info.serialText(), "setting the exposure");
}

bool GenicamCamera::setGainScaled(int gain) {
    GError* error = nullptr;
    if (arv_camera_is_gain_auto_available(m_camera, nullptr)) arv_camera_set_gain_auto(m_camera, ARV_AUTO_OFF, nullptr);
    double lo = 0, hi = 0;
    arv_camera_get_gain_bounds(m_camera, &lo, &hi, &error);
    if (!noError(error, m_info.serialText(), "reading the gain range")) return false;
    // Maps 0 to kGainMax linearly onto the device's bounds: with bounds 0 and 24, half of kGainMax
    // gives 12.
    arv_camera_set_gain(m_camera, lo + (hi - lo) * gain / CameraFeatures::kGainMax, &error);
    return noError(error, m_info.serialText(), "setting the gain");
}

bool GenicamCamera::setScaled(const char* feature, int value, int scaleMax) {
    GError* error = nullptr;
    ArvGcNode* node = arv_device_get_feature(arv_camera_get_device(m_camera), feature);
    // Gamma and sharpness need their enable switch on some cameras.
    const QByteArray enable = QByteArray(feature) + "Enable";
    if (has(enable.constData())) arv_camera_set_boolean(m_camera, enable.constData(), TRUE, nullptr);
    // Float and integer features are scaled the same way, but the integer path truncates: bounds 0
    // to 255, value 50 of scale 100 gives 12750 / 100 = 127.
    if (ARV_IS_GC_FLOAT(node)) {
        double lo = 0, hi = 0;
        arv_camera_get_float_bounds(m_camera, feature, &lo, &hi, &error);
        if (!noError(error, m_info.serialText(), feature)) return false;
        arv_camera_set_float(m_camera, feature, (hi - lo) / scaleMax * value + lo, &error);
    } else {
        gint64 lo = 0, hi = 0;
        arv_camera_get_integer_bounds(m_camera, feature, &lo, &hi, &error);
        if (!noError(error, m_info.serialText(), feature)) return false;
        arv_camera_set_integer(m_camera, feature, lo + (hi - lo) * value / scaleMax, &error);
    }
    return noError(error, m_info.serialText(), feature);
}

bool GenicamCamera::setCaptureSpeedLevel(int level) {
    GError* error = nullptr;
    double lo = 0, hi = 0;
    arv_camera_get_frame_rate_bounds(m_camera, &lo, &hi, &error);
    if (!noError(error, m_info.serialText(), "reading the frame rate range")) return false;
    // The level is clamped to the six entries of kSpeedFactor, and full speed is the smaller of
    // the device maximum and kFullSpeedFps: with a maximum of 40 below that cap, level 2 gives 0.5
    // x 40 = 20.
    const double rate = kSpeedFactor[std::clamp(level, 0, 5)] * std::min(hi, kFullSpeedFps);
    arv_camera_set_frame_rate(m_camera, std::clamp(rate, lo, hi), &error);
    return noError(error, m_info.serialText(), "setting the frame rate");
}

bool GenicamCamera::setBooleanFeature(const char* feature, bool on) {
    GError* error = nullptr;
    arv_camera_set_boolean(m_camera, feature, on, &error);
    return noError(error, m_info.serialText(), feature);
}

// The external trigger uses the Line1 input; turning it off clears the triggers so the camera runs
// freely.
bool GenicamCamera::setTrigger(bool external) {
    GError* error = nullptr;
    if (external) arv_camera_set_trigger(m_camera, "Line1", &error);
    else arv_camera_clear_triggers(m_camera, &error);
    return noError(error, m_info.serialText(), external ? "waiting for the trigger input" : "free running");
}

bool GenicamCamera::runAutoExposure(bool on) {
    GError* error = nullptr;
    arv_camera_set_exposure_time_auto(m_camera, on ? ARV_AUTO_CONTINUOUS : ARV_AUTO_OFF, &error);
    if (!noError(error, m_info.serialText(), "automatic exposure")) return false;
    // Turning the automatic loop off stores the exposure and gain it left behind so the table
    // shows the device's values.
    if (!on) readBackValues();
    return true;
}

// Grabbing is stopped because loading the user set can change the pixel format and with it the
// payload; the format is chosen again afterwards. A failure to select the Default set is ignored,
// and the load itself decides the result.
bool GenicamCamera::loadDeviceDefaults(const QVariantMap& reapply) {
    GError* error = nullptr;
    const bool wasGrabbing = m_stream != nullptr;
    stopGrab();
    arv_camera_set_string(m_camera, "UserSetSelector", "Default", &error);
    if (error) g_clear_error(&error);
    arv_camera_execute_command(m_camera, "UserSetLoad", &error);
    const bool ok = noError(error, m_info.serialText(), "loading the default settings");
    choosePixelFormat();
    // Only the capture speed is reapplied from reapply, since it is not read back.
    const auto speed = reapply.find(QString::fromLatin1(CameraFeatures::CaptureSpeed));
    if (speed != reapply.end()) setFeature(CameraFeatures::CaptureSpeed, speed.value());
    readBackValues();
    // Restarts when it was grabbing before, and also whenever the load succeeded.
    if (wasGrabbing || ok) startGrab();
    return ok;
}

void GenicamCamera::readBackValues() {
    namespace F = CameraFeatures;
    GError* error = nullptr;
    if (m_features.contains(F::Exposure)) {
        // Microseconds to whole milliseconds with truncation, clamped to the exposure range: 20999
        // us stores 20.
        const double us = arv_camera_get_exposure_time(m_camera, &error);
        if (noError(error, m_info.serialText(), "reading the exposure"))
            m_features.store(F::Exposure, std::clamp(int(us / 1000), F::kExposureMinMs, F::kExposureMaxMs));
    }
    if (m_features.contains(F::Gain)) {
        double lo = 0, hi = 0;
        arv_camera_get_gain_bounds(m_camera, &lo, &hi, nullptr);
        const double g = arv_camera_get_gain(m_camera, &error);
        // The inverse of setGainScaled: the lower bound stores 0 and the upper stores kGainMax,
        // truncated; hi > lo keeps the division away from zero.
        if (noError(error, m_info.serialText(), "reading the gain") && hi > lo)
            m_features.store(F::Gain, int((g - lo) / ((hi - lo) / F::kGainMax)));
    }
}

QVariantMap GenicamCamera::deviceValues() {
    QVariantMap values;
    if (!m_camera) return values;
    GError* error = nullptr;
    // A value whose read failed is left out of the map, and its error is cleared so the next read
    // starts with a null error.
    const auto put = [&](const char* key, const QVariant& value) {
        if (error) g_clear_error(&error);
        else values.insert(QString::fromLatin1(key), value);
    };
    put("ExposureTime", arv_camera_get_exposure_time(m_camera, &error));
    put("Gain", arv_camera_get_gain(m_camera, &error));
    if (has("Gamma")) put("Gamma", arv_camera_get_float(m_camera, "Gamma", &error));
    put("AcquisitionFrameRate", arv_camera_get_frame_rate(m_camera, &error));
    const char* format = arv_camera_get_pixel_format_as_string(m_camera, &error);
    // A null format string is stored as empty.
    put("PixelFormat", QString::fromLatin1(format ? format : ""));
    return values;
}

// All zeros without a stream; otherwise the library's counters are copied across.
GenicamCamera::StreamCounts GenicamCamera::streamCounts() {
    StreamCounts counts;
    if (!m_stream) return counts;
    guint64 completed = 0, failed = 0, underruns = 0;
    arv_stream_get_statistics(m_stream, &completed, &failed, &underruns);
    counts.completed = completed;
    counts.failed = failed;
    counts.underruns = underruns;
    return counts;
}

}  // namespace mm
