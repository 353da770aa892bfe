#pragma once
// Hikrobot MVS area-scan cameras (GigE and USB) through the camera-control layer (MvccSdk.h).
// Frames come on the library's thread to the image callback; a colour sensor in colour mode is
// converted to 24-bit RGB by the library and then to blue, green, red, 0; a disconnection comes
// as the library's exception 0x8001.

#include "cameras/CameraFamily.h"
#include "cameras/CameraInterface.h"
#include "cameras/areascan/MvccSdk.h"

#include <memory>
#include <vector>

namespace mm {

class HikCamera : public CameraInterface {
    Q_OBJECT
public:
    static constexpr const char* kIid = "hikcamera_IID";

    HikCamera(mvcc::Sdk* sdk, const CameraInfo& info, QObject* parent = nullptr);
    ~HikCamera() override;

    bool open() override;
    void close() override;
    bool startGrab() override;
    void stopGrab() override;
    bool reconnect() override;
    int cameraKind() override { return 1; }

    // The devices of the last search that are Hikrobot's (manufacturer contains "Hik" or "GEV").
    static std::vector<mvcc::DeviceInfo> keptDevices(mvcc::Sdk* sdk);

private:
    static void onImage(const uint8_t* data, const mvcc::FrameOutInfo* info, void* user);
    static void onException(unsigned messageType, void* user);
    void image(const uint8_t* data, const mvcc::FrameOutInfo* info);
    bool openDevice(const mvcc::DeviceInfo& device);
    void buildFeatures();
    bool setFloat(const char* name, float value);
    bool setScaledFloat(const char* name, int value, int scaleMax);
    bool loadDeviceDefaults(const QVariantMap& reapply);

    mvcc::Sdk* m_sdk;
    mvcc::Handle m_handle = nullptr;
    bool m_haveDevice = false;
    mvcc::DeviceInfo m_device;
    bool m_colourSensor = false;
    unsigned m_bayerFormat = 0;  // read, not used further
    std::vector<uint8_t> m_conversion;  // 24-bit RGB from the library
    std::vector<uint8_t> m_third;       // the frame after the colour-to-frame conversion
};

class HikFamily : public CameraFamily {
public:
    // Uses the given layer (not owned; it outlives the family).
    explicit HikFamily(mvcc::Sdk* sdk) : m_sdk(sdk) {}
    QString iid() const override { return QString::fromLatin1(HikCamera::kIid); }
    QList<CameraInfo> enumerate() override;
    int deviceCount() override { return 12; }
    CameraInterface* createCamera(const CameraInfo& info) override { return new HikCamera(m_sdk, info); }

private:
    mvcc::Sdk* m_sdk;
};

}  // namespace mm
