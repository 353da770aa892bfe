#pragma once
// DO3THINK area-scan cameras through the DVP layer (DvpSdk.h). Frames come on the SDK's thread to
// the stream callback, of which one in (decimation + 1) is kept (the capture speed); the SDK's
// event 7 reports a disconnection. Reconnecting opens the camera again by its friendly name.

#include "cameras/CameraFamily.h"
#include "cameras/CameraInterface.h"
#include "cameras/areascan/DvpSdk.h"

#include <atomic>
#include <vector>

namespace mm {

class Do3thinkCamera : public CameraInterface {
    Q_OBJECT
public:
    static constexpr const char* kIid = "do3thinkcamera_IID";

    Do3thinkCamera(dvp::Sdk* sdk, const CameraInfo& info, const dvp::DeviceInfo& device, QObject* parent = nullptr);
    ~Do3thinkCamera() override;

    bool open() override;
    void close() override;
    bool startGrab() override;
    void stopGrab() override;
    bool reconnect() override;
    int cameraKind() override { return 1; }

private:
    static int onEvent(dvp::Handle handle, int event, void* context);
    static int onStream(dvp::Handle handle, int event, void* context, const dvp::FrameInfo* frame, const uint8_t* data);
    void frame(const dvp::FrameInfo* info, const uint8_t* data);
    void buildFeatures();
    bool loadDeviceDefaults(const QVariantMap& reapply);
    void setTargetFormat();

    dvp::Sdk* m_sdk;
    dvp::Handle m_handle = 0;
    dvp::DeviceInfo m_device;
    bool m_colourSensor = false;
    dvp::Roi m_roi;
    std::atomic<int> m_decimation{0};
    int m_decimationCounter = 0;  // stream thread only
    std::vector<uint8_t> m_conversion;
};

class Do3thinkFamily : public CameraFamily {
public:
    explicit Do3thinkFamily(dvp::Sdk* sdk) : m_sdk(sdk) {}
    QString iid() const override { return QString::fromLatin1(Do3thinkCamera::kIid); }
    QList<CameraInfo> enumerate() override;
    int deviceCount() override;
    CameraInterface* createCamera(const CameraInfo& info) override;

private:
    dvp::Sdk* m_sdk;
    std::vector<dvp::DeviceInfo> m_devices;  // grows with every search
};

}  // namespace mm
