/*
 * Hands pictures from the cycle to the filing thread. allocate sizes every slot once per camera,
 * fillSlot copies a picture in under the lock, request raises the pending flags and readSlot
 * copies a slot back out. slot and firstNgRegion take no lock and check nothing, so their callers
 * hold lock() and pass valid indices; the other methods check valid() themselves.
 */
#include "records/ImageRecordTable.h"

#include "service/ProcessLocks.h"

#include <QDebug>
#include <cstdlib>
#include <cstring>

namespace mm {

void PixelBuffer::Free::operator()(uint8_t* p) const { std::free(p); }

void PixelBuffer::assign(size_t bytes) {
    // calloc returns zeroed memory. A request for 0 bytes asks for 1, and m_size stays 0. When the
    // allocation fails the size is 0, so fillSlot's size check refuses that slot.
    m_data.reset(static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1)));
    m_size = m_data ? bytes : 0;
    if (!m_data) qCritical() << "image record: no memory for a picture slot of" << bytes << "bytes";
}

ImageRecordTable::ImageRecordTable(QMutex* lock) : m_lock(lock ? lock : &imageRecordLock()) {}

ImageRecordTable& imageRecordTable() {
    static ImageRecordTable table;
    return table;
}

void ImageRecordTable::allocate(const std::vector<QSize>& cameraSizes) {
    QMutexLocker locker(m_lock);
    // Cameras beyond kMaxCameras are dropped.
    const size_t cameras = std::min(cameraSizes.size(), size_t(kMaxCameras));
    m_sizes.assign(cameraSizes.begin(), cameraSizes.begin() + long(cameras));
    // Replacing the vector frees the old buffers and starts every pending flag at 0.
    m_slots = decltype(m_slots)(cameras);
    m_firstNgRegion.assign(cameras, {});
    for (size_t c = 0; c < cameras; ++c) {
        // For example, 1280x1024 gives 1280*1024*4 = 5,242,880 bytes per slot, with two slots per
        // detection; a negative width or height counts as 0.
        const size_t bytes = size_t(std::max(0, m_sizes[c].width())) * size_t(std::max(0, m_sizes[c].height())) * 4;
        for (auto& pair : m_slots[c])
            for (ImageRecordSlot& s : pair) {
                s.pixels.assign(bytes);
                s.pending = 0;
            }
    }
}

QSize ImageRecordTable::imageSize(int camera) const {
    return camera >= 0 && camera < cameraCount() ? m_sizes[size_t(camera)] : QSize();
}

bool ImageRecordTable::valid(int camera, int detection) const {
    return camera >= 0 && camera < cameraCount() && detection >= 0 && detection < kMaxDetections;
}

ImageRecordSlot& ImageRecordTable::slot(int camera, int detection, int kind) {
    // Any kind other than OkSlot maps to the NG slot.
    return m_slots[size_t(camera)][size_t(detection)][size_t(kind == OkSlot ? 1 : 0)];
}

int32_t& ImageRecordTable::firstNgRegion(int camera, int detection) {
    return m_firstNgRegion[size_t(camera)][size_t(detection)];
}

bool ImageRecordTable::fillSlot(int camera, int detection, int kind, const QImage& picture) {
    if (!valid(camera, detection)) {
        qWarning() << "image record: no slot for camera" << camera << "detection" << detection;
        return false;
    }
    const QSize size = m_sizes[size_t(camera)];
    if (picture.size() != size) {
        qWarning() << "image record: picture of" << picture.size() << "for camera" << camera + 1 << "of" << size
                   << "; not kept";
        return false;
    }
    // Conversion happens before the lock so that the lock covers the copy only.
    const QImage rgb = picture.format() == QImage::Format_RGB32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
    const size_t rowBytes = size_t(size.width()) * 4;
    QMutexLocker locker(m_lock);
    ImageRecordSlot& s = slot(camera, detection, kind);
    if (s.pixels.size() != rowBytes * size_t(size.height())) return false;  // slot never allocated
    // When the image rows carry no padding a single copy is enough; otherwise the rows are copied
    // one by one, skipping the padding.
    if (rgb.bytesPerLine() == int(rowBytes)) {
        std::memcpy(s.pixels.data(), rgb.constBits(), s.pixels.size());
    } else {
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(s.pixels.data() + size_t(y) * rowBytes, rgb.constScanLine(y), rowBytes);
    }
    return true;
}

QImage ImageRecordTable::readSlot(int camera, int detection, int kind) const {
    if (!valid(camera, detection)) return QImage();
    const QSize size = m_sizes[size_t(camera)];
    QImage out(size, QImage::Format_RGB32);
    QMutexLocker locker(m_lock);
    const ImageRecordSlot& s = m_slots[size_t(camera)][size_t(detection)][size_t(kind == OkSlot ? 1 : 0)];
    // The copy is bounded by the smaller of the two sizes.
    std::memcpy(out.bits(), s.pixels.data(), std::min(s.pixels.size(), size_t(out.sizeInBytes())));
    return out;
}

void ImageRecordTable::noteFailingRegion(int camera, int detection, int region) {
    if (!valid(camera, detection)) return;
    QMutexLocker locker(m_lock);
    int32_t& first = firstNgRegion(camera, detection);
    // 0 means no region is set yet, so the first region noted stays and later calls leave it.
    if (first == 0) first = region;
}

void ImageRecordTable::request(int camera, int detection, Request kind) {
    if (!valid(camera, detection)) return;
    QMutexLocker locker(m_lock);
    switch (kind) {
    case OkOnly:
        slot(camera, detection, OkSlot).pending = 1;
        break;
    case NgOnly:
        slot(camera, detection, NgSlot).pending = 1;
        break;
    // NG with recheck raises both flags of the pair.
    case NgWithRecheck:
        slot(camera, detection, NgSlot).pending = 1;
        slot(camera, detection, OkSlot).pending = 1;
        break;
    }
}

QString ImageRecordTable::recordDir(int camera, int detection, bool ng, const QString& root) {
    // For example, camera 0, detection 1 and ng give "./alarmimage/camera1/detect2/NG".
    return QStringLiteral("%1/camera%2/detect%3/%4").arg(root).arg(camera + 1).arg(detection + 1).arg(ng ? "NG" : "OK");
}

}  // namespace mm
