/*
 * Serves a folder of pictures as a camera. open looks for the first picture that decodes through
 * the shared frame cache, sizes the frame from it, and tells the cache how many bytes this camera
 * needs. startGrab starts a thread that calls stepFrame at the family's rate. With a rate of 0 or
 * external trigger on, no thread runs, and frames come only from stepFrame or the software trigger
 * command. stepFrame copies the file list, position and format under m_streamMutex and decodes
 * outside it. open, close, startGrab and the destructor stop any running stream first.
 */
#include "cameras/replay/ReplayCamera.h"

#include "cameras/replay/ReplayFamily.h"

#include <QDebug>
#include <QFileInfo>
#include <chrono>

namespace mm {

// An index inside the family's folder list picks that folder; for example, index 1 with two
// folders picks the second. Any other index falls back to the address bytes read as a path. The
// rate is read once, so a later setSources does not change this camera.
ReplayCamera::ReplayCamera(const CameraInfo& info, QObject* parent, ReplayFrameCache* cache)
    : CameraInterface(parent), m_cache(cache) {
    m_info = info;
    m_info.iid = QString::fromLatin1(ReplayFamily::kIid);
    const QStringList folders = ReplayFamily::sourceFolders();
    if (info.index >= 0 && info.index < folders.size()) m_folder = folders.at(info.index);
    else m_folder = QString::fromUtf8(info.address);
    m_fps = ReplayFamily::sourceFps();

    namespace F = CameraFeatures;
    m_features.addBoolean(F::MirrorHorizontal, false, [this](const QVariant& v) {
        setMirrorFlag(true, v.toBool());
        return true;
    });
    m_features.addBoolean(F::MirrorVertical, false, [this](const QVariant& v) {
        setMirrorFlag(false, v.toBool());
        return true;
    });
    m_features.addBoolean(F::ExternalTrigger, false,
                          [this](const QVariant& v) { return setExternalTriggerMode(v.toBool()); });
    // A folder that cannot be read is reported by the step itself, once.
    m_features.addCommand(F::SoftwareTrigger, [this](const QVariant&) {
        stepFrame();
        return true;
    });
}

ReplayCamera::~ReplayCamera() {
    // The stream is stopped before the cache need is withdrawn, so no frame is asked of the cache
    // after this camera gives up its share.
    stopStream();
    m_cache->setNeed(this, 0);
}

QStringList ReplayCamera::files() const {
    std::lock_guard<std::mutex> lock(m_streamMutex);
    return m_files;
}

// A repeated message is dropped. stepFrame clears the stored message after each delivered frame,
// so a problem that returns after a recovery is logged again.
void ReplayCamera::reportOnce(const QString& message) {
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        if (message == m_lastReport) return;
        m_lastReport = message;
    }
    qWarning().noquote() << "replay camera" << m_info.serialText() << ":" << message;
}

bool ReplayCamera::open() {
    stopStream();
    // Both flags are reset first, so a failed open leaves the camera closed and lost.
    m_opened = false;
    m_connected = 0;
    const QStringList pictures = ReplayFamily::pictureFiles(m_folder);
    if (pictures.isEmpty()) {
        reportOnce(QStringLiteral("no BMP, PNG or JPEG pictures in %1").arg(m_folder));
        return false;
    }
    // The first usable picture sets the image size, as a real camera's sensor would. It is
    // decoded here, once, so that a folder whose pictures only look right is not opened; the
    // stream then takes it from the cache.
    QSize size;
    for (const QString& p : pictures) {
        const ReplayFrameCache::Probe header = m_cache->probe(p);
        if (!header.size.isValid()) continue;
        ReplayFrameCache::Format f;
        {
            std::lock_guard<std::mutex> lock(m_streamMutex);
            f = format();
        }
        // The picture's own size replaces the format's size, so this trial decode needs no
        // scaling.
        f.width = header.size.width();
        f.height = header.size.height();
        const ReplayFrameCache::Frame frame = m_cache->frame(p, f);
        if (frame.bytes) {
            size = header.size;
            break;
        }
        // Logged here only for a fresh decode whose problem the header check did not already log.
        if (frame.fresh && !frame.logged)
            qWarning().noquote() << "replay camera" << m_info.serialText() << ": not used:" << p << frame.problem;
    }
    if (!size.isValid()) {
        reportOnce(QStringLiteral("no usable picture in %1").arg(m_folder));
        return false;
    }
    allocateFrame(size.width(), size.height(), m_colorMode);
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        m_files = pictures;
        m_next = 0;
    }
    // The cache holds at most every picture of the folder once, as this camera shows it.
    m_cache->setNeed(this, size_t(pictures.size()) * frameByteLength());
    m_opened = true;
    m_connected = 1;
    qInfo() << "replay camera" << m_info.serialText() << "opened" << m_folder << "with" << pictures.size()
            << "pictures of" << m_width << "x" << m_height;
    return true;
}

