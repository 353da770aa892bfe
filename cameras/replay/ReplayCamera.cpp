#include "cameras/replay/ReplayCamera.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <chrono>
#include <cstring>

namespace mm {

namespace {
std::mutex g_sourceMutex;
QStringList g_folders;
double g_fps = 5.0;
}  // namespace

void ReplayCamera::setSources(const QStringList& folders, double fps) {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_folders = folders;
    g_fps = fps;
}

QStringList ReplayCamera::sourceFolders() {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    return g_folders;
}

double ReplayCamera::sourceFps() {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    return g_fps;
}

QByteArray ReplayCamera::serialForFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).absoluteFilePath();
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QByteArrayLiteral("REPLAY") + hash.left(10).toUpper();
}

ReplayCamera::ReplayCamera(const CameraInfo& info, QObject* parent) : CameraInterface(parent) {
    m_info = info;
    const QStringList folders = sourceFolders();
    if (info.index >= 0 && info.index < folders.size()) m_folder = folders.at(info.index);
    else m_folder = info.addressText();
    m_fps = sourceFps();
}

ReplayCamera::~ReplayCamera() { stopStream(); }

QStringList ReplayCamera::listPictures(const QString& folder) {
    QDir dir(folder);
    if (!dir.exists()) return {};
    const QStringList patterns{"*.bmp", "*.png", "*.jpg", "*.jpeg", "*.BMP", "*.PNG", "*.JPG", "*.JPEG"};
    QStringList names = dir.entryList(patterns, QDir::Files | QDir::Readable, QDir::Name);
    names.removeDuplicates();
    QStringList paths;
    for (const QString& n : names) paths.append(dir.filePath(n));
    return paths;
}

QStringList ReplayCamera::files() const {
    std::lock_guard<std::mutex> lock(m_streamMutex);
    return m_files;
}

bool ReplayCamera::open() {
    stopStream();
    const QStringList pictures = listPictures(m_folder);
    if (pictures.isEmpty()) {
        qWarning() << "replay camera" << m_info.serialText() << ": no BMP, PNG or JPEG pictures in" << m_folder;
        m_connected = 0;
        m_opened = false;
        return false;
    }
    // The first readable picture sets the image size, as a real camera's sensor would.
    QImage first;
    for (const QString& p : pictures) {
        if (first.load(p)) break;
        qWarning() << "replay camera" << m_info.serialText() << ": cannot read" << p;
    }
    if (first.isNull()) {
        qWarning() << "replay camera" << m_info.serialText() << ": no readable picture in" << m_folder;
        m_connected = 0;
        m_opened = false;
        return false;
    }
    allocateFrame(first.width(), first.height(), m_colorMode);
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        m_files = pictures;
        m_next = 0;
        m_failedInARow = 0;
    }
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
    stopStream();
    if (m_fps <= 0 || m_externalTrigger) return true;
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_stop = false;
    }
    m_thread = std::thread([this] { streamLoop(); });
    return true;
}

void ReplayCamera::stopGrab() { stopStream(); }

void ReplayCamera::release() {
    stopGrab();
    close();
}

bool ReplayCamera::reconnect() {
    release();
    const bool ok = open() && startGrab();
    m_connected = ok ? 1 : 0;
    return ok;
}

void ReplayCamera::setColorMode(bool on) {
    if (m_opened) allocateFrame(m_width, m_height, on);
    else setFrameLength(m_width, m_height, on);
}

void ReplayCamera::setMirror(bool horizontal, bool vertical) {
    std::lock_guard<std::mutex> lock(m_streamMutex);
    m_mirrorH = horizontal;
    m_mirrorV = vertical;
}

void ReplayCamera::setExternalTrigger(bool on) {
    if (on == m_externalTrigger) return;
    m_externalTrigger = on;
    // Waiting for a hardware trigger that never comes: the stream pauses, as a real camera does.
    if (on) stopStream();
    else if (m_opened && m_thread.joinable() == false && m_fps > 0) startGrab();
}

void ReplayCamera::imageSize(int* width, int* height) {
    if (width) *width = m_width;
    if (height) *height = m_height;
}

QList<CameraInfo> ReplayCamera::enumerate() {
    QList<CameraInfo> list;
    const QStringList folders = sourceFolders();
    for (int i = 0; i < folders.size(); ++i) {
        CameraInfo info;
        info.index = i;
        info.sequence = -1;
        info.iid = QString::fromLatin1(CameraIid::Replay);
        info.setSerialNumber(serialForFolder(folders.at(i)));
        info.setAddress(QFileInfo(folders.at(i)).absoluteFilePath().toUtf8());
        list.append(info);
    }
    return list;
}

CameraInterface* ReplayCamera::createCamera(const CameraInfo& info) { return new ReplayCamera(info); }

bool ReplayCamera::loadFrame(const QString& file, std::vector<uint8_t>* packed) {
    QImage image;
    if (!image.load(file)) return false;
    bool mirrorH, mirrorV, firstScale = false;
    const bool otherSize = image.width() != m_width || image.height() != m_height;
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        mirrorH = m_mirrorH;
        mirrorV = m_mirrorV;
        if (otherSize && !m_scaledFiles.contains(file)) {
            m_scaledFiles.insert(file);
            firstScale = true;
        }
    }
    if (otherSize) {
        if (firstScale)  // once per file, not once per loop
            qWarning() << "replay camera" << m_info.serialText() << ":" << file << "is" << image.width() << "x"
                       << image.height() << "; scaled to" << m_width << "x" << m_height;
        image = image.scaled(m_width, m_height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (mirrorH || mirrorV) image = image.mirrored(mirrorH, mirrorV);
    const bool colour = m_colorMode;
    image = image.convertToFormat(colour ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
    const size_t rowBytes = size_t(m_width) * (colour ? 4u : 1u);
    packed->resize(rowBytes * size_t(m_height));
    for (int y = 0; y < m_height; ++y)
        std::memcpy(packed->data() + size_t(y) * rowBytes, image.constScanLine(y), rowBytes);
    return true;
}

bool ReplayCamera::stepFrame() {
    QString file;
    int count;
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        count = m_files.size();
        if (count == 0) return false;
        file = m_files.at(m_next);
        m_next = (m_next + 1) % count;
    }
    std::vector<uint8_t> packed;
    if (loadFrame(file, &packed)) {
        deliverFrame(packed.data(), packed.size());
        std::lock_guard<std::mutex> lock(m_streamMutex);
        m_failedInARow = 0;
        return true;
    }
    std::lock_guard<std::mutex> lock(m_streamMutex);
    if (m_failedInARow == 0)
        qWarning() << "replay camera" << m_info.serialText() << ": cannot read" << file;
    if (++m_failedInARow >= count) {
        if (m_connected.load())
            qWarning() << "replay camera" << m_info.serialText() << ": no picture of" << m_folder
                       << "can be read; camera lost";
        m_connected = 0;
        return false;
    }
    return true;
}

void ReplayCamera::streamLoop() {
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / m_fps));
    auto next = clock::now();
    for (;;) {
        if (!stepFrame() && m_connected.load() == 0) return;  // lost: silent until reconnected
        next += period;
        std::unique_lock<std::mutex> lock(m_wakeMutex);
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
        if (m_thread.get_id() == std::this_thread::get_id()) m_thread.detach();
        else m_thread.join();
    }
}

}  // namespace mm
