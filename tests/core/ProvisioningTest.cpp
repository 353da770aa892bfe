// Provisioning a work folder, interrupted at every file (a power loss or a full disk during the
// first start), and a folder whose files were left empty: the next start completes or repairs
// everything and runs.

#include "core/Startup.h"
#include "core/SystemControl.h"
#include "core/WorkFolder.h"
#include "params/Databases.h"
#include "params/FactoryDefaults.h"
#include "records/RecordLog.h"
#include "service/DialogService.h"
#include "service/FileCommit.h"
#include "service/SystemActions.h"
#include "support/TestWorkdir.h"
#include "text/TextTable.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

#include <memory>

using namespace mm;

namespace {

// The databases whose readability is checked; RECORD.db is checked through its row count and an
// insert instead.
const QStringList kDatabases = {"paraGroup/default/PARAM.db", "paraGroup/default/SN.db", "PARAM.db", "SN.db",
                                "ResStatistics.db"};

// Returns -1 when the file cannot be opened or the table cannot be counted, so a missing table
// fails the greater-than-zero checks.
int rowCount(const QString& file, const QString& table) {
    const QString name = "count-" + file;
    int n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec("select count(*) from " + table) && q.next()) n = q.value(0).toInt();
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return n;
}

class Provisioning : public mmtest::WorkdirTest {
protected:
    // Dialogs are scripted so the test can read every note, and system actions only record. The
    // wait hook is replaced so that a start never pauses.
    void SetUp() override {
        TextTable::fillTextTables();
        TextTable::setLanguage(0);
        auto d = std::make_unique<ScriptedDialogService>();
        dialogs = d.get();
        setDialogService(std::move(d));
        setSystemActions(std::make_unique<RecordingSystemActions>());
        SystemControl::hooks().wait = [](int) {};
    }
    void TearDown() override {
        // The rename hook is cleared first, because a failed assertion can leave it set, which
        // would stop later provisioning.
        FileCommit::beforeRename() = nullptr;
        stop();
        setDialogService(std::make_unique<UnattendedDialogService>());
        setSystemActions(std::make_unique<DryRunSystemActions>());
        SystemControl::hooks() = SystemControl::defaultHooks();
    }

    // One start as the program makes it: provisioning, then the controller with its databases.
    bool start() {
        WorkFolder::provision();
        StartupOptions options;
        options.ioDevice = QDir::current().filePath("no-board");  // never a serial port of the test machine
        // The controller is kept so that stop() can destroy it before closing the databases.
        controller = std::make_unique<Startup>(options);
        return controller->start();
    }
    void stop() {
        controller.reset();
        Databases::closeAll();
    }

