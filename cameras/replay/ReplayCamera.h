#pragma once
// A camera that streams the pictures of a folder (BMP, PNG or JPEG, sorted by name, looping) the
// way a real camera streams: frames arrive on the camera's own thread at a set rate, are counted,
// and are handed over by fetchImage once each. Each picture is decoded once and again only when
// its file changes (ReplayFrameCache); a picture that cannot be used is reported once and skipped.
//
// With a rate of 0 the camera delivers a frame only when asked (stepFrame or the software
// trigger), which gives tests a deterministic camera.

#include "cameras/CameraInterface.h"
#include "cameras/replay/ReplayFrameCache.h"

#include <QSet>
#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mm {

class ReplayCamera : public CameraInterface {
    Q_OBJECT
public:
    explicit ReplayCamera(const CameraInfo& info = CameraInfo(), QObject* parent = nullptr,
                          ReplayFrameCache* cache = &ReplayFrameCache::shared());
    ~ReplayCamera() override;

    bool open() override;
    void close() override;
    bool startGrab() override;
    void stopGrab() override;
    bool reconnect() override;
    void setColorMode(bool on) override;
    int cameraKind() override { return 1; }

    // Delivers the next usable picture of the folder as a frame; false when no picture of the
    // folder could be used in a whole round (the camera then counts as lost).
    bool stepFrame();
    QString folder() const { return m_folder; }
    QStringList files() const;

private:
    ReplayFrameCache::Format format() const;  // under m_streamMutex
    void setMirrorFlag(bool horizontal, bool on);  // horizontal: which of the two mirrors
    bool setExternalTriggerMode(bool on);
    void streamLoop();
    void stopStream();
    void reportOnce(const QString& message);

    ReplayFrameCache* m_cache;
    QString m_folder;
    double m_fps = 0;
    bool m_opened = false;
    bool m_externalTrigger = false;

    mutable std::mutex m_streamMutex;  // files, position, mirror, what was reported
    QStringList m_files;
    int m_next = 0;
    bool m_mirrorH = false;
    bool m_mirrorV = false;
    QString m_lastReport;  // the last camera-level problem, logged once until it changes

    std::thread m_thread;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

}  // namespace mm
