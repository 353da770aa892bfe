// One monitor per work folder: the folder lock, and the check that the folder can be written.

#include "service/WorkFolderLock.h"
#include "support/TestWorkdir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using mm::WorkFolderLock;

namespace {

// Checks the work-folder lock in a test folder. acquire takes the lock file in the given folder,
// or in the current folder when the path is empty, and reports Locked with holder 0, or InUse with
// the holder's process id. writeOwner then writes this process's id and a newline into the file. A
// file left behind with a stale id is taken over. unwritableReason is empty for a writable folder,
// names a read-only file, and leaves no probe file behind.
TEST(WorkFolderLock, HeldOnceAndNamedByItsHolder) {
    mmtest::TestWorkdir dir;
    WorkFolderLock first;
    QString reason;
    qint64 holder = -1;
    ASSERT_EQ(first.acquire(QString(), &holder, &reason), WorkFolderLock::Result::Locked);
    EXPECT_EQ(holder, 0);
    ASSERT_TRUE(first.writeOwner(&reason));
    EXPECT_EQ(mmtest::readFile(WorkFolderLock::kFileName), QByteArray::number(qint64(::getpid())) + '\n');

    WorkFolderLock second;
    // Both locks belong to this process, yet the second is refused until the first one is
    // released.
    EXPECT_EQ(second.acquire(dir.path(), &holder, &reason), WorkFolderLock::Result::InUse);
    EXPECT_EQ(holder, qint64(::getpid()));

    first.release();
    EXPECT_EQ(second.acquire(dir.path(), &holder, &reason), WorkFolderLock::Result::Locked);
}

TEST(WorkFolderLock, ALockFileLeftByAnEndedProcessIsTakenOver) {
    mmtest::TestWorkdir dir;
    // Nobody holds the file's lock any more; its text still names the process that ended.
    ASSERT_TRUE(mmtest::writeFile(WorkFolderLock::kFileName, "999999999\n"));
    WorkFolderLock lock;
    QString reason;
    qint64 holder = -1;
    ASSERT_EQ(lock.acquire(QString(), &holder, &reason), WorkFolderLock::Result::Locked);
    ASSERT_TRUE(lock.writeOwner(&reason));
    EXPECT_EQ(mmtest::readFile(WorkFolderLock::kFileName), QByteArray::number(qint64(::getpid())) + '\n');
}

TEST(WorkFolderLock, UnwritableReasonNamesAReadOnlyLiveFile) {
    mmtest::TestWorkdir dir;
    EXPECT_EQ(WorkFolderLock::unwritableReason(QString()), QString());
    EXPECT_TRUE(QDir().entryList(QDir::Files | QDir::Hidden).isEmpty()) << "the probe leaves nothing";
    // Root can write a 0444 file, so there would be nothing for the check to report.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files; the program test covers it";
    ASSERT_TRUE(mmtest::writeFile("RECORD.db", QByteArray()));
    ASSERT_EQ(::chmod("RECORD.db", 0444), 0);
    EXPECT_EQ(WorkFolderLock::unwritableReason(QString()), "RECORD.db is read-only");
}

}  // namespace
