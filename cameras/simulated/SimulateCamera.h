#pragma once
// Two virtual cameras that stand in when no real camera can be used: they never stream and show
// the stored template images 0 and 1 of the fifth detection in turn, one per manual trigger.

#include "cameras/CameraInterface.h"

namespace mm {

class SimulateCamera : public CameraInterface {
    Q_OBJECT
public:
    explicit SimulateCamera(const CameraInfo& info = CameraInfo(), QObject* parent = nullptr);

    bool open() override;
    void close() override {}
    bool startGrab() override { return true; }
    void stopGrab() override {}
    void release() override {}
    bool reconnect() override { return false; }
    QJsonObject autoExposure(bool) override { return {}; }
    void setExposure(int) override {}
    void setGain(int) override {}
    void setSharpness(int) override {}
    void setContrast(int) override {}
    void setGamma(int) override {}
    void spare() override {}
    void setWideDynamicRange(bool) override {}
    void onceWhiteBalance() override {}
    void setAutoExposure(bool) override {}
    void setColorMode(bool on) override;
    void setDisplayWindow(QWidget*) override {}
    void setMirror(bool, bool) override {}
    void setCaptureSpeed(int) override {}
    void setParam(const QVariant&, int) override {}
    void getParam(const QVariant&, QVariant*, int) override {}
    bool takeFrameCount(int*) override { return true; }
    void setExternalTrigger(bool) override {}
    void simulateTrigger() override;
    void imageSize(int* width, int* height) override;
    QString iid() override { return QString::fromLatin1(CameraIid::Simulate); }
    QString serialNumber() override { return m_serial; }
    bool fetchImage(uint8_t* destination) override;
    void loadDefaults(SystemParams*, int) override {}
    QList<CameraInfo> enumerate() override;
    int deviceCount() override { return 2; }
    CameraInterface* createCamera(const CameraInfo& info) override;
    int cameraKind() override { return 0; }
    bool isConnected() override { return true; }

    // The file the next trigger loads, relative to the working folder.
    QString nextFileName() const;

private:
    int m_imageCounter = 0;
    QString m_serial;
};

}  // namespace mm
