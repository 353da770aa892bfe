#pragma once
// One monitor per work folder. Two monitors on one folder would both drive the IO board, write
// the same databases and rename each other's logs, so the first takes an exclusive lock on a file
// in the folder before it touches anything else and holds it for its whole life; the operating
// system releases it when the process ends, however it ends, so a lock left by a dead process is
// simply taken over.

#include <QString>

namespace mm {

class WorkFolderLock {
public:
    static constexpr const char* kFileName = "mold-monitor.lock";

    WorkFolderLock() = default;
    ~WorkFolderLock();
    WorkFolderLock(const WorkFolderLock&) = delete;
    WorkFolderLock& operator=(const WorkFolderLock&) = delete;

    enum class Result { Locked, InUse, Unusable };
    // Locks the folder dir (the current folder when empty), changing nothing in it but making
    // the lock file when it is missing. InUse: another process holds it (*holderPid its id, 0
    // when unknown). Unusable: the lock file cannot be made (*reason says why, for example a
    // read-only folder).
    Result acquire(const QString& dir, qint64* holderPid, QString* reason);
    // Writes this process's id into the held lock file, for the message of a second monitor.
    bool writeOwner(QString* reason);
    void release();

    // Empty when the folder can be written (a file can be made in it, and its existing live
    // files and log folder can be written); otherwise the reason.
    static QString unwritableReason(const QString& dir);

private:
    int m_fd = -1;
};

}  // namespace mm
