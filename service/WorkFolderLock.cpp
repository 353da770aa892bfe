/*
 * Holds the work-folder lock as an open descriptor carrying a non-blocking exclusive flock on the
 * lock file, so the lock lasts exactly as long as m_fd stays open. After acquire succeeds,
 * writeOwner records this process's id, which a refused acquire in another process reads back as
 * the holder. unwritableReason is a separate check that changes nothing it finds.
 */
#include "service/WorkFolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mm {

namespace {
QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}
}  // namespace

WorkFolderLock::~WorkFolderLock() {
    release();
}

void WorkFolderLock::release() {
    if (m_fd < 0) return;
    ::close(m_fd);  // closing drops the lock
    // Resetting to -1 lets release and the destructor run more than once.
    m_fd = -1;
}

WorkFolderLock::Result WorkFolderLock::acquire(const QString& dir, qint64* holderPid, QString* reason) {
    // Any lock this object already holds is dropped first, so calling acquire again re-locks from
    // scratch.
    release();
    if (holderPid) *holderPid = 0;
    const QString path = QDir(dir.isEmpty() ? QStringLiteral(".") : dir).filePath(QLatin1String(kFileName));
    // Close-on-exec: a program the monitor starts must not keep the folder locked after it ends.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (reason) *reason = QStringLiteral("cannot make the lock file %1: %2").arg(path, errorText(errno));
        return Result::Unusable;
    }
    // LOCK_NB returns at once with EWOULDBLOCK instead of waiting for the holder to end.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            char text[32] = {0};
            const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
            // An empty or unparsable file, for example before the holder has written its id,
            // leaves *holderPid at 0.
            if (holderPid && n > 0) *holderPid = QByteArray(text, int(n)).trimmed().toLongLong();
            ::close(fd);
            return Result::InUse;
        }
        ::close(fd);
        if (reason) *reason = QStringLiteral("cannot lock %1: %2").arg(path, errorText(error));
        return Result::Unusable;
    }
    m_fd = fd;
    return Result::Locked;
}

bool WorkFolderLock::writeOwner(QString* reason) {
    if (m_fd < 0) return false;
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Truncating first matters: writing "987\n" over "12345\n" would leave "987\n5\n", which would
    // no longer read back as one number.
    if (::ftruncate(m_fd, 0) != 0 || ::pwrite(m_fd, pid.constData(), size_t(pid.size()), 0) != pid.size()) {
        if (reason) *reason = QStringLiteral("cannot write the lock file: %1").arg(errorText(errno));
        return false;
    }
    return true;
}

QString WorkFolderLock::unwritableReason(const QString& dir) {
    const QDir folder(dir.isEmpty() ? QStringLiteral(".") : dir);
    {
        // The probe file is removed when it leaves this block, so a folder that passes is left as
        // it was.
        QTemporaryFile probe(folder.filePath(QStringLiteral(".write-probe-XXXXXX")));
        if (!probe.open() || probe.write("x", 1) != 1 || !probe.flush())
            return QStringLiteral("no file can be made in it (%1)").arg(probe.errorString());
    }
    // The files and folders the monitor writes on every run, where they exist already.
    const char* const written[] = {kFileName,    "PARAM.db",         "SN.db",
                                   "RECORD.db",  "ResStatistics.db", "time.txt",
                                   "sysadd.txt", "RECORD",           "cnt_net/workspace/LOG"};
    // Only entries that already exist are checked; a missing one does not make the folder
    // unwritable.
    for (const char* name : written) {
        const QFileInfo info(folder.filePath(QLatin1String(name)));
        if (info.exists() && !info.isWritable())
            return QStringLiteral("%1 is read-only").arg(QLatin1String(name));
    }
    return QString();
}

}  // namespace mm
