#pragma once
// One GenICam camera (GigE Vision or USB3 Vision) driven through the Aravis library. The device is
// found by its serial number, opened with the image size it is configured for (kept over a
// reconnection), and streamed into a pool of buffers that a grab thread of our own empties: each
// finished buffer is converted to the frame format, handed over and given back to the pool.
//
// Settings are the device's own GenICam features, mapped to the scales of the settings records;
// a setting the device does not have is not offered. A lost device (the library reports the
// control channel lost, or it is gone from the bus) is found again by its serial number.

#include "cameras/CameraInterface.h"

#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct _ArvCamera;
struct _ArvStream;
struct _ArvBuffer;
struct _ArvDevice;

namespace mm {

class GenicamCamera : public CameraInterface {
    Q_OBJECT
public:
    static constexpr int kBufferCount = 8;
    // The frame rate taken as full speed: a camera's maximum may be far above what the cycle can use.
    static constexpr double kFullSpeedFps = 30.0;

    explicit GenicamCamera(const CameraInfo& info, QObject* parent = nullptr);
    ~GenicamCamera() override;

    bool open() override;
    void close() override;
    bool startGrab() override;
    void stopGrab() override;
    bool reconnect() override;
    int cameraKind() override { return 1; }

    // The image size to ask the device for at the next open (0: the size it is configured for).
    void setWantedSize(int width, int height) {
        m_wantedWidth = width;
        m_wantedHeight = height;
    }

    // The library's device list is process-wide; every use of it goes through this lock.
    static std::mutex& libraryMutex();

    // What the device reports now, in its own units ("ExposureTime" µs, "Gain", "Gamma",
    // "AcquisitionFrameRate", "PixelFormat"); entries it cannot answer are left out.
    QVariantMap deviceValues();
    struct StreamCounts {
        uint64_t completed = 0;   // buffers filled completely
        uint64_t failed = 0;      // buffers with missing packets or errors
        uint64_t underruns = 0;   // frames lost for want of a free buffer
    };
    StreamCounts streamCounts();

private:
    bool findDevice(bool refreshList, QByteArray* id);
    bool choosePixelFormat();
    void buildFeatures();
    void grabLoop();
    void convertAndDeliver(_ArvBuffer* buffer);
    void markLost(const char* why);
    static void onControlLost(_ArvDevice* device, void* self);

    // Settings on the device.
    bool setExposureMs(int ms);
    bool setGainScaled(int gain);
    bool setScaled(const char* feature, int value, int scaleMax);
    bool setCaptureSpeedLevel(int level);
    bool setBooleanFeature(const char* feature, bool on);
    bool setTrigger(bool external);
    bool runAutoExposure(bool on);
    bool loadDeviceDefaults(const QVariantMap& reapply);
    void readBackValues();
    bool has(const char* feature);

    _ArvCamera* m_camera = nullptr;
    _ArvStream* m_stream = nullptr;
    unsigned long m_lostHandler = 0;
    int64_t m_pixelFormat = 0;
    int m_wantedWidth = 0;   // the size of the first open, asked for again after a reconnection
    int m_wantedHeight = 0;

    std::thread m_grabThread;
    std::atomic<bool> m_grabbing{false};
    std::vector<uint8_t> m_conversion;  // grab thread only
    std::atomic<uint64_t> m_rejected{0};
};

}  // namespace mm
