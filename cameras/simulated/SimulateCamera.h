#pragma once
// A virtual camera that stands in when no real camera can be used: it never streams and shows
// the stored template images 0 and 1 of the fifth detection in turn, one per software trigger.
// It has the settings of a real camera and keeps what is set, without effect on its pictures.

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
    void setColorMode(bool on) override;
    // Copies the whole frame buffer every time and never reports a new frame.
    bool fetchImage(uint8_t* destination) override;
    // Reports frames and leaves the count as it was, so that supervision never finds it lost.
    bool takeFrameCount(int*) override { return true; }
    bool isConnected() override { return true; }
    void imageSize(int* width, int* height) override;
    int cameraKind() override { return 0; }

    // The file the next trigger loads, relative to the working folder.
    QString nextFileName() const;

private:
    bool loadNextPicture();

    int m_imageCounter = 0;
};

}  // namespace mm
