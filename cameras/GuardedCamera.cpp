#include "cameras/GuardedCamera.h"

#include "params/SystemParams.h"

#include <QDebug>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

namespace mm {

struct GuardedCamera::Worker {
    std::mutex m;
    std::condition_variable cv;
    std::function<void()> job;
    bool jobReady = false;
    bool busy = false;
    bool quit = false;
    bool exited = false;
    bool hung = false;
    std::atomic<bool> faulted{false};
    std::unique_ptr<CameraInterface> driver;
    std::vector<uint8_t> staging;  // touched only by jobs on the worker thread
    QString name;

    static void loop(std::shared_ptr<Worker> self) {
        Worker& w = *self;
        std::unique_lock<std::mutex> lock(w.m);
        for (;;) {
            w.cv.wait(lock, [&] { return w.jobReady || w.quit; });
            if (!w.jobReady) break;
            std::function<void()> job = std::move(w.job);
            w.jobReady = false;
            lock.unlock();
            job();
            lock.lock();
            w.busy = false;
            if (w.hung) qWarning() << "camera" << w.name << ": the overrunning driver call returned";
            w.cv.notify_all();
        }
        w.exited = true;
        w.cv.notify_all();
    }
};

GuardedCamera::Timeouts& GuardedCamera::timeouts() {
    static Timeouts t;
    return t;
}

GuardedCamera::GuardedCamera(CameraInterface* driver, QObject* parent)
    : CameraInterface(parent), m_worker(std::make_shared<Worker>()) {
    m_worker->driver.reset(driver);
    std::thread(&Worker::loop, m_worker).detach();
    m_iid = call<QString>("iid", timeouts().controlMs, QString(), [](CameraInterface& d) { return d.iid(); });
    m_worker->name = m_iid;
    cameraInfo();
    if (m_infoKnown && m_cachedInfo.serialNumber[0]) m_worker->name = m_cachedInfo.serialText();
    cameraKind();
    refreshSize();
}

GuardedCamera::~GuardedCamera() {
    Worker& w = *m_worker;
    std::unique_ptr<CameraInterface> driver;
    {
        std::unique_lock<std::mutex> lock(w.m);
        w.quit = true;
        w.cv.notify_all();
        if (w.cv.wait_for(lock, std::chrono::milliseconds(timeouts().controlMs), [&] { return w.exited; }))
            driver = std::move(w.driver);
    }
    if (!driver)
        qCritical() << "camera" << w.name << ": its driver is still blocked in a call; left behind at exit";
}

bool GuardedCamera::hung() const {
    std::lock_guard<std::mutex> lock(m_worker->m);
    return m_worker->busy;
}

bool GuardedCamera::faulted() const { return m_worker->faulted.load(); }

CameraInterface* GuardedCamera::driver() const { return m_worker->driver.get(); }

template <class R>
R GuardedCamera::call(const char* what, int timeoutMs, R fallback, std::function<R(CameraInterface&)> fn) {
    Worker& w = *m_worker;
    std::unique_lock<std::mutex> lock(w.m);
    if (w.busy || w.exited || !w.driver) return fallback;  // still inside an overrunning call
    w.hung = false;
    auto result = std::make_shared<std::optional<R>>();
    CameraInterface* d = w.driver.get();
    Worker* wp = &w;
    w.job = [result, fn, d, wp, what]() {
        try {
            *result = fn(*d);
        } catch (const std::exception& e) {
            qCritical() << "camera" << wp->name << ":" << what << "failed:" << e.what();
        } catch (...) {
            qCritical() << "camera" << wp->name << ":" << what << "failed with an unknown exception";
        }
    };
    w.jobReady = true;
    w.busy = true;
    w.cv.notify_all();
    if (!w.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !w.busy; })) {
        w.hung = true;
        w.faulted = true;
        qCritical() << "camera" << w.name << ":" << what << "did not return within" << timeoutMs
                    << "ms; the camera counts as lost until it answers again";
        return fallback;
    }
    if (!result->has_value()) {
        w.faulted = true;
        return fallback;
    }
    return std::move(**result);
}

void GuardedCamera::callVoid(const char* what, int timeoutMs, std::function<void(CameraInterface&)> fn) {
    call<bool>(what, timeoutMs, false, [fn](CameraInterface& d) {
        fn(d);
        return true;
    });
}

void GuardedCamera::refreshSize() {
    struct Size {
        int w, h;
        size_t bytes;
        bool colour;
    };
    const Size fallback{m_width, m_height, m_frameBytes, m_colorMode};
    const Size s = call<Size>("imageSize", timeouts().controlMs, fallback, [colour = m_colorMode](CameraInterface& d) {
        Size r{0, 0, 0, colour};
        d.imageSize(&r.w, &r.h);
        r.bytes = d.frameByteLength();
        return r;
    });
    m_width = s.w;
    m_height = s.h;
    m_frameBytes = s.bytes;
}

