// The real program, headless and unattended.

#include "support/TestWorkdir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Runs the built program as a child process, headless and unattended, and checks what it
// provisions and logs across three starts on one work folder. The fixture's run starts it with the
// offscreen platform, a simulated system and a device path inside the folder. It waits up to a
// minute, then joins every log*.log of the folder's LOG directory into the caller's buffer. The
// test starts from an empty folder, then deletes PARAM.db, then overwrites it with text, and
// expects one repair message each time the file is repaired.
class ProgramTest : public mmtest::WorkdirTest {
protected:
    int run(const QString& dir, QByteArray* log) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(qEnvironmentVariable("MM_BUILD_DIR") + "/app/mold-monitor",
                {"-platform", "offscreen", "--workdir", dir, "--unattended", "--dry-run-system", "--quit-after", "1",
                 "--io-device", dir + "/no-board"});  // never a real serial port of the test machine
        EXPECT_TRUE(p.waitForFinished(60000));
        QByteArray all;
        for (const QFileInfo& f : QDir(dir + "/cnt_net/workspace/LOG").entryInfoList({"log*.log"}, QDir::Files))
            all += mmtest::readFile(f.filePath());
        *log = all;
        // A crash or kill gives -1, so it can never pass for exit code 0.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
};

TEST_F(ProgramTest, EmptyFolderIsProvisionedAndARemovedOrCorruptParamFileIsRepaired) {
    const QString dir = workdir.file("w");
    QByteArray log;
    ASSERT_EQ(run(dir, &log), 0);
    for (const char* f : {"PARAM.db", "SN.db", "RECORD.db", "ResStatistics.db", "paraGroup/default/PARAM.db",
                          "paraGroup/default/SN.db", "images/OUT1.png", "time.txt", "sysadd.txt"})
        EXPECT_TRUE(QFile::exists(dir + "/" + f)) << f;
    EXPECT_TRUE(log.contains("application17.4.0.15 release"));
    const QByteArray message = QString::fromUtf8("系统参数文件错误").toUtf8();
    EXPECT_FALSE(log.contains(message));

    ASSERT_TRUE(QFile::remove(dir + "/PARAM.db"));
    ASSERT_EQ(run(dir, &log), 0);
    EXPECT_EQ(log.count(message), 1);
    EXPECT_TRUE(QFile::exists(dir + "/PARAM.db"));

    ASSERT_TRUE(mmtest::writeFile(dir + "/PARAM.db", "garbage, not a database"));
    ASSERT_EQ(run(dir, &log), 0);
    EXPECT_EQ(log.count(message), 1);
    // The corrupt file is set aside under a PARAM.db.bad- name, and exactly one such copy exists
    // after the single corrupting start.
    EXPECT_EQ(QDir(dir).entryList({"PARAM.db.bad-*"}).size(), 1);
}

}  // namespace
