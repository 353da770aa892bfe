#pragma once
// Notices a camera that stops delivering during production and brings it back: once a second it
// counts the frames of the last second; a grabbing camera that delivered none is asked whether it
// is still connected, and a lost one is released, recorded and tried again every second, with its
// settings applied afresh once it is back. The camera view owns one per camera.

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace mm {

class CameraInterface;
struct SystemParams;

// Applies the live settings of camera c to a camera in the fixed order; grabbing follows the
// stop/start of the stream.
void applyCameraSettings(CameraInterface* camera, int c, const SystemParams& params, bool* grabbing);

// Copies values read back from a camera (feature name -> value) into camera c's entries of the
// table: Exposure to exposeTime, Gain to adjustPlus, Sharpness to sharp, Contrast to contrast,
// Gamma to gamma. Entries the camera did not report stay as they are.
void copyCameraValues(const QMap<QString, int>& values, int c, SystemParams* table);

// "Restore defaults" of the camera settings: resets camera c to its device defaults, applies the
// table's capture speed, automatic exposure and automatic shading again, and copies the values the
// device then has into the table. False when the camera has no defaults to load.
bool loadCameraDefaults(CameraInterface* camera, int c, SystemParams* table);

class CameraSupervision : public QObject {
    Q_OBJECT
public:
    CameraSupervision(CameraInterface* camera, int cameraIndex, QObject* parent = nullptr);

    // Runs one supervision step (the timer calls it once a second).
    void tick();
    void start(int intervalMs = 1000);

    bool connected() const { return m_connected; }
    bool grabbing = false;
    int lossCounter() const { return m_lossCounter; }
    int framesLastSecond() const { return m_frames; }

    // Applies the settings after a reconnection (applyCameraSettings with the live settings by default).
    std::function<void()> applySettings;
    // Where the loss record goes; its owner points it at the record log (none: not recorded).
    std::function<void(const QString&)> record;

signals:
    void lost();
    void reconnected();
    void repaint();

private:
    CameraInterface* m_camera;
    int m_index;
    QTimer m_timer;
    bool m_connected = true;
    int m_lossCounter = 1;
    int m_frames = 0;
};

}  // namespace mm