bool GuardedCamera::open() {
    const bool ok = call<bool>("open", timeouts().openMs, false, [](CameraInterface& d) { return d.open(); });
    if (ok) {
        m_worker->faulted = false;
        refreshSize();
    }
    return ok;
}

void GuardedCamera::close() { callVoid("close", timeouts().controlMs, [](CameraInterface& d) { d.close(); }); }

bool GuardedCamera::startGrab() {
    return call<bool>("startGrab", timeouts().controlMs, false, [](CameraInterface& d) { return d.startGrab(); });
}

void GuardedCamera::stopGrab() { callVoid("stopGrab", timeouts().controlMs, [](CameraInterface& d) { d.stopGrab(); }); }

void GuardedCamera::release() { callVoid("release", timeouts().controlMs, [](CameraInterface& d) { d.release(); }); }

bool GuardedCamera::reconnect() {
    const bool ok = call<bool>("reconnect", timeouts().openMs, false, [](CameraInterface& d) { return d.reconnect(); });
    if (ok) {
        m_worker->faulted = false;
        refreshSize();
    }
    return ok;
}

QJsonObject GuardedCamera::autoExposure(bool on) {
    return call<QJsonObject>("autoExposure", timeouts().controlMs, QJsonObject(),
                             [on](CameraInterface& d) { return d.autoExposure(on); });
}

void GuardedCamera::setExposure(int ms) {
    callVoid("setExposure", timeouts().controlMs, [ms](CameraInterface& d) { d.setExposure(ms); });
}
void GuardedCamera::setGain(int gain) {
    callVoid("setGain", timeouts().controlMs, [gain](CameraInterface& d) { d.setGain(gain); });
}
void GuardedCamera::setSharpness(int v) {
    callVoid("setSharpness", timeouts().controlMs, [v](CameraInterface& d) { d.setSharpness(v); });
}
void GuardedCamera::setContrast(int v) {
    callVoid("setContrast", timeouts().controlMs, [v](CameraInterface& d) { d.setContrast(v); });
}
void GuardedCamera::setGamma(int v) {
    callVoid("setGamma", timeouts().controlMs, [v](CameraInterface& d) { d.setGamma(v); });
}
void GuardedCamera::spare() { callVoid("spare", timeouts().controlMs, [](CameraInterface& d) { d.spare(); }); }
void GuardedCamera::setWideDynamicRange(bool on) {
    callVoid("setWideDynamicRange", timeouts().controlMs, [on](CameraInterface& d) { d.setWideDynamicRange(on); });
}
void GuardedCamera::onceWhiteBalance() {
    callVoid("onceWhiteBalance", timeouts().controlMs, [](CameraInterface& d) { d.onceWhiteBalance(); });
}
void GuardedCamera::setAutoExposure(bool on) {
    callVoid("setAutoExposure", timeouts().controlMs, [on](CameraInterface& d) { d.setAutoExposure(on); });
}
void GuardedCamera::setColorMode(bool on) {
    m_colorMode = on;
    callVoid("setColorMode", timeouts().controlMs, [on](CameraInterface& d) { d.setColorMode(on); });
    refreshSize();
}
void GuardedCamera::setDisplayWindow(QWidget* widget) {
    callVoid("setDisplayWindow", timeouts().controlMs, [widget](CameraInterface& d) { d.setDisplayWindow(widget); });
}
void GuardedCamera::setMirror(bool h, bool v) {
    callVoid("setMirror", timeouts().controlMs, [h, v](CameraInterface& d) { d.setMirror(h, v); });
}
void GuardedCamera::setCaptureSpeed(int speed) {
    callVoid("setCaptureSpeed", timeouts().controlMs, [speed](CameraInterface& d) { d.setCaptureSpeed(speed); });
}
void GuardedCamera::setParam(const QVariant& value, int kind) {
    callVoid("setParam", timeouts().controlMs, [value, kind](CameraInterface& d) { d.setParam(value, kind); });
}
void GuardedCamera::getParam(const QVariant& request, QVariant* answer, int kind) {
    const std::optional<QVariant> r = call<std::optional<QVariant>>(
        "getParam", timeouts().controlMs, std::nullopt, [request, kind, start = answer ? *answer : QVariant()](CameraInterface& d) {
            QVariant a = start;
            d.getParam(request, &a, kind);
            return std::optional<QVariant>(a);
        });
    if (r && answer) *answer = *r;
}

