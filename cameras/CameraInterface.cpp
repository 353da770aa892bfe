/*
 * Implements the shared camera base: fixed-size text copies for the camera record, settings
 * forwarded to the driver's FeatureTable, and the frame hand-over between a driver callback and
 * the polling cycle. A driver sizes the buffer with allocateFrame during open and pushes frames
 * with deliverFrame. The cycle takes them through fetchImage and takeFrameCount. The mutex guards
 * the buffer, its byte length and the new-frame flag.
 */
#include "cameras/CameraInterface.h"

#include <QDebug>
#include <cstring>

namespace mm {

void CameraInfo::setSerialNumber(const QByteArray& text) {
    // At most 63 of the 64 bytes are copied after zero-filling, so a 70-byte serial is cut to 63
    // and the last byte stays NUL.
    const size_t n = std::min(sizeof(serialNumber) - 1, size_t(text.size()));
    std::memset(serialNumber, 0, sizeof(serialNumber));
    std::memcpy(serialNumber, text.constData(), n);
}

void CameraInfo::setAddress(const QByteArray& text) {
    const size_t n = std::min(sizeof(address) - 1, size_t(text.size()));
    std::memset(address, 0, sizeof(address));
    std::memcpy(address, text.constData(), n);
}

CameraInterface::CameraInterface(QObject* parent) : QObject(parent) {}

CameraInterface::~CameraInterface() = default;

void CameraInterface::release() {
    // Streaming stops before the connection closes.
    stopGrab();
    close();
}

void CameraInterface::setColorMode(bool on) {
    QMutexLocker lock(&m_frameMutex);
    // Width and height stay the same and only the byte length changes: 1920x1080 goes from 2073600
    // to 8294400 bytes. An allocated buffer is resized and blanked, and an unallocated one stays
    // empty until allocateFrame. Any pending frame is dropped.
    setFrameLength(m_width, m_height, on);
    if (!m_frame.empty()) m_frame.assign(m_frameBytes, 0);
    m_newFrame = 0;
}

bool CameraInterface::fetchImage(uint8_t* destination) { return handOverFrame(destination); }

bool CameraInterface::takeFrameCount(int* frames) { return countFramesSinceLastTake(frames); }

bool CameraInterface::isConnected() { return m_connected.load() != 0; }

void CameraInterface::imageSize(int* width, int* height) {
    if (width) *width = m_width;
    if (height) *height = m_height;
}

QString CameraInterface::serialNumber() { return m_info.serialText(); }

CameraInfo CameraInterface::cameraInfo() { return m_info; }

QString CameraInterface::iid() { return m_info.iid; }

QList<CameraFeature> CameraInterface::features() { return m_features.list(); }

bool CameraInterface::setFeature(const QString& name, const QVariant& value) {
    QString reason;
    if (m_features.set(name, value, &reason)) return true;
    // A feature the camera does not have is no fault: the settings are the same for every make.
    if (m_features.contains(name)) qWarning() << "camera" << m_info.serialText() << ":" << reason;
    return false;
}

QVariant CameraInterface::queryFeature(const QString& name, const QVariant& request) {
    return m_features.query(name, request);
}

std::optional<CameraFeature> CameraInterface::feature(const QString& name) {
    for (const CameraFeature& f : features())
        if (f.name == name) return f;
    return std::nullopt;
}

QMap<QString, int> CameraInterface::featureValues() {
    QMap<QString, int> values;
    for (const CameraFeature& f : features())
        if (f.kind == CameraFeature::Kind::Integer || f.kind == CameraFeature::Kind::Boolean)
            values.insert(f.name, f.value);
    return values;
}

void CameraInterface::setMirror(bool horizontal, bool vertical) {
    setFeature(CameraFeatures::MirrorHorizontal, horizontal);
    setFeature(CameraFeatures::MirrorVertical, vertical);
}

QJsonObject CameraInterface::autoExposure(bool on) {
    // Returns empty both when the set fails and when starting. Only stopping reads Exposure and
    // Gain back from the table, which holds what the driver stored, and it converts ms to µs: 20
    // ms gives 20000.
    if (!setFeature(CameraFeatures::AutoExposureRunning, on) || on) return {};
    const QMap<QString, int> values = featureValues();
    QJsonObject answer;
    if (values.contains(CameraFeatures::Exposure))
        answer.insert(QStringLiteral("ExposureTime"), values.value(CameraFeatures::Exposure) * 1000);
    if (values.contains(CameraFeatures::Gain)) answer.insert(QStringLiteral("Gain"), values.value(CameraFeatures::Gain));
    return answer;
}

QMap<QString, int> CameraInterface::loadDefaults(const QVariantMap& reapply) {
    if (!setFeature(CameraFeatures::LoadDefaults, reapply)) return {};
    // The values are read from the table after the command, so they reflect whatever the driver
    // stored while loading the defaults.
    return featureValues();
}

void CameraInterface::setParam(const QVariant& value, int kind) {
    // Any kind other than 0 is ignored.
    if (kind == 0) setFeature(CameraFeatures::TemperatureRegions, value);
}

void CameraInterface::getParam(const QVariant& request, QVariant* answer, int kind) {
    if (kind != 0 || !answer) return;
    const QVariant v = queryFeature(CameraFeatures::Temperature, request);
    // An invalid answer (no such feature, or no answer callback) leaves *answer unchanged.
    if (v.isValid()) *answer = v;
}

void CameraInterface::setFrameLength(int width, int height, bool colour) {
    m_width = width;
    m_height = height;
    m_colorMode = colour;
    m_frameBytes = size_t(width) * size_t(height) * (colour ? 4u : 1u);
}

void CameraInterface::allocateFrame(int width, int height, bool colour) {
    QMutexLocker lock(&m_frameMutex);
    setFrameLength(width, height, colour);
    m_frame.assign(m_frameBytes, 0);
    m_newFrame = 0;
}

void CameraInterface::deliverFrame(const uint8_t* frame, size_t bytes) {
    QMutexLocker lock(&m_frameMutex);
    // Frames are also dropped while the buffer has not been allocated.
    if (bytes != m_frameBytes || m_frame.size() != m_frameBytes) {
        // A frame of another size would overrun the cycle's buffers; it is dropped, not cut.
        qWarning() << "camera" << m_info.serialText() << "delivered" << bytes << "bytes, expected"
                   << m_frameBytes << "; frame dropped";
        return;
    }
    std::memcpy(m_frame.data(), frame, bytes);
    m_framesTotal.fetch_add(1, std::memory_order_relaxed);
    m_newFrame = 1;
}

bool CameraInterface::handOverFrame(uint8_t* destination) {
    // The flag is read under the mutex: read before it, a frame arriving in between would be
    // cleared without ever being handed over.
    QMutexLocker lock(&m_frameMutex);
    const bool fresh = m_newFrame.load() != 0;
    if (fresh && destination && !m_frame.empty()) std::memcpy(destination, m_frame.data(), m_frame.size());
    // The flag is cleared even for a null destination, so such a call discards the pending frame.
    m_newFrame = 0;
    return fresh;
}

bool CameraInterface::countFramesSinceLastTake(int* frames) {
    const uint32_t total = m_framesTotal.load(std::memory_order_relaxed);
    // Unsigned subtraction: going from 4294967294 at the last take to 5 now gives 7.
    const uint32_t count = total - m_framesAtLastTake;  // wraps correctly on overflow
    m_framesAtLastTake = total;
    if (frames) *frames = int(count);
    return count != 0;
}

}  // namespace mm
