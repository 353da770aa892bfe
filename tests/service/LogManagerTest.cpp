// The technical log: tidying of the folders left by earlier runs, and the routing of Qt messages
// into the glog files by level.

#include "service/LogManager.h"
#include "support/TestWorkdir.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace mm;

namespace {

// Runs the log manager's static tidying calls on folders made in a test work folder, then builds
// one LogManager to check that Qt messages reach the glog files according to their level. makeFile
// writes a file and sets its modification time back by the given number of seconds, because
// renaming and pruning order files by that time. A failed ASSERT inside this void helper ends only
// the helper, not the calling test.
void makeFile(const QString& path, int ageSeconds) {
    ASSERT_TRUE(mmtest::writeFile(path, "x"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
}

// Joins every matching file in the folder, so the test does not depend on the file names glog
// chooses.
QByteArray readAll(const QString& dir, const QString& pattern) {
    QByteArray all;
    for (const QFileInfo& info : QDir(dir).entryInfoList({pattern}, QDir::Files)) all += mmtest::readFile(info.filePath());
    return all;
}

TEST(LogFolders, OldMainLogsAreRenamedOnceAndFoldersKeepTheNewestFiles) {
    mmtest::TestWorkdir dir;
    const QString log = "cnt_net/workspace/LOG";
    const QString out = "cnt_net/workspace/log_stdout";
    QDir().mkpath(log);
    QDir().mkpath(out);
    makeFile(log + "/log20261212-101010.1.log", 100);
    makeFile(log + "/log20261212-090909.1.log", 200);
    // The 57 plain files plus the two logs make 59 files in LOG, which is above the 50 kept. A
    // larger i means an older file, so old56 is the oldest.
    for (int i = 0; i < 57; ++i) makeFile(log + QString("/old%1.txt").arg(i, 2, 10, QChar('0')), 1000 + i);
    for (int i = 0; i < 12; ++i) makeFile(out + QString("/out%1.txt").arg(i, 2, 10, QChar('0')), 1000 + i);

    // Each log*.log becomes a glog_*.txt file and keeps its modification time, so the renamed file
    // that is 100 seconds old sorts first by time.
    LogManager::renamePreviousLogs(log + "/");
    const QStringList renamed = QDir(log).entryList({"glog_*.txt"}, QDir::Files, QDir::Time);
    ASSERT_EQ(renamed.size(), 2);
    EXPECT_TRUE(QDir(log).entryList({"log*.log"}).isEmpty());
    EXPECT_EQ(QFileInfo(log + "/" + renamed[0]).lastModified().secsTo(QDateTime::currentDateTime()), 100);

    // Pruning removes the oldest files by modification time until the limit is met: LOG loses
    // old48 to old56, and log_stdout loses out10 and out11.
    LogManager::keepNewestFiles(log + "/", 50);
    LogManager::keepNewestFiles(out + "/", 10);
    EXPECT_EQ(QDir(log).entryList(QDir::Files).size(), 50);
    EXPECT_TRUE(QFile::exists(log + "/" + renamed[0]));
    EXPECT_TRUE(QFile::exists(log + "/" + renamed[1]));
    EXPECT_FALSE(QFile::exists(log + "/old56.txt"));  // the oldest go
    EXPECT_TRUE(QFile::exists(log + "/old00.txt"));
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 10);
    EXPECT_FALSE(QFile::exists(out + "/out11.txt"));
    EXPECT_FALSE(QFile::exists(out + "/out10.txt"));
}

TEST(LogFolders, OldLogsOfOneSecondAndEarlierRenamedLogsAreAllKept) {
    mmtest::TestWorkdir dir;
    const QString log = "cnt_net/workspace/LOG";
    QDir().mkpath(log);
    // Three crashed runs in a row, and logs renamed by earlier starts under every name this
    // second may give (the second may turn while the test runs).
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(mmtest::writeFile(log + QString("/log2026121%1-101010.%1.log").arg(i),
                                      "run" + QByteArray::number(i)));
    // Renaming the three logs within one second must give each a name of its own without
    // overwriting any of the six glog files already there, whichever second the renaming falls in.
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 3; ++s) {
        const QString stamp = now.addSecs(s).toString("yyyyMMdd_hhmmss");
        ASSERT_TRUE(mmtest::writeFile(log + "/glog_" + stamp + ".txt", "kept" + stamp.toLatin1()));
        ASSERT_TRUE(mmtest::writeFile(log + "/glog_" + stamp + "_1.txt", "kept1" + stamp.toLatin1()));
    }

    LogManager::renamePreviousLogs(log + "/");
    EXPECT_TRUE(QDir(log).entryList({"log*.log"}).isEmpty());
    QByteArrayList contents;
    for (const QString& f : QDir(log).entryList({"glog_*.txt"}, QDir::Files))
        contents << mmtest::readFile(log + "/" + f);
    // Six existing files plus three renamed ones make nine, so no rename replaced another file.
    EXPECT_EQ(contents.size(), 9);
    for (const char* run : {"run0", "run1", "run2"}) EXPECT_TRUE(contents.contains(run)) << run;
    for (int s = 0; s < 3; ++s) {
        const QByteArray stamp = now.addSecs(s).toString("yyyyMMdd_hhmmss").toLatin1();
        EXPECT_TRUE(contents.contains("kept" + stamp));
        EXPECT_TRUE(contents.contains("kept1" + stamp));
    }
}

TEST(LogManagerRouting, FirstStartCreatesTheFolderAndMessagesLandByLevel) {
    mmtest::TestWorkdir dir;
    LogManager manager;  // glog is set up once per process, so this is the only construction
    EXPECT_TRUE(QDir("cnt_net/workspace/LOG").exists());
    // The first start creates LOG; with no earlier logs, nothing is renamed to glog_*.
    EXPECT_TRUE(QDir("cnt_net/workspace/LOG").entryList({"glog_*"}).isEmpty());

    qDebug() << "debug-marker-1";
    qInfo() << "info-marker-2";
    qWarning() << "warning-marker-3";
    qCritical() << "critical-marker-4";

    // The main file receives info and above, the ERROR file only critical messages, and debug
    // messages go nowhere.
    const QByteArray main = readAll("cnt_net/workspace/LOG", "log*.log");
    const QByteArray errors = readAll("cnt_net/workspace/LOG", "ERROR_*.log");
    EXPECT_FALSE(main.contains("debug-marker-1"));
    EXPECT_TRUE(main.contains("info-marker-2"));
    EXPECT_TRUE(main.contains("warning-marker-3"));
    EXPECT_TRUE(main.contains("critical-marker-4"));
    EXPECT_FALSE(errors.contains("warning-marker-3"));
    EXPECT_TRUE(errors.contains("critical-marker-4"));
    // Warnings are marked W, critical messages E, each on its line of the shared file.
    auto levelOf = [&](const char* marker) {
        for (const QByteArray& line : main.split('\n'))
            if (line.contains(marker)) return line.left(1);
        return QByteArray();
    };
    // Info lines start with I, glog's level letter.
    EXPECT_EQ(levelOf("info-marker-2"), "I");
    EXPECT_EQ(levelOf("warning-marker-3"), "W");
    EXPECT_EQ(levelOf("critical-marker-4"), "E");
    // Removes the message handler the manager installed, so messages from later tests stay out of
    // these files.
    qInstallMessageHandler(nullptr);
}

}  // namespace