    // Every file of the folder is whole and usable, and the operation log takes records.
    void expectUsableFolder(const std::string& when) {
        for (const QString& f : kDatabases) EXPECT_TRUE(sqliteReadable(f)) << f.toStdString() << when;
        for (const char* f : {"paraGroup/default/PARAM.db", "paraGroup/default/SN.db", "PARAM.db", "SN.db"})
            EXPECT_GT(rowCount(f, "sysparam"), 0) << f << when;
        // The live parameter file has 8 rows in cammer7, and the statistics file has 81 rows and
        // an empty report table.
        EXPECT_EQ(rowCount("PARAM.db", "cammer7"), 8) << when;
        EXPECT_EQ(rowCount("ResStatistics.db", "resstatistics"), 81) << when;
        EXPECT_EQ(rowCount("ResStatistics.db", "res_report"), 0) << when;
        for (const QString& p : WorkFolder::pictureFiles())
            EXPECT_FALSE(QImage(p).isNull()) << p.toStdString() << when;
        const int records = rowCount("RECORD.db", "RECORD");
        EXPECT_GE(records, 1) << when;
        // An insert that raises the row count by exactly one shows the operation log works, not
        // just that the file opens.
        RecordLog::InsertRecord("marker of " + QString::fromStdString(when));
        EXPECT_EQ(rowCount("RECORD.db", "RECORD"), records + 1) << when;
        // A leftover .part file anywhere in the folder means a write was never finished by a
        // rename.
        QDirIterator parts(".", {"*.part"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        EXPECT_FALSE(parts.hasNext()) << when;
    }

    std::unique_ptr<Startup> controller;
    ScriptedDialogService* dialogs = nullptr;
};

TEST_F(Provisioning, AFirstStartInterruptedAtAnyFileIsCompletedByTheNext) {
    // How many files a whole first provisioning makes.
    int whole = 0;
    {
        mmtest::TestWorkdir scratch;
        // The counting hook always returns true, so every file is renamed into place while whole
        // counts them.
        FileCommit::beforeRename() = [&](const QString&) { return ++whole > 0; };
        WorkFolder::provision();
        FileCommit::beforeRename() = nullptr;
    }
    // Guards against a count so small that the loop below would test almost no interruption
    // points.
    ASSERT_GT(whole, 20);

    // k = 0 interrupts before the first file and k = whole - 1 before the last, so every point of
    // a first start is tried.
    for (int k = 0; k < whole; ++k) {
        const std::string when = " (interrupted after file " + std::to_string(k) + ")";
        mmtest::TestWorkdir folder;
        int made = 0;
        // The k+1-th file never gets its name, nor does any after it: the machine went off there.
        FileCommit::beforeRename() = [&](const QString&) { return made++ < k; };
        WorkFolder::provision();
        FileCommit::beforeRename() = nullptr;

        dialogs->notes.clear();
        ASSERT_TRUE(start()) << when;
        expectUsableFolder(when);
        // Completing an interrupted first start is silent: no note is shown to the operator.
        EXPECT_TRUE(dialogs->notes.isEmpty()) << when << ": " << dialogs->notes.join(" | ").toStdString();
        // The marker of an unfinished provisioning must be gone once a start completes the folder.
        EXPECT_FALSE(QFile::exists(".provisioning")) << when;
        stop();
    }
}

TEST_F(Provisioning, FilesLeftEmptyOrDeletedAreMadeAgainAtTheNextStart) {
    // One full start makes a complete folder. The cases then damage it one file at a time, each
    // case starting from the folder the previous start repaired.
    ASSERT_TRUE(start());
    stop();
    struct Case {
        QString file;
        bool deleted;
        // Only emptied live PARAM.db and SN.db give one repair message each. The defaults,
        // records, statistics and images are rebuilt silently.
        int notes;  // the repair message for the live parameter files
    } cases[] = {
        {"paraGroup/default/PARAM.db", false, 0},
        {"paraGroup/default/SN.db", false, 0},
        {"PARAM.db", false, 1},
        {"SN.db", false, 1},
        {"RECORD.db", false, 0},
        {"ResStatistics.db", false, 0},
        {"ResStatistics.db", true, 0},
        {"images/background.png", false, 0},
        {"images/OUT0.png", true, 0},
    };
    for (const Case& c : cases) {
        const std::string when = " (" + c.file.toStdString() + (c.deleted ? " deleted)" : " empty)");
        if (c.deleted)
            ASSERT_TRUE(QFile::remove(c.file)) << when;
        else
            ASSERT_TRUE(mmtest::writeFile(c.file, QByteArray())) << when;
        dialogs->notes.clear();
        ASSERT_TRUE(start()) << when;
        expectUsableFolder(when);
        EXPECT_EQ(dialogs->notes.size(), c.notes) << when;
        stop();
    }
}

TEST_F(Provisioning, AStatisticsFileWithoutItsTablesOrRowsIsCompleted) {
    ASSERT_TRUE(createStatisticsDb("ResStatistics.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "damage");
        db.setDatabaseName("ResStatistics.db");
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // The damage is a missing report table, two missing rows and one changed value.
        ASSERT_TRUE(q.exec("drop table res_report"));
        ASSERT_TRUE(q.exec("delete from resstatistics where name in ('C0_D0', 'C8_D8')"));
        ASSERT_TRUE(q.exec("update resstatistics set value1='1 2 3' where name='C3_D3'"));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("damage");
    bool changed = false;
    ASSERT_TRUE(ensureStatisticsDb("ResStatistics.db", &changed));
    // The first call reports changed because it restores the table and the two rows; the second
    // call finds nothing to do and reports unchanged.
    EXPECT_TRUE(changed);
    EXPECT_EQ(rowCount("ResStatistics.db", "resstatistics"), 81);
    EXPECT_EQ(rowCount("ResStatistics.db", "res_report"), 0);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        db.setDatabaseName("ResStatistics.db");
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("select value1 from resstatistics where name='C3_D3'") && q.next());
        // Repair adds only the rows that are missing and never resets rows that still exist.
        EXPECT_EQ(q.value(0).toString(), "1 2 3");  // rows that exist keep their counts
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("check");
    ASSERT_TRUE(ensureStatisticsDb("ResStatistics.db", &changed));
    EXPECT_FALSE(changed);

    // Not a database at all: kept aside and made again.
    ASSERT_TRUE(mmtest::writeFile("ResStatistics.db", "this is not a database, but it is not lost"));
    ASSERT_TRUE(ensureStatisticsDb("ResStatistics.db", &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(rowCount("ResStatistics.db", "resstatistics"), 81);
    const QStringList aside = QDir().entryList({"ResStatistics.db.bad-*"});
    ASSERT_EQ(aside.size(), 1);
    // A file that is not a database is renamed aside with its content intact, and exactly one such
    // copy exists.
    EXPECT_EQ(mmtest::readFile(aside[0]), "this is not a database, but it is not lost");
}

}  // namespace
