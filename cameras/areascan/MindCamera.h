#pragma once
// MindVision area-scan cameras through the SDK layer (MindSdk.h). Frames come on the SDK's
// thread, are processed by the SDK into mono 8 or 24-bit colour and converted to the frame
// format; the SDK's connection-status callback reports a disconnection and a return.

#include "cameras/CameraFamily.h"
#include "cameras/CameraInterface.h"
#include "cameras/areascan/MindSdk.h"

#include <vector>

namespace mm {

class MindCamera : public CameraInterface {
    Q_OBJECT
public:
    static constexpr const char* kIid = "mindcamera_IID";

    MindCamera(mind::Sdk* sdk, const CameraInfo& info, const mind::DeviceDescription& description,
               QObject* parent = nullptr);
    ~MindCamera() override;

    bool open() override;
    void close() override;
    bool startGrab() override;
    void stopGrab() override;
    bool reconnect() override;
    int cameraKind() override { return 1; }

private:
    static void onFrame(mind::Handle handle, const uint8_t* raw, const mind::FrameHead* head, void* context);
    static void onConnection(mind::Handle handle, unsigned status, void* context);
    void frame(const uint8_t* raw, const mind::FrameHead* head);
    void buildFeatures();
    bool autoExposureRunning(bool on);

    mind::Sdk* m_sdk;
    mind::Handle m_handle = 0;
    mind::DeviceDescription m_description;
    mind::Capability m_capability;
    bool m_colourSensor = false;
    std::vector<uint8_t> m_conversion;  // what the SDK processed
    std::vector<uint8_t> m_third;       // after the colour-to-frame conversion
};

class MindFamily : public CameraFamily {
public:
    explicit MindFamily(mind::Sdk* sdk) : m_sdk(sdk) {}
    QString iid() const override { return QString::fromLatin1(MindCamera::kIid); }
    QList<CameraInfo> enumerate() override;
    int deviceCount() override;
    CameraInterface* createCamera(const CameraInfo& info) override;

private:
    mind::Sdk* m_sdk;
    std::vector<mind::DeviceDescription> m_devices;  // of the last search
};

}  // namespace mm
