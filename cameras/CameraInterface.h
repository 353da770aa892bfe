#pragma once
// The one face every camera shows the rest of the monitor, whatever its make: a handful of
// operations (open, grab, hand over frames, come back after a loss) and a list of named features
// for its settings. The cycle polls fetchImage, the camera view applies the settings as features,
// and cameras are found and made by their family (CameraFamily).
//
// Frame format: 8-bit grey, rows packed (width x height bytes), or in colour mode four bytes per
// pixel in the memory order blue, green, red, 0 (the layout of a 32-bit RGB QImage).

#include "cameras/CameraFeature.h"
#include "cameras/CameraInfo.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace mm {

class CameraInterface : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 1920;
    static constexpr int kDefaultHeight = 1080;

    explicit CameraInterface(QObject* parent = nullptr);
    ~CameraInterface() override;

    // Connects to the device of the stored record, learns the image size and sizes the frame
    // buffer; true on success.
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool startGrab() = 0;
    virtual void stopGrab() = 0;
    // stopGrab then close, unless the driver keeps its connection through a loss.
    virtual void release();
    // Tries to get a lost camera back; true when it streams again.
    virtual bool reconnect() = 0;
    // Colour mode on or off, before open; recomputes the frame byte length.
    virtual void setColorMode(bool on);
    // Copies the newest frame (frame byte length) into destination when a new one is there;
    // true once per frame.
    virtual bool fetchImage(uint8_t* destination);
    // Frames received since the previous call; true when there were any.
    virtual bool takeFrameCount(int* frames);
    virtual bool isConnected();
    virtual void imageSize(int* width, int* height);
    virtual QString serialNumber();
    virtual CameraInfo cameraInfo();
    virtual QString iid();
    virtual int cameraKind() = 0;  // 0 simulated, 1 visible light, 2 thermal

    // The settings. The defaults serve the driver's own table (m_features).
    virtual QList<CameraFeature> features();
    virtual bool setFeature(const QString& name, const QVariant& value);
    virtual QVariant queryFeature(const QString& name, const QVariant& request);

    std::optional<CameraFeature> feature(const QString& name);
    // Current values of the Integer and Boolean features.
    QMap<QString, int> featureValues();

    // The settings by the names the settings records use. Each sets one feature; a camera
    // without it ignores the call.
    void setExposure(int ms) { setFeature(CameraFeatures::Exposure, ms); }
    void setGain(int gain) { setFeature(CameraFeatures::Gain, gain); }
    void setSharpness(int sharpness) { setFeature(CameraFeatures::Sharpness, sharpness); }
    void setContrast(int contrast) { setFeature(CameraFeatures::Contrast, contrast); }
    void setGamma(int gamma) { setFeature(CameraFeatures::Gamma, gamma); }
    void setWideDynamicRange(bool on) { setFeature(CameraFeatures::WideDynamicRange, on); }
    void setAutoExposure(bool on) { setFeature(CameraFeatures::AutoExposure, on); }
    void onceWhiteBalance() { setFeature(CameraFeatures::WhiteBalanceOnce, QVariant()); }
    void setMirror(bool horizontal, bool vertical);
    void setCaptureSpeed(int speed) { setFeature(CameraFeatures::CaptureSpeed, speed); }
    void setExternalTrigger(bool on) { setFeature(CameraFeatures::ExternalTrigger, on); }
    void simulateTrigger() { setFeature(CameraFeatures::SoftwareTrigger, QVariant()); }
    // on: starts the automatic exposure, empty answer. off: stops it and answers
    // {"ExposureTime": µs, "Gain": gain}; empty when the camera has none.
    QJsonObject autoExposure(bool on);
    // Back to the device's defaults, the given settings applied again; answers the values the
    // device then has (feature name -> value), empty when the camera has no defaults to load.
    QMap<QString, int> loadDefaults(const QVariantMap& reapply);
    // Thermal cameras: the temperature regions (kind 0) and one region's temperature.
    void setParam(const QVariant& value, int kind);
    void getParam(const QVariant& request, QVariant* answer, int kind);

    // Bytes of one frame in the current colour mode.
    size_t frameByteLength() const { return m_frameBytes; }

protected:
    // The driver callback's side of the hand-over: copies one converted frame (frame byte length)
    // into the frame buffer under the mutex, counts it and raises the new-frame flag.
    void deliverFrame(const uint8_t* frame, size_t bytes);
    // The cycle's side: copies the buffer only when a new frame is there; true once per frame.
    bool handOverFrame(uint8_t* destination);
    bool countFramesSinceLastTake(int* frames);
    // Sets the size and colour mode and sizes the frame buffer to match (cleared to black).
    void allocateFrame(int width, int height, bool colour);
    void setFrameLength(int width, int height, bool colour);

    CameraInfo m_info;
    FeatureTable m_features;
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
