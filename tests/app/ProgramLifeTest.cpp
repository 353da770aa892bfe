// The real program's life on a work folder: started headless and unattended, with the IO board
// pointed at a path that does not exist (never a real serial port of the test machine). How it
// ends on SIGTERM and SIGINT, that it keeps a folder to itself, refuses a folder it cannot write
// and a bad command line, and that it comes up again on a folder whose files were left empty.

#include "params/FactoryDefaults.h"
#include "support/TestWorkdir.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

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

// Waits until the program has logged its start (its quit signals are in place by then); false
// when it ended first or the bound passed (a failure bound only).
bool waitForStart(QProcess& p, const QString& dir) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        if (allLogs(dir).contains("application17.4.0.15 release")) return true;
        if (p.waitForFinished(50)) return false;
    }
    return false;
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

// Names and sizes of every file under dir.
QStringList listing(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out << QDir(dir).relativeFilePath(it.filePath()) + " " + QString::number(it.fileInfo().size());
    }
    out.sort();
    return out;
}

class ProgramLife : public mmtest::WorkdirTest {};

TEST_F(ProgramLife, TermAndInterruptSignalsEndTheProgramCleanly) {
    for (int signal : {SIGTERM, SIGINT}) {
        const QString dir = workdir.file(QStringLiteral("w%1").arg(signal));  // no older log to mislead
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program(), monitorArgs(dir));
        ASSERT_TRUE(waitForStart(p, dir)) << p.readAll().constData();
        ASSERT_EQ(::kill(pid_t(p.processId()), signal), 0);
        const Ended e = finish(p);
        EXPECT_TRUE(e.normal) << signal;
        EXPECT_EQ(e.code, 0) << signal << e.output.constData();
        const QByteArray logs = allLogs(dir);
        EXPECT_FALSE(logs.contains("Aborted")) << signal;
        EXPECT_FALSE(logs.contains("SIGTERM (@")) << signal;
        EXPECT_TRUE(
            logs.contains(signal == SIGTERM ? "SIGTERM received - ending" : "SIGINT received - ending"));
        EXPECT_TRUE(logs.contains("event loop ended with 0"));
    }
}

TEST_F(ProgramLife, EightFastReplayCamerasEndCleanlyEveryTime) {
    // The camera threads must be stopped before the process takes away what they read.
    QStringList folders;
    for (int c = 0; c < 8; ++c) {
        const QString folder = workdir.file(QStringLiteral("replay%1").arg(c));
        ASSERT_TRUE(QDir().mkpath(folder));
        QImage picture(160, 120, QImage::Format_Grayscale8);
        picture.fill(40 + 20 * c);
        ASSERT_TRUE(picture.save(folder + "/1.png"));
        ASSERT_TRUE(picture.save(folder + "/2.png"));
        folders << folder;
    }
    const QString dir = workdir.file("w");
    for (int end = 0; end < 20; ++end) {
        const Ended e = run(monitorArgs(dir, {"--camera-replay", folders.join(','), "--replay-fps", "100",
                                              "--quit-after", "1"}));
        EXPECT_TRUE(e.normal) << end;
        ASSERT_EQ(e.code, 0) << end << e.output.constData();
    }
}

TEST_F(ProgramLife, ASecondMonitorOnTheFolderNamesTheHolderAndTouchesNothing) {
    const QString dir = workdir.file("w");
    QProcess first;
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(program(), monitorArgs(dir));
    ASSERT_TRUE(waitForStart(first, dir));
    const QStringList logsBefore = QDir(dir + "/cnt_net/workspace/LOG").entryList(QDir::Files);

    const Ended second = run(monitorArgs(dir, {"--quit-after", "0"}));
    EXPECT_TRUE(second.normal);
    EXPECT_EQ(second.code, 3);
    EXPECT_TRUE(second.output.contains(
        QStringLiteral("in use by the monitor of process %1").arg(first.processId()).toUtf8()))
        << second.output.constData();
    // The first one's live log keeps its name; the second one wrote no log of its own.
    EXPECT_EQ(QDir(dir + "/cnt_net/workspace/LOG").entryList(QDir::Files), logsBefore);

    // A monitor that dies without ending (a crash, a power cut of the process) leaves its lock
    // file behind; the next one takes the folder over.
    first.kill();
    first.waitForFinished(60000);
    const Ended next = run(monitorArgs(dir, {"--quit-after", "0"}));
    EXPECT_TRUE(next.normal);
    EXPECT_EQ(next.code, 0) << next.output.constData();
}

TEST_F(ProgramLife, AFolderThatCannotBeWrittenIsRefusedAndLeftAsItWas) {
    QString launcher;
    if (::geteuid() == 0) {
        launcher = QStandardPaths::findExecutable("setpriv");
        if (launcher.isEmpty()) GTEST_SKIP() << "root overrides file modes and setpriv is missing";
    }
    const QString provisioned = workdir.file("p");
    ASSERT_EQ(run(monitorArgs(provisioned, {"--quit-after", "0"})).code, 0);
    const QString empty = workdir.file("e");
    ASSERT_TRUE(QDir().mkpath(empty));

    struct Case {
        QString dir;
        QString readOnly;  // the folder itself, or one file in it
        const char* reason;
    } cases[] = {
        {empty, empty, "is not writable"},
        {provisioned, provisioned, "is not writable"},
        {provisioned, provisioned + "/PARAM.db", "PARAM.db is read-only"},
        {provisioned, provisioned + "/cnt_net/workspace/LOG", "cnt_net/workspace/LOG is read-only"},
    };
    for (const Case& c : cases) {
        const QStringList before = listing(c.dir);
        ASSERT_EQ(
            ::chmod(QFile::encodeName(c.readOnly).constData(), QFileInfo(c.readOnly).isDir() ? 0555 : 0444),
            0);
        const Ended e = run(monitorArgs(c.dir, {"--quit-after", "0"}), launcher);
        ::chmod(QFile::encodeName(c.readOnly).constData(), QFileInfo(c.readOnly).isDir() ? 0755 : 0644);
        EXPECT_TRUE(e.normal);
        EXPECT_EQ(e.code, 2) << c.readOnly.toStdString() << e.output.constData();
        EXPECT_TRUE(e.output.contains(c.reason)) << e.output.constData();
        EXPECT_EQ(listing(c.dir), before) << c.readOnly.toStdString();
    }
}

TEST_F(ProgramLife, BadCommandLinesEndWithCodeTwoAndOneMessage) {
    struct Case {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"-platform", "offscreen", "-bogus"}, "unknown option -bogus"},
        {{"-platform", "offscreen", "--quit-after", "2147484"}, "--quit-after needs whole seconds"},
        {{"-platform", "offscreen", "--replay-fps", "nan"}, "--replay-fps needs a rate"},
        {{"-platform", "offscreen", "--workdir", "--unattended"}, "option --workdir needs a value"},
    };
    for (const Case& c : cases) {
        const Ended e = run(c.args);
        EXPECT_TRUE(e.normal);
        EXPECT_EQ(e.code, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(e.output.contains(c.message)) << e.output.constData();
        EXPECT_EQ(e.output.count("mold-monitor:"), 1) << e.output.constData();
    }
    EXPECT_FALSE(QFileInfo::exists("--unattended"));
    EXPECT_TRUE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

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
