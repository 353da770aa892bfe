// The operation record log on real SQLite files: creation with the marker row, bound inserts with
// the user level name, clearing, rotation across midnight through the date seam, the day list.

#include "text/TextTable.h"
#include "params/Databases.h"
#include "records/RecordLog.h"
#include "support/TestWorkdir.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

using namespace mm;

namespace {

// One RECORD row read back as text; level holds the recordpassword column, which the tests expect
// to carry the user level name and not a password.
struct Row {
    QString time, level, remarks;
};

// Reads every RECORD row of a file in storage order through a connection of the test's own, so the
// log's connections stay untouched.
std::vector<Row> rows(const QString& file) {
    std::vector<Row> out;
    {
        // The connection name is fixed, so calls must not overlap; each call removes the name
        // before it returns, which lets the next addDatabase succeed without a duplicate-name
        // warning.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "record-test-reader");
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec("select recordtime, recordpassword, remarks from RECORD"));
        while (q.next()) out.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
        db.close();
    }
    // removeDatabase runs only after the inner scope has destroyed db and q, because a connection
    // that is still referenced cannot be removed cleanly.
    QSqlDatabase::removeDatabase("record-test-reader");
    return out;
}

// Replaces the log's date, time and level sources with lambdas over fixture members, so dates,
// times and level names in the rows are predictable; TearDown puts the default sources back.
class RecordLogTest : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        // The lambda reads the member on each call, so a test moves the clock by assigning today,
        // as the midnight test does with addDays(1).
        today = QDate(2026, 12, 13);
        RecordLog::sources().today = [this] { return today; };
        // Every inserted row gets this time; only the marker row differs, with its own fixed time.
        RecordLog::sources().timeOfDay = [] { return QStringLiteral("12.34.56"); };
        RecordLog::sources().userLevel = [this] { return level; };
        // Language 0 gives the names that the level-name test checks under language 0, such as the
        // level-0 name expected in the second row of the fresh-log test.
        TextTable::setLanguage(0);
    }
    void TearDown() override {
        // Connections are closed before the sources are reset so that no log file stays open into
        // the next test's work directory.
        Databases::closeAll();
        RecordLog::sources() = RecordLog::Sources{};
        TextTable::setLanguage(0);
    }
    QDate today;
    int level = 0;
};

