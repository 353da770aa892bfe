// The real program's life on a work folder: started headless and unattended, with the IO board
// pointed at a path that does not exist (never a real serial port of the test machine). It comes
// up again on a folder whose files were left empty.

#include "params/FactoryDefaults.h"
#include "support/TestWorkdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

QString program() {
    return qEnvironmentVariable("MM_BUILD_DIR") + "/app/mold-monitor";
}

QStringList monitorArgs(const QString& dir, const QStringList& extra = {}) {
    return QStringList{"-platform",    "offscreen",        "--workdir",   dir,
                       "--unattended", "--dry-run-system", "--io-device", dir + "/no-board"} +
           extra;
}

// Every technical log file of the folder, old and new, in one text.
QByteArray allLogs(const QString& dir) {
    QByteArray all;
    for (const QFileInfo& f : QDir(dir + "/cnt_net/workspace/LOG").entryInfoList(QDir::Files))
        all += mmtest::readFile(f.filePath());
    return all;
}

struct Ended {
    bool normal = false;
    int code = -1;
    QByteArray output;
};

Ended finish(QProcess& p) {
    Ended e;
    e.normal = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit;
    e.code = p.exitCode();
    e.output = p.readAll();
    return e;
}

Ended run(const QStringList& args, const QString& launcher = QString()) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (launcher.isEmpty()) {
        p.start(program(), args);
    } else {
        // Root without the right to override file modes, so that a read-only folder is one.
        p.start(launcher,
                QStringList{"--bounding-set=-dac_override,-dac_read_search,-fowner", program()} + args);
    }
    return finish(p);
}

class ProgramLife : public mmtest::WorkdirTest {};

TEST_F(ProgramLife, FilesLeftEmptyByAnInterruptedStartAreMadeAgain) {
    const QString dir = workdir.file("w");
    ASSERT_EQ(run(monitorArgs(dir, {"--quit-after", "0"})).code, 0);
    // Every file the first start made, cut to nothing as a power loss can leave them.
    const QStringList files = {
        "paraGroup/default/PARAM.db", "paraGroup/default/SN.db", "PARAM.db",       "SN.db", "RECORD.db",
        "ResStatistics.db",           "images/background.png",   "images/OUT1.png"};
    for (const QString& f : files)
        ASSERT_TRUE(mmtest::writeFile(dir + "/" + f, QByteArray())) << f.toStdString();

    for (int start = 0; start < 2; ++start) {
        const Ended e = run(monitorArgs(dir, {"--quit-after", "0"}));
        EXPECT_TRUE(e.normal);
        EXPECT_EQ(e.code, 0) << start << e.output.constData();
        for (const QString& f : files) EXPECT_GT(QFileInfo(dir + "/" + f).size(), 0) << f.toStdString();
        for (const char* f : {"paraGroup/default/PARAM.db", "PARAM.db"})
            EXPECT_TRUE(mm::sqliteHasTable(dir + "/" + f, "cammer0")) << f;
        EXPECT_TRUE(mm::sqliteHasTable(dir + "/RECORD.db", "RECORD"));
        EXPECT_TRUE(mm::sqliteHasTable(dir + "/ResStatistics.db", "resstatistics"));
        EXPECT_FALSE(allLogs(dir).contains("picture missing")) << start;
        // The emptied live parameter files were set aside once; the next start finds nothing to repair.
        EXPECT_EQ(QDir(dir).entryList({"PARAM.db.bad-*"}).size(), 1) << start;
        EXPECT_EQ(QDir(dir).entryList({"SN.db.bad-*"}).size(), 1) << start;
    }
}

}  // namespace
