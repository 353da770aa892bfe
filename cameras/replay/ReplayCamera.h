#pragma once
// A camera that streams the pictures of a folder (BMP, PNG or JPEG, sorted by name, looping) the
// way a real camera streams: frames arrive on the camera's own thread at a set rate, are counted,
// and are handed over by fetchImage once each. One camera per folder given with --camera-replay;
// the family is searched after the vendor families, and only when folders were given.
//
// With a rate of 0 the camera delivers a frame only when asked (stepFrame or simulateTrigger),
// which gives tests a deterministic camera.

#include "cameras/CameraInterface.h"

#include <QSet>
#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mm {

class ReplayCamera : public CameraInterface {
    Q_OBJECT
public:
    // The folders (one camera each) and the frame rate the family serves.
    static void setSources(const QStringList& folders, double fps);
    static QStringList sourceFolders();
    static double sourceFps();
    // The stable serial number of a folder: the same folder gives the same camera number.
    static QByteArray serialForFolder(const QString& folder);

    explicit ReplayCamera(const CameraInfo& info = CameraInfo(), QObject* parent = nullptr);
    ~ReplayCamera() override;

    bool open() override;
    void close() override;
    bool startGrab() override;
    void stopGrab() override;
    void release() override;
    bool reconnect() override;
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
    void setMirror(bool horizontal, bool vertical) override;
    void setCaptureSpeed(int) override {}
    void setParam(const QVariant&, int) override {}
    void getParam(const QVariant&, QVariant*, int) override {}
    bool takeFrameCount(int* frames) override { return countFramesSinceLastTake(frames); }
    void setExternalTrigger(bool on) override;
    void simulateTrigger() override { stepFrame(); }
    void imageSize(int* width, int* height) override;
    QString iid() override { return QString::fromLatin1(CameraIid::Replay); }
    QString serialNumber() override { return m_info.serialText(); }
    bool fetchImage(uint8_t* destination) override { return handOverFrame(destination); }
    void loadDefaults(SystemParams*, int) override {}
    QList<CameraInfo> enumerate() override;
    int deviceCount() override { return sourceFolders().size(); }
    CameraInterface* createCamera(const CameraInfo& info) override;
    int cameraKind() override { return 1; }
    bool isConnected() override { return m_connected.load() != 0; }

    // Reads the next picture of the folder and delivers it as a frame; false when no picture of
    // the folder could be read in a whole round (the camera then counts as lost).
    bool stepFrame();
    QString folder() const { return m_folder; }
    QStringList files() const;

private:
    static QStringList listPictures(const QString& folder);
    bool loadFrame(const QString& file, std::vector<uint8_t>* packed);
    void streamLoop();
    void stopStream();

    QString m_folder;
    double m_fps = 0;
    bool m_opened = false;
    bool m_mirrorH = false;
    bool m_mirrorV = false;
    bool m_externalTrigger = false;

    mutable std::mutex m_streamMutex;  // files, position, the stream thread's state
    QStringList m_files;
    int m_next = 0;
    int m_failedInARow = 0;
    QSet<QString> m_scaledFiles;  // pictures of another size, reported once

    std::thread m_thread;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

}  // namespace mm
