#include "records/SaveFialImageThread.h"

#include "service/FileCommit.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>

namespace mm {

SaveFialImageThread::SaveFialImageThread(ImageRecordTable& table, Options options, QObject* parent)
    : QThread(parent), m_table(table), m_options(std::move(options)) {
    setObjectName(QStringLiteral("SaveFialImageThread"));
}

SaveFialImageThread::~SaveFialImageThread() { stop(); }

void SaveFialImageThread::stop() {
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stop = true;
    }
    m_stopWake.notify_all();
    if (isRunning() && QThread::currentThread() != this) wait();
}

void SaveFialImageThread::stopAndDrain() {
    stop();
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stop = false;
        m_draining = true;
    }
    filePass();
    std::lock_guard<std::mutex> lock(m_stopMutex);
    m_draining = false;
    m_stop = true;
}

bool SaveFialImageThread::stopping() const {
    std::lock_guard<std::mutex> lock(m_stopMutex);
    return m_stop;
}

bool SaveFialImageThread::pause(int ms) {
    std::unique_lock<std::mutex> lock(m_stopMutex);
    if (m_draining) return true;
    if (ms > 0) m_stopWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
    return !m_stop;
}

void SaveFialImageThread::run() {
    qInfo() << "image-record thread started";
    while (!stopping()) {
        filePass();
        if (!pause(m_options.passPauseMs)) break;
    }
    qInfo() << "image-record thread stopped";
}

QString SaveFialImageThread::baseName(const QDateTime& when, int firstNgRegion) {
    const QString stamp = when.toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
    return firstNgRegion > 0 ? QStringLiteral("%1_%2").arg(firstNgRegion).arg(stamp) : stamp;
}

void SaveFialImageThread::prune(const QString& dir, int limit) {
    if (limit <= 0) return;
    QFileInfoList files = QDir(dir).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files);
    if (files.size() < limit) return;
    // Newest first; equal times fall back to the name, whose time stamp orders them as well.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified(), tb = b.lastModified();
        if (ta != tb) return ta > tb;
        return a.fileName() > b.fileName();
    });
    for (int i = limit - 1; i < files.size(); ++i)
        if (!QFile::remove(files.at(i).absoluteFilePath()))
            qWarning() << "image record: cannot remove" << files.at(i).absoluteFilePath();
}

bool SaveFialImageThread::writeJpeg(const QImage& image, const QString& dir, const QString& base) {
    const QString absolute = QDir(dir).absolutePath();
    // Two pictures filed into one folder within the same second must not overwrite each other.
    QString path = QStringLiteral("%1/%2.jpg").arg(absolute, base);
    for (int n = 2; QFileInfo::exists(path); ++n) path = QStringLiteral("%1/%2_%3.jpg").arg(absolute, base).arg(n);

    // Encoded in memory first: the encoder never meets a failing file (it would only complain
    // in its own words), and what the disk refused is read from the file before cancelWriting()
    // replaces it with "Writing canceled by application".
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPG")) bytes.clear();
    }
    QString reason;
    bool ok = false;
    QSaveFile file(path);
    // A write the disk took only in part leaves Qt without the system's word ("Unknown error");
    // errno still holds it.
    const auto why = [&file] {
        return errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
    };
    if (bytes.isEmpty()) {
        reason = QStringLiteral("the picture cannot be encoded");
    } else {
        errno = 0;
        if (!file.open(QIODevice::WriteOnly)) {
            reason = why();
        } else {
            errno = 0;
            if (file.write(bytes) != bytes.size()) {
                reason = why();
            } else {
                // Flushed and checked before the commit: a picture cut short by a full disk must
                // not be filed as whole.
                errno = 0;
                ok = FileCommit::finish(file, QStringLiteral("image record"));
                if (!ok) reason = why();
            }
        }
    }
    if (!ok) {
        file.cancelWriting();
        // An episode lasts while some folder cannot be written: it begins with the first such
        // folder and ends when every one of them took a picture again.
        const bool first = m_reportedDirs.isEmpty();
        if (!m_reportedDirs.contains(absolute)) {
            m_reportedDirs.insert(absolute);
            qCritical().noquote() << "image record: cannot write pictures into" << absolute << ":" << reason
                                  << "(reported once per folder)";
        }
        if (first && writeFailed) writeFailed(reason);
    } else if (m_reportedDirs.remove(absolute)) {
        qInfo() << "image record: pictures are written into" << absolute << "again";
        if (m_reportedDirs.isEmpty() && writeRecovered) writeRecovered();
    }
    return ok;
}

int SaveFialImageThread::filePass() {
    int written = 0;
    int counted = 0;
    const int cameras = m_table.cameraCount();
    if (int(m_work.size()) != cameras) m_work.resize(size_t(cameras));
    const int detections = std::clamp(m_options.detections, 0, kMaxDetections);
    QMutex& lock = m_table.lock();

    for (int i = 0; i < cameras && !stopping(); ++i) {
        const QSize size = m_table.imageSize(i);
        QImage& work = m_work[size_t(i)];
        if (work.size() != size) work = QImage(size, QImage::Format_RGB32);

        for (int j = 0; j < detections && !stopping(); ++j) {
            uint8_t pendingNg, pendingOk;
            int regionNo;
            {
                QMutexLocker locker(&lock);
                pendingNg = m_table.slot(i, j, ImageRecordTable::NgSlot).pending;
                pendingOk = m_table.slot(i, j, ImageRecordTable::OkSlot).pending;
                regionNo = m_table.firstNgRegion(i, j);
            }
            for (int k = 0; k < 2; ++k) {
                {
                    QMutexLocker locker(&lock);
                    ImageRecordSlot& s = m_table.slot(i, j, k);
                    if (!s.pending) continue;
                    std::memcpy(work.bits(), s.pixels.data(), std::min(s.pixels.size(), size_t(work.sizeInBytes())));
                    s.pending = 0;
                }
                const bool toNg = k == 0 || pendingNg;
                const QString dir = ImageRecordTable::recordDir(i, j, toNg, m_options.root);
                const int limit = toNg ? m_options.ngKeep : m_options.okKeep;

                if (toNg) ++m_table.cameraNg[size_t(i)];
                ++m_table.cameraTotal[size_t(i)];
                ++counted;

                if (limit > 0) {
                    prune(dir, limit);
                    if (writeJpeg(work, dir, baseName(m_options.now(), regionNo))) ++written;
                } else {
                    qWarning() << "image record: a picture for" << dir << "arrived while its maximum is 0; not kept";
                }
                const int pauseMs = (k == 0 && pendingNg && pendingOk) ? m_options.recheckPauseMs : m_options.filePauseMs;
                if (!pause(pauseMs)) break;
            }
            if (pendingNg) {
                QMutexLocker locker(&lock);
                m_table.firstNgRegion(i, j) = 0;
            }
        }
    }
    if (counted > 0 && m_options.counted) m_options.counted();
    return written;
}

}  // namespace mm
