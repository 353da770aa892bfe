/*
 * Forwards each call of the wrapped driver through a GuardedCall and caches what the caller needs
 * while the driver cannot answer. Each job captures the raw driver pointer and has a failure
 * value. That value either keeps the cached state (size, info, serial) or reports nothing (no
 * frame, not connected). Size, frame length, info and kind are cached here and read again after
 * open, reconnect and a colour-mode change. Images pass through the shared staging buffer. The
 * GuardedCall's fault flag makes frame counts and connection checks negative until an open or
 * reconnect succeeds.
 */
#include "cameras/GuardedCamera.h"

#include <cstring>

namespace mm {

using Limit = GuardedCall::Limit;

GuardedCamera::GuardedCamera(CameraInterface* driver, QObject* parent)
    : CameraInterface(parent),
      m_driver(driver),
      m_call(std::shared_ptr<void>(std::shared_ptr<CameraInterface>(driver)), QString()),
      m_staging(std::make_shared<std::vector<uint8_t>>()) {
    CameraInterface* d = m_driver;
    // The log name is first the iid, then the serial number once cameraInfo has filled m_info with
    // a non-empty one.
    m_info.iid = m_call.run("iid", Limit::Control, QString(), [d] { return d->iid(); });
    m_call.setName(m_info.iid);
    cameraInfo();
    if (m_info.serialNumber[0]) m_call.setName(m_info.serialText());
    // Caches the kind in m_kind for fetchImage.
    cameraKind();
    refreshSize();
}

GuardedCamera::~GuardedCamera() = default;

void GuardedCamera::refreshSize() {
    struct Size {
        int w, h;
        size_t bytes;
    };
    CameraInterface* d = m_driver;
    // The fallback is the cached size, so a failing or hanging driver leaves m_width, m_height and
    // m_frameBytes as they were.
    const Size s = m_call.run("imageSize", Limit::Control, Size{m_width, m_height, m_frameBytes}, [d] {
        Size r{0, 0, 0};
        d->imageSize(&r.w, &r.h);
        r.bytes = d->frameByteLength();
        return r;
    });
    m_width = s.w;
    m_height = s.h;
    m_frameBytes = s.bytes;
}

bool GuardedCamera::open() {
    CameraInterface* d = m_driver;
    const bool ok = m_call.run("open", Limit::Open, false, [d] { return d->open(); });
    if (ok) {
        // The driver has answered again, so the fault is cleared and the size is read from the
        // opened device.
        m_call.clearFault();
        refreshSize();
    }
    return ok;
}

void GuardedCamera::close() {
    CameraInterface* d = m_driver;
    runVoid("close", Limit::Control, [d] { d->close(); });
}

bool GuardedCamera::startGrab() {
    CameraInterface* d = m_driver;
    return m_call.run("startGrab", Limit::Control, false, [d] { return d->startGrab(); });
}

void GuardedCamera::stopGrab() {
    CameraInterface* d = m_driver;
    runVoid("stopGrab", Limit::Control, [d] { d->stopGrab(); });
}

void GuardedCamera::release() {
    CameraInterface* d = m_driver;
    runVoid("release", Limit::Control, [d] { d->release(); });
}

bool GuardedCamera::reconnect() {
    CameraInterface* d = m_driver;
    const bool ok = m_call.run("reconnect", Limit::Open, false, [d] { return d->reconnect(); });
    if (ok) {
        m_call.clearFault();
        refreshSize();
    }
    return ok;
}

void GuardedCamera::setColorMode(bool on) {
    m_colorMode = on;
    CameraInterface* d = m_driver;
    runVoid("setColorMode", Limit::Control, [d, on] { d->setColorMode(on); });
    // The cached size and frame length are read from the driver again after the mode change.
    refreshSize();
}

bool GuardedCamera::fetchImage(uint8_t* destination) {
    struct Fetch {
        int state;  // -1 failed, 0 no new frame, 1 new frame
        size_t bytes;
    };
    CameraInterface* d = m_driver;
    // The job resizes staging to the driver's current frame length and fills it; copying happens
    // afterwards here. A failed or overrunning call gives state -1 and nothing is copied.
    const Fetch f = m_call.run("fetchImage", Limit::Frame, Fetch{-1, 0}, [d, staging = m_staging] {
        const size_t bytes = d->frameByteLength();
        if (staging->size() != bytes) staging->assign(bytes, 0);
        const bool fresh = d->fetchImage(staging->data());
        return Fetch{fresh ? 1 : 0, bytes};
    });
    if (f.state < 0) return false;
    // The simulated camera fills the destination on every call; the others only with a new frame.
    if ((f.state == 1 || cameraKind() == 0) && destination) {
        // The staging buffer is stable here: the worker is idle until the next call.
        std::memcpy(destination, m_staging->data(), std::min(f.bytes, m_frameBytes));
    }
    // True only for a new frame, even when the simulated camera copied one.
    return f.state == 1;
}

bool GuardedCamera::takeFrameCount(int* frames) {
    struct Count {
        bool any;
        int frames;
    };
    CameraInterface* d = m_driver;
    // The caller's count goes into the job by value, so the driver starts from it and a late job
    // never writes into frames.
    const int before = frames ? *frames : 0;
    const Count c = m_call.run("takeFrameCount", Limit::Frame, Count{false, 0}, [d, before] {
        Count r{false, before};
        r.any = d->takeFrameCount(&r.frames);
        return r;
    });
    // A faulted camera delivers nothing usable, whatever its counter says.
    if (m_call.faulted()) {
        if (frames) *frames = 0;
        return false;
    }
    if (frames) *frames = c.frames;
    return c.any;
}

bool GuardedCamera::isConnected() {
    // A faulted camera reports disconnected without a driver call, so CameraSupervision's loss
    // check catches an overrun or a throw.
    if (m_call.faulted()) return false;
    CameraInterface* d = m_driver;
    return m_call.run("isConnected", Limit::Frame, false, [d] { return d->isConnected(); });
}

void GuardedCamera::imageSize(int* width, int* height) {
    if (width) *width = m_width;
    if (height) *height = m_height;
}

QString GuardedCamera::serialNumber() {
    CameraInterface* d = m_driver;
    // The optional tells a failed call from an empty serial; on failure the serial cached in
    // m_info is returned.
    const std::optional<QString> s = m_call.run("serialNumber", Limit::Control, std::optional<QString>(),
                                                [d] { return std::optional<QString>(d->serialNumber()); });
    return s ? *s : m_info.serialText();
}

CameraInfo GuardedCamera::cameraInfo() {
    CameraInterface* d = m_driver;
    const std::optional<CameraInfo> r = m_call.run("cameraInfo", Limit::Control, std::optional<CameraInfo>(),
                                                   [d] { return std::optional<CameraInfo>(d->cameraInfo()); });
    // On failure the last known info is returned.
    if (r) m_info = *r;
    return m_info;
}

int GuardedCamera::cameraKind() {
    // Only a non-negative kind is cached, so a failed query is asked again next time. Meanwhile 1
    // is returned, which fetchImage treats as a camera that copies only new frames.
    if (m_kind >= 0) return m_kind;
    CameraInterface* d = m_driver;
    const int k = m_call.run("cameraKind", Limit::Control, -1, [d] { return d->cameraKind(); });
    if (k >= 0) m_kind = k;
    return k < 0 ? 1 : k;
}

QList<CameraFeature> GuardedCamera::features() {
    CameraInterface* d = m_driver;
    return m_call.run("features", Limit::Control, QList<CameraFeature>(), [d] { return d->features(); });
}

bool GuardedCamera::setFeature(const QString& name, const QVariant& value) {
    CameraInterface* d = m_driver;
    // Loading the defaults resets the whole device, which takes as long as opening it.
    const Limit limit = name == QLatin1String(CameraFeatures::LoadDefaults) ? Limit::Open : Limit::Control;
    // The feature name becomes part of the log label.
    return m_call.run("setFeature " + name.toLatin1(), limit, false, [d, name, value] { return d->setFeature(name, value); });
}

QVariant GuardedCamera::queryFeature(const QString& name, const QVariant& request) {
    CameraInterface* d = m_driver;
    return m_call.run("queryFeature " + name.toLatin1(), Limit::Control, QVariant(),
                      [d, name, request] { return d->queryFeature(name, request); });
}

}  // namespace mm
