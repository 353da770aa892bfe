/*
 * Keeps one camera running during production and carries its settings between SystemParams and the
 * device. applyCameraSettings pushes camera c's entries to the device. loadCameraDefaults resets
 * the device and pulls its values back through copyCameraValues. CameraSupervision's timer calls
 * tick, which reads the frame count and questions the connection of a grabbing camera that
 * delivered nothing. It then calls reconnect on each tick until it succeeds, and applies the
 * settings again through applySettings. tick and the settings path share the grabbing flag.
 */
#include "cameras/CameraSupervision.h"

#include "text/TextTable.h"
#include "cameras/CameraInterface.h"
#include "params/Limits.h"
#include "params/SystemParams.h"

#include <QDebug>

namespace mm {

// A null camera or an index outside 0..kMaxCameras-1 does nothing. The capture speed is set while
// the stream is stopped. grabbing is false for that stretch and true again just before startGrab,
// so tick's loss check only applies to a stream meant to run. Mirroring is set last, after the
// restart.
void applyCameraSettings(CameraInterface* camera, int c, const SystemParams& p, bool* grabbing) {
    if (!camera || c < 0 || c >= kMaxCameras) return;
    camera->setExternalTrigger(false);
    camera->setExposure(p.exposeTime[c]);
    camera->setGain(p.adjustPlus[c]);
    camera->setContrast(p.contrast[c]);
    camera->setSharpness(p.sharp[c]);
    camera->setGamma(p.gamma[c]);
    camera->setWideDynamicRange(p.autoShading != 0);
    camera->setAutoExposure(p.autoExposure != 0);
    if (grabbing) *grabbing = false;
    camera->stopGrab();
    camera->setCaptureSpeed(p.captureSpeed);
    if (grabbing) *grabbing = true;
    camera->startGrab();
    camera->setMirror(p.mirrorH[c] != 0, p.mirrorV[c] != 0);
}

// Each of the five feature names is looked up in values. For example, a map holding only Exposure
// and Gain changes exposeTime[c] and adjustPlus[c] and leaves sharp, contrast and gamma alone.
void copyCameraValues(const QMap<QString, int>& values, int c, SystemParams* table) {
    if (!table || c < 0 || c >= kMaxCameras) return;
    const std::pair<const char*, int32_t*> targets[] = {
        {CameraFeatures::Exposure, &table->exposeTime[c]}, {CameraFeatures::Gain, &table->adjustPlus[c]},
        {CameraFeatures::Sharpness, &table->sharp[c]},     {CameraFeatures::Contrast, &table->contrast[c]},
        {CameraFeatures::Gamma, &table->gamma[c]},
    };
    for (const auto& [name, entry] : targets) {
        const auto it = values.find(QString::fromLatin1(name));
        if (it != values.end()) *entry = it.value();
    }
}

// The reapply map carries the table's capture speed and both automatic switches (as bools) into
// the device's default loading. An empty answer leaves the table untouched and returns false.
bool loadCameraDefaults(CameraInterface* camera, int c, SystemParams* table) {
    if (!camera || !table || c < 0 || c >= kMaxCameras) return false;
    const QVariantMap reapply{
        {QString::fromLatin1(CameraFeatures::CaptureSpeed), table->captureSpeed},
        {QString::fromLatin1(CameraFeatures::AutoExposure), table->autoExposure != 0},
        {QString::fromLatin1(CameraFeatures::WideDynamicRange), table->autoShading != 0},
    };
    const QMap<QString, int> values = camera->loadDefaults(reapply);
    if (values.isEmpty()) return false;
    copyCameraValues(values, c, table);
    return true;
}

CameraSupervision::CameraSupervision(CameraInterface* camera, int cameraIndex, QObject* parent)
    : QObject(parent), m_camera(camera), m_index(cameraIndex) {
    // liveParams() is evaluated at each call, so a reconnection applies the settings current at
    // that moment.
    applySettings = [this] { applyCameraSettings(m_camera, m_index, liveParams(), &grabbing); };
    connect(&m_timer, &QTimer::timeout, this, &CameraSupervision::tick);
}

void CameraSupervision::start(int intervalMs) { m_timer.start(intervalMs); }

void CameraSupervision::tick() {
    if (!m_camera) return;
    // takeFrameCount reads and updates the count through the pointer, so the last value goes in
    // and the new one is kept in m_frames.
    int frames = m_frames;
    const bool any = m_camera->takeFrameCount(&frames);
    m_frames = frames;

    // The connection is only questioned when no frames came, the stream should be running and the
    // camera counted as connected.
    if (!any && grabbing && m_connected) {
        m_connected = m_camera->isConnected();
        if (!m_connected) {
            // The camera's own number: the remembered list may name another camera after a swap.
            const QString serial = m_camera->serialNumber();
            m_camera->release();
            emit repaint();
            // The counter is used before it is incremented, and it starts at 1, so the first loss
            // is numbered 1.
            const QString sentence = tz("第%1次丢失相机, %2").arg(m_lossCounter).arg(serial);
            ++m_lossCounter;
            qWarning() << "camera" << m_index + 1 << "lost:" << serial;
            if (record) record(sentence);
            emit lost();
        }
    }
    // Also reached right after a loss in the same tick, so the first attempt comes at once; after
    // a failure, every later tick tries again.
    if (!m_connected) {
        m_connected = m_camera->reconnect();
        if (m_connected) {
            qInfo() << "camera" << m_index + 1 << "reconnected:" << m_camera->serialNumber();
            // The settings are applied before reconnected is emitted.
            if (applySettings) applySettings();
            emit reconnected();
        }
    }
}

}  // namespace mm
