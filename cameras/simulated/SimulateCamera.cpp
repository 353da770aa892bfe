#include "cameras/simulated/SimulateCamera.h"

#include <QDebug>
#include <QImage>
#include <cstring>

namespace mm {

SimulateCamera::SimulateCamera(const CameraInfo& info, QObject* parent) : CameraInterface(parent) {
    m_info = info;
    m_serial = info.serialText();
    setFrameLength(kDefaultWidth, kDefaultHeight, false);
}

bool SimulateCamera::open() {
    allocateFrame(kDefaultWidth, kDefaultHeight, m_colorMode);
    return true;
}

void SimulateCamera::setColorMode(bool on) {
    QMutexLocker lock(&m_frameMutex);
    setFrameLength(kDefaultWidth, kDefaultHeight, on);
    if (!m_frame.empty()) m_frame.assign(m_frameBytes, 0);
}

void SimulateCamera::imageSize(int* width, int* height) {
    if (width) *width = kDefaultWidth;
    if (height) *height = kDefaultHeight;
}

QString SimulateCamera::nextFileName() const {
    return QStringLiteral("cammer%1/template%2.bmp").arg(10 * m_info.index + 15).arg(m_imageCounter);
}

void SimulateCamera::simulateTrigger() {
    const QString name = nextFileName();
    m_imageCounter = m_imageCounter == 0 ? 1 : 0;

    QImage image(name);
    if (image.isNull()) {
        qInfo() << "simulated camera" << m_info.index << ": no picture" << name;
        return;
    }
    if (image.width() != kDefaultWidth || image.height() != kDefaultHeight) {
        qWarning() << "simulated camera" << m_info.index << ":" << name << "is" << image.width() << "x"
                   << image.height() << ", not" << kDefaultWidth << "x" << kDefaultHeight << "; ignored";
        return;
    }
    // A file whose depth does not match the colour mode is converted rather than read beyond
    // its pixel data or shown as bytes of the wrong meaning.
    const QImage frame = image.convertToFormat(m_colorMode ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
    const size_t rowBytes = size_t(kDefaultWidth) * (m_colorMode ? 4u : 1u);
    QMutexLocker lock(&m_frameMutex);
    if (m_frame.size() != m_frameBytes) m_frame.assign(m_frameBytes, 0);
    for (int y = 0; y < kDefaultHeight; ++y)
        std::memcpy(m_frame.data() + size_t(y) * rowBytes, frame.constScanLine(y), rowBytes);
}

bool SimulateCamera::fetchImage(uint8_t* destination) {
    QMutexLocker lock(&m_frameMutex);
    if (destination && !m_frame.empty()) std::memcpy(destination, m_frame.data(), m_frame.size());
    const bool fresh = m_newFrame.load() != 0;
    m_newFrame = 0;
    return fresh;
}

QList<CameraInfo> SimulateCamera::enumerate() {
    QList<CameraInfo> list;
    for (int i = 0; i < 2; ++i) {
        CameraInfo info;
        info.index = i;
        info.sequence = -1;
        info.iid = QString::fromLatin1(CameraIid::Simulate);
        list.append(info);
    }
    return list;
}

CameraInterface* SimulateCamera::createCamera(const CameraInfo& info) { return new SimulateCamera(info); }

}  // namespace mm