bool GuardedCamera::takeFrameCount(int* frames) {
    struct Count {
        bool any;
        int frames;
    };
    const int before = frames ? *frames : 0;
    const Count c = call<Count>("takeFrameCount", timeouts().frameMs, Count{false, 0}, [before](CameraInterface& d) {
        Count r{false, before};
        r.any = d.takeFrameCount(&r.frames);
        return r;
    });
    // A faulted camera delivers nothing usable, whatever its counter says.
    if (m_worker->faulted.load()) {
        if (frames) *frames = 0;
        return false;
    }
    if (frames) *frames = c.frames;
    return c.any;
}

void GuardedCamera::setExternalTrigger(bool on) {
    callVoid("setExternalTrigger", timeouts().controlMs, [on](CameraInterface& d) { d.setExternalTrigger(on); });
}

void GuardedCamera::simulateTrigger() {
    callVoid("simulateTrigger", timeouts().controlMs, [](CameraInterface& d) { d.simulateTrigger(); });
}

void GuardedCamera::imageSize(int* width, int* height) {
    if (width) *width = m_width;
    if (height) *height = m_height;
}

QString GuardedCamera::iid() { return m_iid; }

QString GuardedCamera::serialNumber() {
    return call<QString>("serialNumber", timeouts().controlMs, m_cachedInfo.serialText(),
                         [](CameraInterface& d) { return d.serialNumber(); });
}

bool GuardedCamera::fetchImage(uint8_t* destination) {
    struct Fetch {
        int state;  // -1 failed, 0 no new frame, 1 new frame
        size_t bytes;
    };
    Worker* w = m_worker.get();
    const Fetch f = call<Fetch>("fetchImage", timeouts().frameMs, Fetch{-1, 0}, [w](CameraInterface& d) {
        const size_t bytes = d.frameByteLength();
        if (w->staging.size() != bytes) w->staging.assign(bytes, 0);
        const bool fresh = d.fetchImage(w->staging.data());
        return Fetch{fresh ? 1 : 0, bytes};
    });
    if (f.state < 0) return false;
    // The simulated camera fills the destination on every call; the others only with a new frame.
    const bool copy = f.state == 1 || m_kind == 0 || (m_kind < 0 && cameraKind() == 0);
    if (copy && destination) {
        // The staging buffer is stable here: the worker is idle until the next call.
        std::memcpy(destination, w->staging.data(), std::min(f.bytes, m_frameBytes));
    }
    return f.state == 1;
}

void GuardedCamera::loadDefaults(SystemParams* table, int camera) {
    if (!table) return;
    const std::optional<SystemParams> r = call<std::optional<SystemParams>>(
        "loadDefaults", timeouts().openMs, std::nullopt, [copy = *table, camera](CameraInterface& d) mutable {
            d.loadDefaults(&copy, camera);
            return std::optional<SystemParams>(copy);
        });
    if (r) *table = *r;
}

QList<CameraInfo> GuardedCamera::enumerate() {
    return call<QList<CameraInfo>>("enumerate", timeouts().openMs, QList<CameraInfo>(),
                                   [](CameraInterface& d) { return d.enumerate(); });
}

int GuardedCamera::deviceCount() {
    return call<int>("deviceCount", timeouts().controlMs, 0, [](CameraInterface& d) { return d.deviceCount(); });
}

CameraInterface* GuardedCamera::createCamera(const CameraInfo& info) {
    // The new object is handed to the caller's thread from the worker it was made on.
    QThread* home = QThread::currentThread();
    CameraInterface* made = call<CameraInterface*>("createCamera", timeouts().openMs, nullptr,
                                                   [info, home](CameraInterface& d) {
                                                       CameraInterface* c = d.createCamera(info);
                                                       if (c) c->moveToThread(home);
                                                       return c;
                                                   });
    if (!made) return nullptr;
    return new GuardedCamera(made);
}

int GuardedCamera::cameraKind() {
    if (m_kind >= 0) return m_kind;
    const int k = call<int>("cameraKind", timeouts().controlMs, -1, [](CameraInterface& d) { return d.cameraKind(); });
    if (k >= 0) m_kind = k;
    return k < 0 ? 1 : k;
}

bool GuardedCamera::isConnected() {
    if (m_worker->faulted.load()) return false;
    return call<bool>("isConnected", timeouts().frameMs, false, [](CameraInterface& d) { return d.isConnected(); });
}

CameraInfo GuardedCamera::cameraInfo() {
    const std::optional<CameraInfo> r = call<std::optional<CameraInfo>>(
        "cameraInfo", timeouts().controlMs, std::nullopt,
        [](CameraInterface& d) { return std::optional<CameraInfo>(d.cameraInfo()); });
    if (r) {
        m_cachedInfo = *r;
        m_infoKnown = true;
    }
    return m_cachedInfo;
}

}  // namespace mm
