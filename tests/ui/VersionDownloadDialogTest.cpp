// The version library on a real update server (Python's http.server on loopback): its pages of
// packages and a download started from the list.

#include "core/JobStore.h"
#include "core/SoftwareUpdate.h"
#include "core/SystemControl.h"
#include "service/DialogService.h"
#include "service/SystemActions.h"
#include "support/TestWorkdir.h"
#include "text/TextTable.h"
#include "ui/VersionDownloadDialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <gtest/gtest.h>

using namespace mm;

namespace {

// Parent folders are created first. The result is true only when the whole array was written.
bool put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

TEST(VersionDownloadDialog, PagesThroughThePackagesAndStagesTheOneTouched) {
    mmtest::TestWorkdir dir;
    TextTable::fillTextTables();
    TextTable::setLanguage(0);
    auto d = std::make_unique<ScriptedDialogService>();
    ScriptedDialogService* dialogs = d.get();
    dialogs->answer = true;
    setDialogService(std::move(d));
    setSystemActions(std::make_unique<RecordingSystemActions>());

    QByteArray listing = "<multistage>\n";
    for (int i = 10; i < 20; ++i) {
        const QByteArray name = "v17.4.0." + QByteArray::number(i) + ".tar.gz";
        listing += name + "\n";
        put("srv/monitor/" + name, "package " + QByteArray::number(i));
    }
    put("srv/monitor/index.html", listing + "</multistage>");
    QDir().mkpath("work");
    QProcess server;
    server.start("python3", {QString(MM_TEST_SOURCE_DIR) + "/support/update_server.py", QDir("srv").absolutePath()});
    ASSERT_TRUE(server.waitForStarted(10000) && server.waitForReadyRead(30000));
    // The server script's first output line is the port it listens on.
    const int port = server.readLine().trimmed().toInt();

    JobStore::Places places;
    places.work = QDir("work").absolutePath();
    JobStore jobs(places);
    SoftwareUpdate update(jobs);
    update.server = QUrl(QString("http://127.0.0.1:%1/monitor/").arg(port));
    VersionDownloadDialog dialog(update);
    ASSERT_TRUE(dialog.load());
    // Ten packages over two pages, with two names on the second, means kPageSize is 8.
    EXPECT_EQ(dialog.pageCount(), 2);
    EXPECT_EQ(dialog.shownNames().size(), VersionDownloadDialog::kPageSize);
    EXPECT_EQ(dialog.shownNames().first(), "v17.4.0.10.tar.gz");
    // The second call stays on page two rather than wrapping, which leaves names 18 and 19 shown.
    dialog.slotToNextPage();
    dialog.slotToNextPage();
    EXPECT_EQ(dialog.shownNames(), QStringList({"v17.4.0.18.tar.gz", "v17.4.0.19.tar.gz"}));
    ASSERT_TRUE(dialog.downloadRow(1));
    QFile staged("work/newupdate.tar.gz");
    ASSERT_TRUE(staged.open(QIODevice::ReadOnly));
    EXPECT_EQ(staged.readAll(), "package 19");
    EXPECT_EQ(dialog.findChild<QLabel*>("v_SelectBox")->text(), "下载成功\n重启后自动更新");
    dialog.slotToLastPage();
    EXPECT_EQ(dialog.shownNames().first(), "v17.4.0.10.tar.gz");
    // Row kPageSize lies past the eight rows of page one, so the download is refused.
    EXPECT_FALSE(dialog.downloadRow(VersionDownloadDialog::kPageSize));

    // The server is stopped and the unattended dialogs and dry-run actions are put back for later
    // tests.
    server.kill();
    server.waitForFinished(5000);
    setDialogService(std::make_unique<UnattendedDialogService>());
    setSystemActions(std::make_unique<DryRunSystemActions>());
}

}  // namespace