TEST_F(RecordLogTest, AnEmptyOrDamagedLiveLogIsMadeUsableAtStartUp) {
    // Left empty by an interruption: it gains its table and marker row, and records are kept.
    ASSERT_TRUE(mmtest::writeFile("RECORD.db", QByteArray()));
    // The empty file is made usable in place: the table gains the marker row first, then the
    // inserted sentence, giving two rows.
    RecordLog::startup();
    RecordLog::InsertRecord("after an empty file");
    std::vector<Row> r = rows("RECORD.db");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].remarks, QString::fromUtf8("自动条目,生成新的数据库"));
    EXPECT_EQ(r[1].remarks, "after an empty file");
    // The log's connection is closed so that writeFile can replace RECORD.db with the damaged
    // content.
    Databases::closeAll();

    // Not a database at all: kept aside unchanged, and a new log takes the records.
    ASSERT_TRUE(mmtest::writeFile("RECORD.db", "not a database"));
    RecordLog::startup();
    RecordLog::InsertRecord("after a damaged file");
    r = rows("RECORD.db");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].remarks, "after a damaged file");
    // The damaged file is renamed with a suffix; exactly one such file must exist, and its bytes
    // must be unchanged.
    const QStringList aside = QDir().entryList({"RECORD.db.bad-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(mmtest::readFile(aside[0]), "not a database");
    Databases::closeAll();

    // A sound log is left as it is.
    RecordLog::startup();
    // Startup over the sound log from the step before neither adds a second marker nor drops a
    // row, so the count stays at 2.
    EXPECT_EQ(rows("RECORD.db").size(), 2u);
}

TEST_F(RecordLogTest, FreshLogHoldsTheMarkerThenTheSentencesWithLevelNames) {
    RecordLog::startup();
    RecordLog::InsertRecord(QString::fromUtf8("程序启动，相机数%1").arg(2));
    // Level and language apply only to inserts made after them: the second row keeps the level-0
    // name in language 0, and the later rows use the English names.
    level = 2;
    TextTable::setLanguage(1);
    // The remark holds single quotes and statement separators; it must come back verbatim and the
    // table must still exist, which holds only because the insert binds the text instead of
    // splicing it into the SQL.
    RecordLog::InsertRecord("Camera 1 Don't Detect'; DROP TABLE RECORD; --");
    level = 1;
    RecordLog::InsertRecord("x");
    const auto r = rows("RECORD.db");
    ASSERT_EQ(r.size(), 4u);
    // The marker row ignores the sources: it has its own fixed time and the level text "auto".
    EXPECT_EQ(r[0].time, "00.00.00");
    EXPECT_EQ(r[0].level, "auto");
    EXPECT_EQ(r[0].remarks, QString::fromUtf8("自动条目,生成新的数据库"));
    EXPECT_EQ(r[1].level, QString::fromUtf8("未登录"));
    EXPECT_EQ(r[1].time, "12.34.56");
    EXPECT_EQ(r[1].remarks, QString::fromUtf8("程序启动，相机数2"));
    EXPECT_EQ(r[2].remarks, "Camera 1 Don't Detect'; DROP TABLE RECORD; --");
    EXPECT_EQ(r[2].level, RecordLog::levelName(2, 1));
    EXPECT_EQ(r[3].level, RecordLog::levelName(1, 1));
    // Startup also writes the live date to time.txt in ISO form, without a newline.
    EXPECT_EQ(mmtest::readFile("time.txt"), "2026-12-13");
}

TEST_F(RecordLogTest, LevelNamesInChineseAndEnglish) {
    EXPECT_EQ(RecordLog::levelName(0, 0), QString::fromUtf8("未登录"));
    // A level outside 1 and 2, such as 7, falls back to the level-0 name.
    EXPECT_EQ(RecordLog::levelName(7, 0), QString::fromUtf8("未登录"));
    EXPECT_EQ(RecordLog::levelName(1, 0), QString::fromUtf8("初级用户"));
    EXPECT_EQ(RecordLog::levelName(2, 0), QString::fromUtf8("高级用户"));
    EXPECT_EQ(RecordLog::levelName(0, 1), "Unlogged");
    EXPECT_EQ(RecordLog::levelName(1, 1), "Primary");
    EXPECT_EQ(RecordLog::levelName(2, 1), "Advanced");
}

TEST_F(RecordLogTest, MidnightRotatesTheLiveLogIntoTheArchiveOfItsDate) {
    RecordLog::startup();
    RecordLog::InsertRecord("before midnight");
    // On the same date SlotCheckDate reports false and rotates nothing.
    EXPECT_FALSE(RecordLog::SlotCheckDate());
    today = today.addDays(1);
    // One day later it reports true: the live file moves to RECORD/2026-12-13.db and a new live
    // log begins with its marker row.
    EXPECT_TRUE(RecordLog::SlotCheckDate());
    RecordLog::InsertRecord("after midnight");

    const auto archived = rows("RECORD/2026-12-13.db");
    ASSERT_EQ(archived.size(), 2u);
    EXPECT_EQ(archived[1].remarks, "before midnight");
    const auto live = rows("RECORD.db");
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0].remarks, QString::fromUtf8("自动条目,生成新的数据库"));
    EXPECT_EQ(live[1].remarks, "after midnight");
    // After rotation, time.txt holds the new live date.
    EXPECT_EQ(mmtest::readFile("time.txt"), "2026-12-14");
}

TEST_F(RecordLogTest, StartAfterDaysOffArchivesUnderTheDateTheLogWasBegun) {
    // time.txt names a date twelve days before the fixture's today, as after a stop over several
    // days.
    ASSERT_TRUE(mmtest::writeFile("time.txt", "2026-12-01\n"));
    ASSERT_TRUE(RecordLog::createLogFile("RECORD.db"));
    RecordLog::startup();
    // The archive is named after the date read from time.txt, not after the day before today.
    EXPECT_TRUE(QFile::exists("RECORD/2026-12-01.db"));
    EXPECT_EQ(RecordLog::liveDate(), "2026-12-13");
}

TEST_F(RecordLogTest, ClearLeavesAnEmptyLiveLogAndArchivesAlone) {
    RecordLog::startup();
    RecordLog::InsertRecord("a");
    // Clearing removes every row, the marker included; only the sentence inserted afterwards
    // remains, under the level-2 name in language 0.
    RecordLog::ClearRecord();
    level = 2;
    RecordLog::InsertRecord(QString::fromUtf8("手动清除系统操作记录"));
    const auto r = rows("RECORD.db");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].level, QString::fromUtf8("高级用户"));
}

TEST_F(RecordLogTest, DayListShowsTodayThenArchivesNewestFirst) {
    QDir().mkpath("RECORD");
    // The archives are created out of date order, so the check below cannot pass by creation order
    // alone.
    for (const char* d : {"2026-12-10", "2026-11-30", "2026-12-12"}) ASSERT_TRUE(RecordLog::createLogFile(QString("RECORD/%1.db").arg(d)));
    // No startup has run: today's date still leads, then the archive dates follow newest first, so
    // 11-30 comes after 12-10.
    EXPECT_EQ(RecordLog::listDays(), (QStringList{"2026-12-13", "2026-12-12", "2026-12-10", "2026-11-30"}));
}

}  // namespace
