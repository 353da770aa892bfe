#pragma once
// Wraps one driver object so that a driver that blocks or throws cannot hang or crash the caller.
// Every call into the driver runs on the wrapper's own worker thread and is awaited with a time
// limit; exceptions are caught there. A call that overruns leaves the driver "hung": further calls
// answer at once with their failure value (no frames, not connected) until the driver returns.
// A call that threw or overran marks the camera faulted, so that the connection supervision finds
// it lost; a successful reconnect clears the fault.
//
// Results come back by value and frames through the wrapper's own staging buffer, so a late
// answer from a hung driver never writes into memory the caller has moved on from.
//
// Because the calls run on the worker thread, a driver must not rely on the caller's thread or
// event loop (no QTimer started inside open); its frames come from its own SDK thread anyway.

#include "cameras/CameraInterface.h"

#include <functional>
#include <memory>
#include <optional>

namespace mm {

class GuardedCamera : public CameraInterface {
    Q_OBJECT
public:
    struct Timeouts {
        int openMs = 10000;    // open, reconnect, enumerate, createCamera, loadDefaults
        int controlMs = 3000;  // grabbing, settings, queries
        int frameMs = 1000;    // fetchImage, takeFrameCount, isConnected
    };
    static Timeouts& timeouts();

    // Takes ownership of the driver.
    explicit GuardedCamera(CameraInterface* driver, QObject* parent = nullptr);
    ~GuardedCamera() override;

    // True while the last overrunning call has not returned yet.
    bool hung() const;
    // True after a call threw or overran, until a successful open or reconnect.
    bool faulted() const;
    // The wrapped driver (for tests and for operations only the driver's family knows).
    CameraInterface* driver() const;

    bool open() override;
    void close() override;
    bool startGrab() override;
    void stopGrab() override;
    void release() override;
    bool reconnect() override;
    QJsonObject autoExposure(bool on) override;
    void setExposure(int ms) override;
    void setGain(int gain) override;
    void setSharpness(int sharpness) override;
    void setContrast(int contrast) override;
    void setGamma(int gamma) override;
    void spare() override;
    void setWideDynamicRange(bool on) override;
    void onceWhiteBalance() override;
    void setAutoExposure(bool on) override;
    void setColorMode(bool on) override;
    void setDisplayWindow(QWidget* widget) override;
    void setMirror(bool horizontal, bool vertical) override;
    void setCaptureSpeed(int speed) override;
    void setParam(const QVariant& value, int kind) override;
    void getParam(const QVariant& request, QVariant* answer, int kind) override;
    bool takeFrameCount(int* frames) override;
    void setExternalTrigger(bool on) override;
    void simulateTrigger() override;
    void imageSize(int* width, int* height) override;
    QString iid() override;
    QString serialNumber() override;
    bool fetchImage(uint8_t* destination) override;
    void loadDefaults(SystemParams* table, int camera) override;
    QList<CameraInfo> enumerate() override;
    int deviceCount() override;
    CameraInterface* createCamera(const CameraInfo& info) override;
    int cameraKind() override;
    bool isConnected() override;
    CameraInfo cameraInfo() override;

private:
    struct Worker;

    // Runs fn(driver) on the worker; fallback when hung, overrunning or throwing.
    template <class R>
    R call(const char* what, int timeoutMs, R fallback, std::function<R(CameraInterface&)> fn);
    void callVoid(const char* what, int timeoutMs, std::function<void(CameraInterface&)> fn);
    void refreshSize();

    std::shared_ptr<Worker> m_worker;
    QString m_iid;
    int m_kind = -1;
    CameraInfo m_cachedInfo;
    bool m_infoKnown = false;
};

}  // namespace mm
