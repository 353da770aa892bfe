#include "cameras/CameraInterface.h"

#include <QDebug>
#include <cstring>

namespace mm {

void CameraInfo::setSerialNumber(const QByteArray& text) {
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

CameraInfo CameraInterface::cameraInfo() { return m_info; }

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
    m_newFrame = 0;
    return fresh;
}

bool CameraInterface::countFramesSinceLastTake(int* frames) {
    const uint32_t total = m_framesTotal.load(std::memory_order_relaxed);
    const uint32_t count = total - m_framesAtLastTake;  // wraps correctly on overflow
    m_framesAtLastTake = total;
    if (frames) *frames = int(count);
    return count != 0;
}

}  // namespace mm
