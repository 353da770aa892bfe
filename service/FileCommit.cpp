/*
 * Writes whole files through a "<name>.part" temporary beside the final name. prepare() clears
 * leftovers, the caller or copy()/write() fills the temporary, and commit() syncs it, renames it
 * over the final name and syncs the folder. finish() and replace() do the same job through
 * QSaveFile, adding the flush and error checks that its commit() skips. keepAside() moves a bad
 * file to an unused name, and beforeRename() is one static hook consulted by every commit.
 */
#include "service/FileCommit.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mm {

namespace {

// A file is opened read-write and a folder read-only as a directory. The result is false when
// either the open or the fsync fails, and the descriptor is closed either way.
bool syncPath(const QString& path, bool directory) {
    const int flags = (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC;
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::function<bool(const QString&)>& FileCommit::beforeRename() {
    static std::function<bool(const QString&)> hook;
    return hook;
}

QString FileCommit::temporaryPath(const QString& finalPath) {
    return finalPath + QStringLiteral(".part");
}

QString FileCommit::prepare(const QString& finalPath) {
    const QString tmp = temporaryPath(finalPath);
    // The empty suffix removes the temporary file itself; the others are SQLite's journal and WAL
    // companions, so a database built there starts fresh.
    for (const char* side : {"", "-journal", "-wal", "-shm"}) QFile::remove(tmp + QLatin1String(side));
    return tmp;
}

bool FileCommit::commit(const QString& finalPath) {
    const QString tmp = temporaryPath(finalPath);
    if (!QFileInfo(tmp).isFile()) {
        qWarning() << "cannot make" << finalPath << ": nothing was written";
        return false;
    }
    // An unset hook lets every commit go on. A hook returning false stops before the sync and
    // leaves the temporary file in place.
    if (beforeRename() && !beforeRename()(finalPath)) return false;
    if (!syncPath(tmp, false)) {
        qWarning() << "cannot make" << finalPath << ": flushing" << tmp << "failed:" << std::strerror(errno);
        QFile::remove(tmp);
        return false;
    }
    // On POSIX, std::rename replaces an existing finalPath in one step, so a reader sees either
    // the old file or the whole new one.
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        qWarning() << "cannot make" << finalPath << ": renaming failed:" << std::strerror(errno);
        QFile::remove(tmp);
        return false;
    }
    const QString folder = QFileInfo(finalPath).absolutePath();
    // A failed folder sync is only logged, because the file is already in place under its final
    // name.
    if (!syncPath(folder, true))
        qWarning() << "folder" << folder << "could not be flushed after" << finalPath;
    return true;
}

bool FileCommit::finish(QSaveFile& file, const QString& what) {
    if (!file.isOpen() || !file.flush() || file.error() != QFileDevice::NoError) {
        qWarning().noquote() << what << ": cannot write" << file.fileName() << "(" << file.errorString()
                             << "); the previous file stays";
        file.cancelWriting();
        file.commit();  // only takes the temporary file away
        return false;
    }
    if (!file.commit()) {
        qWarning().noquote() << what << ": cannot replace" << file.fileName() << "(" << file.errorString()
                             << "); the previous file stays";
        return false;
    }
    return true;
}

bool FileCommit::replace(const QString& path, const QByteArray& bytes, const QString& what) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << what << ": cannot write" << path << "(" << file.errorString() << ")";
        return false;
    }
    // A short write takes the same cancel path as finish(), so path keeps its old content.
    if (file.write(bytes) != bytes.size()) {
        qWarning().noquote() << what << ": cannot write" << path << "(" << file.errorString()
                             << "); the previous file stays";
        file.cancelWriting();
        file.commit();
        return false;
    }
    return finish(file, what);
}

bool FileCommit::copy(const QString& source, const QString& finalPath) {
    const QString tmp = prepare(finalPath);
    if (!QFile::copy(source, tmp)) {
        qWarning() << "cannot copy" << source << "to" << tmp;
        QFile::remove(tmp);
        return false;
    }
    return commit(finalPath);
}

bool FileCommit::write(const QString& finalPath, const QByteArray& bytes) {
    const QString tmp = prepare(finalPath);
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush()) {
        qWarning() << "cannot write" << tmp << f.errorString();
        f.close();
        QFile::remove(tmp);
        return false;
    }
    f.close();
    return commit(finalPath);
}

QString FileCommit::keepAside(const QString& path) {
    const QString base =
        QStringLiteral("%1.bad-%2")
            .arg(path, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")));
    QString aside = base;
    // If the dated name is taken, base-1, base-2 and so on are tried until a free one is found.
    for (int n = 1; QFileInfo::exists(aside); ++n) aside = QStringLiteral("%1-%2").arg(base).arg(n);
    // A failed rename returns an empty string and leaves path where it was.
    if (!QFile::rename(path, aside)) return QString();
    return aside;
}

}  // namespace mm
