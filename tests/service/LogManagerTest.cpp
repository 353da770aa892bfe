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

void makeFile(const QString& path, int ageSeconds) {
    ASSERT_TRUE(mmtest::writeFile(path, "x"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
}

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
    for (int i = 0; i < 58; ++i) makeFile(log + QString("/old%1.txt").arg(i, 2, 10, QChar('0')), 1000 + i);
    for (int i = 0; i < 12; ++i) makeFile(out + QString("/out%1.txt").arg(i, 2, 10, QChar('0')), 1000 + i);

    LogManager::renamePreviousLogs(log + "/");
    const QStringList renamed = QDir(log).entryList({"glog_*.txt"});
    ASSERT_EQ(renamed.size(), 1);
    EXPECT_TRUE(QDir(log).entryList({"log*.log"}).isEmpty());
    EXPECT_EQ(QFileInfo(log + "/" + renamed[0]).lastModified().secsTo(QDateTime::currentDateTime()), 100);

    LogManager::keepNewestFiles(log + "/", 50);
    LogManager::keepNewestFiles(out + "/", 10);
    EXPECT_EQ(QDir(log).entryList(QDir::Files).size(), 50);
    EXPECT_TRUE(QFile::exists(log + "/" + renamed[0]));
    EXPECT_FALSE(QFile::exists(log + "/old57.txt"));  // the oldest go
    EXPECT_TRUE(QFile::exists(log + "/old00.txt"));
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 10);
    EXPECT_FALSE(QFile::exists(out + "/out11.txt"));
    EXPECT_FALSE(QFile::exists(out + "/out10.txt"));
}

TEST(LogManagerRouting, FirstStartCreatesTheFolderAndMessagesLandByLevel) {
    mmtest::TestWorkdir dir;
    LogManager manager;  // glog is set up once per process, so this is the only construction
    EXPECT_TRUE(QDir("cnt_net/workspace/LOG").exists());
    EXPECT_TRUE(QDir("cnt_net/workspace/LOG").entryList({"glog_*"}).isEmpty());

    qDebug() << "debug-marker-1";
    qInfo() << "info-marker-2";
    qWarning() << "warning-marker-3";
    qCritical() << "critical-marker-4";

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
    EXPECT_EQ(levelOf("info-marker-2"), "I");
    EXPECT_EQ(levelOf("warning-marker-3"), "W");
    EXPECT_EQ(levelOf("critical-marker-4"), "E");
    qInstallMessageHandler(nullptr);
}

}  // namespace
