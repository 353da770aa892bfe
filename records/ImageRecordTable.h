#pragma once
// The hand-over between the cycle and the picture-filing thread: per camera and detection a pair
// of pre-allocated picture slots (NG, OK), the request flags and the first failing region, all
// guarded by imageRecordLock. The cycle only copies into a slot and raises a flag; it never waits
// for the disk.

#include "params/Limits.h"

#include <QImage>
#include <QMutex>
#include <QSize>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace mm {

// A zeroed byte buffer whose pages cost memory only once written: the slots of detections that
// are never used stay free although every slot is allocated at start-up.
class PixelBuffer {
public:
    void assign(size_t bytes);
    uint8_t* data() { return m_data.get(); }
    const uint8_t* data() const { return m_data.get(); }
    size_t size() const { return m_size; }

private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, Free> m_data;
    size_t m_size = 0;
};

struct ImageRecordSlot {
    PixelBuffer pixels;   // 32-bit RGB, rows packed; allocated once, never resized
    uint8_t pending = 0;  // a picture waits to be filed
};

class ImageRecordTable {
public:
    enum Kind { NgSlot = 0, OkSlot = 1 };
    enum Request { OkOnly, NgOnly, NgWithRecheck };

    // The lock guarding every slot, flag and region number (imageRecordLock by default).
    explicit ImageRecordTable(QMutex* lock = nullptr);

    // Allocates both slots of every detection for each camera's image size; clears the flags.
    void allocate(const std::vector<QSize>& cameraSizes);
    int cameraCount() const { return int(m_sizes.size()); }
    QSize imageSize(int camera) const;
    QMutex& lock() const { return *m_lock; }

    // The caller holds lock(); camera, detection and kind must be in range.
    ImageRecordSlot& slot(int camera, int detection, int kind);
    int32_t& firstNgRegion(int camera, int detection);
    bool valid(int camera, int detection) const;

    // Producer side (each takes the lock for the copy only). A picture of another size than the
    // camera's is refused with a log line rather than cut or overrun.
    bool fillSlot(int camera, int detection, int kind, const QImage& picture);
    QImage readSlot(int camera, int detection, int kind) const;
    // Remembers region (1-based) as the first failing region of the pair if none is set yet.
    void noteFailingRegion(int camera, int detection, int region);
    // Releases a finished record to the filing thread.
    void request(int camera, int detection, Request kind);

    // Pictures filed per camera (all) and NG pictures; increased by the filing thread only.
    std::array<std::atomic<uint32_t>, kMaxCameras> cameraTotal{};
    std::array<std::atomic<uint32_t>, kMaxCameras> cameraNg{};

    // "./alarmimage/camera%1/detect%2/NG" or ".../OK", camera and detection 0-based here.
    static QString recordDir(int camera, int detection, bool ng, const QString& root = QStringLiteral("./alarmimage"));

private:
    QMutex* m_lock;
    std::vector<QSize> m_sizes;
    std::vector<std::array<std::array<ImageRecordSlot, 2>, kMaxDetections>> m_slots;
    std::vector<std::array<int32_t, kMaxDetections>> m_firstNgRegion;
};

// The process-wide table the main window allocates at start-up.
ImageRecordTable& imageRecordTable();

}  // namespace mm
