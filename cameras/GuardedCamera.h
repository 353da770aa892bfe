#pragma once
// Wraps one camera so that a driver that blocks or throws cannot hang or crash the caller: every
// call runs through a GuardedCall (own worker thread, a time limit per class of call, exceptions
// caught). While the driver hangs, calls answer at once with their failure value (no frames, not
// connected); a call that threw or overran marks the camera faulted, so that the connection
// supervision finds it lost, and a successful open or reconnect clears the fault.
//
// Frames come back through the wrapper's own staging buffer, so a late answer from a hung driver
// never writes into the caller's destination.

#include "cameras/CameraInterface.h"
#include "cameras/GuardedCall.h"

#include <memory>

namespace mm {

class GuardedCamera : public CameraInterface {
    Q_OBJECT
public:
    using Timeouts = GuardedCall::Timeouts;
    static Timeouts& timeouts() { return GuardedCall::timeouts(); }

    // Takes ownership of the driver.
    explicit GuardedCamera(CameraInterface* driver, QObject* parent = nullptr);
    ~GuardedCamera() override;

    bool hung() const { return m_call.hung(); }
    bool faulted() const { return m_call.faulted(); }
    // The wrapped driver (for tests).
    CameraInterface* driver() const { return m_driver; }

    bool open() override;
    void close() override;
    bool startGrab() override;
    void stopGrab() override;
    void release() override;
    bool reconnect() override;
    void setColorMode(bool on) override;
    bool fetchImage(uint8_t* destination) override;
    bool takeFrameCount(int* frames) override;
    bool isConnected() override;
    void imageSize(int* width, int* height) override;
    QString serialNumber() override;
    CameraInfo cameraInfo() override;
    QString iid() override { return m_info.iid; }
    int cameraKind() override;
    QList<CameraFeature> features() override;
    bool setFeature(const QString& name, const QVariant& value) override;
    QVariant queryFeature(const QString& name, const QVariant& request) override;

private:
    template <class F>
    void runVoid(const QByteArray& what, GuardedCall::Limit limit, F fn) {
        m_call.run(what, limit, false, [fn]() mutable {
            fn();
            return true;
        });
    }
    void refreshSize();

    CameraInterface* m_driver;  // owned by m_call
    GuardedCall m_call;
    std::shared_ptr<std::vector<uint8_t>> m_staging;
    int m_kind = -1;
};

}  // namespace mm
