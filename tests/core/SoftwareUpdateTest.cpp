// Software update against a real update server (Python's http.server on a free loopback port):
// listings with two levels, a package that is missing (404), a server that never answers and a
// body cut off halfway; and the update from a USB disk with known and unknown package names.

#include "core/JobStore.h"
#include "core/SoftwareUpdate.h"
#include "core/SystemControl.h"
#include "service/DialogService.h"
#include "service/SystemActions.h"
#include "service/VersionService.h"
#include "support/TestWorkdir.h"
#include "text/TextTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace mm;

namespace {

// Creates any missing parent folders first. Returns true only if the file opened and every byte
// was written.
bool put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Gives an empty array when the file cannot be opened, so a missing file fails any non-empty
// expectation.
QByteArray content(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The update server of the tests, serving folder.
class UpdateServer {
public:
    // Runs the helper script on folder. The script reports its port as the first line of standard
    // output, and separate channels keep stderr out of that line. If the process does not start
    // within 10 s or prints nothing within 30 s, port stays 0, and each test stops at its port
    // check.
    explicit UpdateServer(const QString& folder) {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start("python3", {QString(MM_TEST_SOURCE_DIR) + "/support/update_server.py", folder});
        if (m_process.waitForStarted(10000) && m_process.waitForReadyRead(30000))
            port = m_process.readLine().trimmed().toInt();
    }
    // Kills the server and waits, so no process outlives the test.
    ~UpdateServer() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Listing and packages are reached under /monitor/. srv/secret is outside it and only
    // reachable by an explicit path.
    QUrl base() const { return QUrl(QString("http://127.0.0.1:%1/monitor/").arg(port)); }
    int port = 0;

private:
    QProcess m_process;
};

class SoftwareUpdateTest : public mmtest::WorkdirTest {
protected:
    // Dialogs answer yes by default and system actions are real. The wait hook is a no-op, so no
    // step actually sleeps.
    void SetUp() override {
        TextTable::fillTextTables();
        TextTable::setLanguage(0);
        auto d = std::make_unique<ScriptedDialogService>();
        dialogs = d.get();
        dialogs->answer = true;
        setDialogService(std::move(d));
        setSystemActions(std::make_unique<RealSystemActions>());
        SystemControl::hooks().wait = [](int) {};

        QDir().mkpath("work");
        // The work folder holds a parameter file and a template, so the archive made on download
        // has known members.
        put("work/PARAM.db", "parameters");
        put("work/cammer11/template0.bmp", "template");
        put("srv/monitor/index.html",
            "<html><body><multistage>\nv17.4.0.16.tar.gz\nreadme.txt\nV17.4.0.20.rar\n2024/\n../\nv17.4.0.9.tar.gz\n"
            "v17.4.0.10.tar.gz\n</multistage></body></html>");
        put("srv/monitor/v17.4.0.16.tar.gz", QByteArray(300000, 'p'));
        put("srv/monitor/2024/index.html", "<multistage>v17.4.0.17.tar.xz\nv17-truncated.tar.gz\nold/\n</multistage>");
        put("srv/monitor/2024/v17.4.0.17.tar.xz", "xz package");
        put("srv/monitor/2024/v17-truncated.tar.gz", QByteArray(400000, 't'));
        put("srv/monitor/2024/old/index.html", "<multistage>v17.3.0.1.tar</multistage>");
        put("srv/monitor/2024/old/v17.3.0.1.tar", "old tar");
        put("srv/secret/v17.9.9.9.tar.gz", "not listed");
    }
    // Restores unattended dialogs, dry-run actions and default hooks so later tests start from the
    // defaults.
    void TearDown() override {
        setDialogService(std::make_unique<UnattendedDialogService>());
        setSystemActions(std::make_unique<DryRunSystemActions>());
        SystemControl::hooks() = SystemControl::defaultHooks();
    }

    // Only the work folder is set; every other place keeps its default.
    JobStore::Places places() {
        JobStore::Places p;
        p.work = QDir("work").absolutePath();
        return p;
    }

    ScriptedDialogService* dialogs = nullptr;
};

TEST_F(SoftwareUpdateTest, TheListingIsReadThroughItsLevelsByTheNameRules) {
    UpdateServer server(QDir("srv").absolutePath());
    ASSERT_GT(server.port, 0);
    std::vector<VersionPackage> packages;
    QString error;
    ASSERT_TRUE(VersionService(server.base()).list(&packages, &error)) << error.toStdString();
    // Names outside the rules (readme.txt, a .tar.xz, "../") are no packages.
    QStringList found;
    // Level plus name, then the address path, so one string checks both where a package sits and
    // how it is fetched.
    for (const VersionPackage& p : packages) found << p.level + p.name + " " + p.address.path();
    EXPECT_EQ(found, QStringList({"v17.4.0.16.tar.gz /monitor/v17.4.0.16.tar.gz",
                                  "V17.4.0.20.rar /monitor/V17.4.0.20.rar",
                                  "v17.4.0.9.tar.gz /monitor/v17.4.0.9.tar.gz",
                                  "v17.4.0.10.tar.gz /monitor/v17.4.0.10.tar.gz",
                                  "2024/v17-truncated.tar.gz /monitor/2024/v17-truncated.tar.gz",
                                  "2024/old/v17.3.0.1.tar /monitor/2024/old/v17.3.0.1.tar"}))
        << found.join(" | ").toStdString();
}

TEST_F(SoftwareUpdateTest, AGoodDownloadArchivesTheInstallationAndStagesThePackage) {
    UpdateServer server(QDir("srv").absolutePath());
    ASSERT_GT(server.port, 0);
    // A package staged earlier under another suffix and an older archive exist first. Afterwards
    // the .rar must be gone and only one work-*.tar.gz may remain.
    put("work/newupdate.rar", "staged before");
    put("work-2020-01-01-00:00:00.tar.gz", "an older archive");
    JobStore jobs(places());
    SoftwareUpdate update(jobs);
    update.server = server.base();
    std::vector<VersionPackage> packages;
    ASSERT_TRUE(update.listVersions(&packages));
    QStringList status;
    // packages.at(0) is v17.4.0.16.tar.gz, the 300000-byte file. The status callback must see
    // exactly the two messages expected below.
    ASSERT_TRUE(update.download(packages.at(0), [&](const QString& s) { status << s; }));
    EXPECT_EQ(dialogs->questions, QStringList{"是否开始下载该版本?"});
    EXPECT_EQ(status, QStringList({"下载中...", "下载成功\n重启后自动更新"}));
    EXPECT_EQ(dialogs->notes, QStringList{"下载成功\n重启后自动更新"});
    EXPECT_EQ(content("work/newupdate.tar.gz"), QByteArray(300000, 'p'));
    EXPECT_FALSE(QFileInfo::exists("work/newupdate.rar"));
    EXPECT_FALSE(QFileInfo::exists("work/newupdate.tar.gz.part"));
    const QStringList archives = QDir().entryList({"work-*.tar.gz"}, QDir::Files);
    ASSERT_EQ(archives.size(), 1);
    QProcess tar;
    // --force-local is needed because the archive name contains colons, which GNU tar would
    // otherwise read as host:file.
    tar.start("tar", {"--force-local", "-tzf", archives.first()});
    ASSERT_TRUE(tar.waitForFinished(30000));
    const QString members = QString::fromUtf8(tar.readAllStandardOutput());
    EXPECT_TRUE(members.contains("work/cammer11/template0.bmp")) << members.toStdString();
    // The archive holds the installation without the newly staged package.
    EXPECT_FALSE(members.contains("newupdate")) << members.toStdString();
}

TEST_F(SoftwareUpdateTest, FailedDownloadsStageNothingAndLeaveTheInstallationAlone) {
    UpdateServer server(QDir("srv").absolutePath());
    ASSERT_GT(server.port, 0);
    // A server that takes the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QUrl base = server.base();
    struct Case {
        const char* what;
        QUrl address;
        int limitMs;
    } cases[] = {
        {"missing package (404)", base.resolved(QUrl("v17.4.0.9.tar.gz")), 30000},
        {"body cut off halfway", base.resolved(QUrl("2024/v17-truncated.tar.gz")), 30000},
        {"no answer within the limit", QUrl(QString("http://127.0.0.1:%1/monitor/v17.1.tar.gz").arg(silent.serverPort())), 300},
        {"nobody listening", QUrl("http://127.0.0.1:1/monitor/v17.1.tar.gz"), 30000},
    };
    JobStore jobs(places());
    for (const Case& c : cases) {
        dialogs->notes.clear();
        SoftwareUpdate update(jobs);
        update.limitMs = c.limitMs;
        // The package name is taken from the URL and the level is empty, since these addresses
        // come from no listing.
        const QString name = c.address.fileName();
        EXPECT_FALSE(update.download({name, QString(), c.address})) << c.what;
        EXPECT_EQ(dialogs->notes, QStringList{"下载失败"}) << c.what;
        EXPECT_EQ(QDir("work").entryList({"newupdate*"}, QDir::Files | QDir::Hidden), QStringList()) << c.what;
        EXPECT_EQ(QDir().entryList({"work-*"}, QDir::Files), QStringList()) << c.what;
    }
    // The listing of a server that never answers is a network failure for the operator.
    SoftwareUpdate update(jobs);
    // A listing that times out must show the network note, not the download-failure note.
    update.server = QUrl(QString("http://127.0.0.1:%1/monitor/").arg(silent.serverPort()));
    update.limitMs = 300;
    dialogs->notes.clear();
    std::vector<VersionPackage> packages;
    EXPECT_FALSE(update.listVersions(&packages));
    EXPECT_EQ(dialogs->notes, QStringList{"网络异常无法访问"});
}

// Mounts a canned USB stick: the recorder plays the kernel's part on a mounts file.
class StickActions : public RecordingSystemActions {
public:
    explicit StickActions(QString mounts) : m_mounts(std::move(mounts)) {}
    // Records each action. On mount it appends a "device mountpoint vfat rw 0 0" line to the
    // mounts file, so the stick then reads as mounted. Every action reports success.
    bool perform(const SystemAction& a) override {
        RecordingSystemActions::perform(a);
        if (a.program == "mount") put(m_mounts, (a.args.at(0) + " " + a.args.at(1) + " vfat rw 0 0\n").toUtf8());
        return true;
    }

private:
    QString m_mounts;
};

TEST_F(SoftwareUpdateTest, TheUsbUpdateStagesKnownPackagesAndClosesTheDatabasesOnlyThen) {
    setSystemActions(std::make_unique<StickActions>(QDir::current().absoluteFilePath("mounts")));
    JobStore::Places p = places();
    p.mountPoint = QDir::current().absoluteFilePath("mnt");
    p.mountsFile = QDir::current().absoluteFilePath("mounts");
    // The mounts file starts empty, so the stick counts as mounted only after the mount action
    // writes its line.
    put("mounts", "");
    put("mnt/v17.4.0.16.tar.xz", "xz from the stick");
    put("mnt/v17.4.0.16.zip", "zip from the stick");
    JobStore jobs(p);
    jobs.blockDevices = [] { return QString("/dev/sda2: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n"); };
    SoftwareUpdate update(jobs);
    int closed = 0;
    update.closeDatabases = [&] { ++closed; };
    QString offeredFolder;
    // The chooser receives the mount folder and returns the picked file. A .tar.xz is staged as
    // newupdate.tar.xz, after one confirmation and one closing of the databases.
    EXPECT_TRUE(update.updateFromUsb([&](const QString& folder) {
        offeredFolder = folder;
        return folder + "/v17.4.0.16.tar.xz";
    }));
    EXPECT_EQ(offeredFolder, p.mountPoint);
    EXPECT_EQ(content("work/newupdate.tar.xz"), "xz from the stick");
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(dialogs->questions, QStringList{tt(TextId::ConfirmUpdateProgram)});

    // A .zip has no staged name and an empty pick chooses nothing: both return false, close no
    // databases and leave the staged file as it was.
    EXPECT_FALSE(update.updateFromUsb([&](const QString& folder) { return folder + "/v17.4.0.16.zip"; }));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(QDir("work").entryList({"newupdate*"}, QDir::Files | QDir::Hidden), QStringList{"newupdate.tar.xz"});
    EXPECT_FALSE(update.updateFromUsb([](const QString&) { return QString(); }));
    EXPECT_EQ(closed, 1);
}

TEST(StagedNames, ThePackageFormsTheUpdateStepKnows) {
    const std::pair<const char*, const char*> cases[] = {
        {"v17.4.0.16.tar.gz", "newupdate.tar.gz"}, {"v17.4.0.16.tar.xz", "newupdate.tar.xz"},
        {"V17.5.rar", "newupdate.rar"},           {"v17.5.tar", "newupdate.tar"},
        {"v17.4.0.16.zip", ""},                   {"v17.4.0.16.gz", ""},
    };
    // Each known suffix maps to newupdate plus that suffix, and an unknown suffix (.zip, bare .gz)
    // maps to an empty name.
    for (const auto& c : cases) EXPECT_EQ(SoftwareUpdate::stagedNameFor(c.first), QString(c.second)) << c.first;
    // The cases show a v or V followed by 17 is required, a path with "/" or ".." is refused, and
    // .zip is refused.
    EXPECT_TRUE(VersionService::isPackageName("v17.4.0.16.tar.gz"));
    EXPECT_TRUE(VersionService::isPackageName("V17.x.tar"));
    EXPECT_FALSE(VersionService::isPackageName("v16.4.0.16.tar.gz"));
    EXPECT_FALSE(VersionService::isPackageName("v17/../x.tar.gz"));
    EXPECT_FALSE(VersionService::isPackageName("v17.zip"));
}

}  // namespace
