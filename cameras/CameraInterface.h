#pragma once
// The one face every camera shows the rest of the monitor, whatever its make. A driver per camera
// family derives from it; the cycle polls fetchImage, the camera view applies the settings through
// it, and the registry finds and creates cameras through a prototype of each family.
//
// Frame format: 8-bit grey, rows packed (width x height bytes), or in colour mode four bytes per
// pixel in the memory order blue, green, red, 0 (the layout of a 32-bit RGB QImage).

#include "cameras/CameraInfo.h"

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <vector>

class QWidget;

namespace mm {

struct SystemParams;

class CameraInterface : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 1920;
    static constexpr int kDefaultHeight = 1080;

    explicit CameraInterface(QObject* parent = nullptr);
    ~CameraInterface() override;

    // The operations, in the order every driver knows them by.
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool startGrab() = 0;
    virtual void stopGrab() = 0;
    virtual void release() = 0;
    virtual bool reconnect() = 0;
    virtual QJsonObject autoExposure(bool on) = 0;
    virtual void setExposure(int ms) = 0;
    virtual void setGain(int gain) = 0;             // 0..64
    virtual void setSharpness(int sharpness) = 0;   // 0..100
    virtual void setContrast(int contrast) = 0;     // 0..200
    virtual void setGamma(int gamma) = 0;           // 0..250
    virtual void spare() = 0;
    virtual void setWideDynamicRange(bool on) = 0;
    virtual void onceWhiteBalance() = 0;
    virtual void setAutoExposure(bool on) = 0;
    virtual void setColorMode(bool on) = 0;
    virtual void setDisplayWindow(QWidget* widget) = 0;
    virtual void setMirror(bool horizontal, bool vertical) = 0;
    virtual void setCaptureSpeed(int speed) = 0;
    virtual void setParam(const QVariant& value, int kind) = 0;
    virtual void getParam(const QVariant& request, QVariant* answer, int kind) = 0;
    virtual bool takeFrameCount(int* frames) = 0;
    virtual void setExternalTrigger(bool on) = 0;
    virtual void simulateTrigger() = 0;
    virtual void imageSize(int* width, int* height) = 0;
    virtual QString iid() = 0;
    virtual QString serialNumber() = 0;
    virtual bool fetchImage(uint8_t* destination) = 0;
    // The table is the settings record; the camera's entries of exposeTime, adjustPlus, sharp,
    // contrast and gamma receive the values read back from the device.
    virtual void loadDefaults(SystemParams* table, int camera) = 0;
    virtual QList<CameraInfo> enumerate() = 0;
    virtual int deviceCount() = 0;
    virtual CameraInterface* createCamera(const CameraInfo& info) = 0;
    virtual int cameraKind() = 0;  // 0 simulated, 1 visible light, 2 thermal
    virtual bool isConnected() = 0;
    virtual CameraInfo cameraInfo();

    // Bytes of one frame in the current colour mode.
    size_t frameByteLength() const { return m_frameBytes; }

protected:
    // The driver callback's side of the hand-over: copies one converted frame (frame byte length)
    // into the frame buffer under the mutex, counts it and raises the new-frame flag.
    void deliverFrame(const uint8_t* frame, size_t bytes);
    // The cycle's side: copies the buffer only when a new frame is there; true once per frame.
    bool handOverFrame(uint8_t* destination);
    // Frames received since the previous call.
    bool countFramesSinceLastTake(int* frames);
    // Sets the size and colour mode and sizes the frame buffer to match (cleared to black).
    void allocateFrame(int width, int height, bool colour);
    void setFrameLength(int width, int height, bool colour);

    CameraInfo m_info;
    int32_t m_width = kDefaultWidth;
    int32_t m_height = kDefaultHeight;
    size_t m_frameBytes = size_t(kDefaultWidth) * kDefaultHeight;
    std::vector<uint8_t> m_frame;
    QMutex m_frameMutex;
    std::atomic<uint8_t> m_newFrame{0};
    std::atomic<uint32_t> m_framesTotal{0};
    uint32_t m_framesAtLastTake = 0;
    std::atomic<uint8_t> m_connected{0};
    bool m_colorMode = false;
};

}  // namespace mm

Q_DECLARE_METATYPE(mm::CameraInfo)