void ReplayCamera::close() {
    stopStream();
    std::lock_guard<std::mutex> lock(m_streamMutex);
    m_files.clear();
    m_opened = false;
}

bool ReplayCamera::startGrab() {
    if (!m_opened) return false;
    // Stopping first keeps a second call from assigning over a thread that is still joinable,
    // which would terminate the process.
    stopStream();
    if (m_fps <= 0 || m_externalTrigger) return true;
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        // stopStream left m_stop true; it must be false before the new thread first waits on it.
        m_stop = false;
    }
    m_thread = std::thread([this] { streamLoop(); });
    return true;
}

void ReplayCamera::stopGrab() { stopStream(); }

bool ReplayCamera::reconnect() {
    release();
    return open() && startGrab();
}

// When the camera is open, the frame size in bytes changes with colour, so the buffer is
// reallocated and the cache need is restated.
void ReplayCamera::setColorMode(bool on) {
    if (m_opened) allocateFrame(m_width, m_height, on);
    else setFrameLength(m_width, m_height, on);
    if (m_opened) m_cache->setNeed(this, size_t(files().size()) * frameByteLength());
}

void ReplayCamera::setMirrorFlag(bool horizontal, bool on) {
    std::lock_guard<std::mutex> lock(m_streamMutex);
    (horizontal ? m_mirrorH : m_mirrorV) = on;
}

bool ReplayCamera::setExternalTriggerMode(bool on) {
    if (on == m_externalTrigger) return true;
    m_externalTrigger = on;
    // Waiting for a hardware trigger that never comes: the stream pauses, as a real camera does.
    if (on) stopStream();
    else if (m_opened && !m_thread.joinable() && m_fps > 0) startGrab();
    return true;
}

ReplayFrameCache::Format ReplayCamera::format() const {
    ReplayFrameCache::Format f;
    f.width = m_width;
    f.height = m_height;
    f.colour = m_colorMode;
    f.mirrorH = m_mirrorH;
    f.mirrorV = m_mirrorV;
    return f;
}

// Example: with 5 files, m_next 3 and pictures 3 and 4 unusable, picture 0 is delivered and m_next
// becomes 1.
bool ReplayCamera::stepFrame() {
    QStringList files;
    int start;
    ReplayFrameCache::Format f;
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        files = m_files;
        start = m_next;
        f = format();
    }
    const int count = files.size();
    if (count == 0) return false;
    // Unusable pictures are skipped within the same step, so they cost no frame.
    QStringList newProblems;
    for (int i = 0; i < count; ++i) {
        const int at = (start + i) % count;
        const QString& file = files.at(at);
        const ReplayFrameCache::Frame frame = m_cache->frame(file, f);
        if (frame.fresh && !frame.note.isEmpty())
            qInfo().noquote() << "replay camera" << m_info.serialText() << ":" << file << frame.note;
        if (!frame.bytes) {
            // Problems are collected and logged only once a frame is delivered. A round without a
            // usable picture logs the single lost line instead.
            if (frame.fresh && !frame.logged) newProblems.append(QStringLiteral("%1 %2").arg(file, frame.problem));
            continue;
        }
        deliverFrame(frame.bytes->data(), frame.bytes->size());
        {
            std::lock_guard<std::mutex> lock(m_streamMutex);
            m_next = (at + 1) % count;
            m_lastReport.clear();
        }
        for (const QString& p : newProblems)
            qWarning().noquote() << "replay camera" << m_info.serialText() << ": not used:" << p;
        return true;
    }
    // A folder that went away (a USB stick pulled) says so in one line, not one per picture.
    reportOnce(QStringLiteral("no picture of %1 can be used; camera lost").arg(m_folder));
    // Setting this to 0 is how streamLoop learns to stop.
    m_connected = 0;
    return false;
}

void ReplayCamera::streamLoop() {
    using clock = std::chrono::steady_clock;
    // At 5 fps the period is 200 ms. next advances by whole periods, so decode time does not shift
    // the cadence.
    const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / m_fps));
    auto next = clock::now();
    for (;;) {
        if (!stepFrame() && m_connected.load() == 0) return;  // lost: silent until reconnected
        next += period;
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        // The predicate makes this return true only when stopStream has set m_stop, not on a
        // timeout or a spurious wake.
        if (m_wake.wait_until(lock, next, [this] { return m_stop; })) return;
        if (clock::now() > next + period) next = clock::now();  // fell behind: no burst to catch up
    }
}

void ReplayCamera::stopStream() {
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        // A call from the stream's own thread cannot join itself, so it detaches. m_stop stays
        // true until startGrab resets it.
        if (m_thread.get_id() == std::this_thread::get_id()) m_thread.detach();
        else m_thread.join();
    }
}

}  // namespace mm
