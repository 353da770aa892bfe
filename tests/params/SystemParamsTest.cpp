// System parameters on real SQLite files: loading with repairs, saving, side files, serial numbers,
// derived run flags and the change list of the settings screens.

#include "text/TextTable.h"
#include "params/Databases.h"
#include "params/FactoryDefaults.h"
#include "params/PasswordHash.h"
#include "params/SystemParamStore.h"
#include "params/SystemParams.h"
#include "params/UserCodes.h"
#include "service/DialogService.h"
#include "support/TestWorkdir.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

using namespace mm;

namespace {

// Fixture that builds fresh parameter and serial-number databases in the work folder before each
// test and opens both. TearDown closes every connection. The language is set to 0 because a load
// applies the language stored in system2 to TextTable, which is global.
class ParamStoreTest : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(createParamDb("PARAM.db"));
        ASSERT_TRUE(createSerialDb("SN.db"));
        // Both files must exist before openParamAndSerial. A failed creation stops the test here,
        // so later queries never run on a missing connection.
        ASSERT_TRUE(Databases::openParamAndSerial());
        TextTable::setLanguage(0);
    }
    void TearDown() override { Databases::closeAll(); }

    // Overwrites the value text of one named sysparam row on the chosen connection, which is the
    // parameter file unless another is given. An update that matches no row still succeeds, so
    // this never creates a row.
    static void setRow(const QString& name, const QString& value, const char* connection = Databases::kParam) {
        QSqlQuery q(QSqlDatabase::database(connection));
        q.prepare("update sysparam set value=? where name=?");
        q.addBindValue(value);
        q.addBindValue(name);
        ASSERT_TRUE(q.exec());
    }
    // Returns "<missing>" when the query fails or no row has the name. Tests can then tell an
    // absent row from an empty value.
    static QString row(const QString& name, const char* connection = Databases::kParam) {
        QSqlQuery q(QSqlDatabase::database(connection));
        q.prepare("select value from sysparam where name=?");
        q.addBindValue(name);
        if (!q.exec() || !q.next()) return QStringLiteral("<missing>");
        return q.value(0).toString();
    }
    // Deletes a row outright so that load has to notice its absence.
    static void dropRow(const QString& name) {
        QSqlQuery q(QSqlDatabase::database(Databases::kParam));
        q.prepare("delete from sysparam where name=?");
        q.addBindValue(name);
        ASSERT_TRUE(q.exec());
    }
    // Loads into a default-constructed record and keeps the store's return value in slotCount. The
    // store also holds restoredRows from this call, which tests read afterwards.
    SystemParams load() {
        SystemParams p;
        slotCount = store.load(p);
        return p;
    }
    SystemParamStore store;
    int slotCount = 0;
};

// Seven rows are dropped. Load must write them back and run with exactly the values it wrote, not
// the record's initial ones.
TEST_F(ParamStoreTest, MissingNewerRowsAreCreatedAndTheRunUsesWhatWasCreated) {
    for (const char* name : {"system7", "system8", "system9", "system10", "system11", "system12", "mirror"})
        dropRow(name);
    const SystemParams p = load();
    // The run and the file agree: only the alarm output idles closed (the initial values, all
    // closed, would have inverted the interlocks of a board wired for the stored ones).
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p.outInitState[i], i == 2 ? 1 : 0) << i;
    EXPECT_EQ(p.detectCount, 2);
    // Creating an absent row is not a restore. restoredRows stays empty here; it fills only for
    // rows that are present but cannot be read whole.
    EXPECT_TRUE(store.restoredRows().isEmpty());
    // Each recreated row holds twenty values, except mirror, which holds sixteen.
    EXPECT_EQ(row("system7"), "0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0");
    EXPECT_EQ(row("system8"), "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
    EXPECT_EQ(row("system12"), "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
    EXPECT_EQ(row("mirror"), "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
}

TEST_F(ParamStoreTest, OutOfRangeValuesAreRepairedAndSavedRepaired) {
    // numFailDetect: machine type 5 -> standard; system2: screen-off 20 -> 600, language 7 -> 0,
    // template count -1 (as unsigned too large) -> 10; system1: motion correction 1 -> -1.
    setRow("numFailDetect", "5 0 0 0 0 1 0 0");
    setRow("system1", "0 1 0 1 0 0 0 0 0");
    setRow("system2", "0 -1 3 0 0 0 0 0 0 0 0 0 7 0 8000 20 12 60");
    SystemParams p = load();
    // Both machine type fields fall from the stored 5 to 0.
    EXPECT_EQ(p.machineType, 0);
    EXPECT_EQ(p.machineTypeSetting, 0);
    EXPECT_EQ(p.screenOffTime, 600);
    EXPECT_EQ(p.templateCount, 10);
    EXPECT_EQ(p.motionCorrect, -1);
    EXPECT_EQ(TextTable::language(), 0);
    // save writes the repaired record. In the system2 text, index 12 carries the language and
    // index 15 the screen-off time.
    ASSERT_TRUE(store.save(p));
    EXPECT_TRUE(row("numFailDetect").startsWith("0 "));
    EXPECT_EQ(row("system2").split(' ').at(12), "0");
    EXPECT_EQ(row("system2").split(' ').at(15), "600");

    // Language 1 is valid, so load applies it to TextTable. The fixture's language is reset at
    // once so that later code sees 0.
    setRow("system2", "0 10 3 0 0 0 0 0 0 0 0 0 1 0 8000 0 12 60");
    p = load();
    EXPECT_EQ(p.screenOffTime, 0);  // 0 means never and stays
    EXPECT_EQ(TextTable::language(), 1);
    TextTable::setLanguage(0);

    // Delays and the debounce time: beyond what a timer takes, or negative, they are repaired.
    setRow("trigInDelay", "-5 2147483647 3 0 0 0 0 0");
    setRow("system6", "0 0 0 0 0 0 0 0 2147483647 1 0 0");
    setRow("system12", "0 -1 99999999 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
    p = load();
    // Checks compare against factorySystemParams so the test does not depend on the factory
    // numbers themselves.
    const SystemParams factory = factorySystemParams();
    EXPECT_EQ(p.trigInDelay[0], factory.trigInDelay[0]);
    EXPECT_EQ(p.trigInDelay[1], factory.trigInDelay[1]);
    EXPECT_EQ(p.trigInDelay[2], 3);
    EXPECT_EQ(p.debounceTime, factory.debounceTime);
    EXPECT_EQ(p.extraDelay[0], 0);
    EXPECT_EQ(p.extraDelay[1], 0);
    // Range repairs fix single values in place and never add a row to restoredRows.
    EXPECT_TRUE(store.restoredRows().isEmpty()) << "whole rows are repaired value by value";
}

// Technical log lines written while a test runs.
QStringList g_logLines;
// Message handler that appends each log text to g_logLines and ignores type and context. It is
// installed only around a load, so other output is not captured.
void keepLogLine(QtMsgType, const QMessageLogContext&, const QString& text) { g_logLines << text; }

TEST_F(ParamStoreTest, NumbersBeyondThirtyTwoBitsAreRefusedAndRepairsAreLogged) {
    // 99999999999 would wrap to 1215752191 and -4294967295 to 1, values that pass every check.
    setRow("system4", "0 99999999999 -4294967295");
    // 4294967306 would wrap to 10. It is refused, and its neighbours 5 and 7 are still read.
    setRow("exposeTime", "5 4294967306 7 0");
    // Rows that drive the outputs are not read in part: they are restored whole (here from the
    // factory settings, as the folder has no saved parameter group).
    setRow("system2", "0 99999999999 3 0 0 0 0 0 0 0 0 0 0 0 -4294967295 600 99999999999999999999 60");
    setRow("trigInDelay", "5 4294967306 7 0 0 0 0 0 0 0");
    // 4294967297 would wrap to 1. Any such value in trigInDelay, system2 or system6 makes the
    // whole row come back from the factory settings.
    setRow("system6", "0 0 0 0 0 0 0 0 4294967297 1 0 0");
    g_logLines.clear();
    // The previous handler is put back right after the load so that later test output prints
    // normally.
    const QtMessageHandler previous = qInstallMessageHandler(keepLogLine);
    const SystemParams p = load();
    qInstallMessageHandler(previous);
    const SystemParams factory = factorySystemParams();
    EXPECT_EQ(p.filterSize, 3);  // refused, then its initial 0 is reset by the range check
    EXPECT_EQ(p.alarmArea, 100);
    EXPECT_EQ(p.exposeTime[0], 5);
    EXPECT_EQ(p.exposeTime[1], 0);  // refused; its initial 0 lies in its range
    EXPECT_EQ(p.exposeTime[2], 7);  // the values behind a refused one are still read
    // The order of restoredRows is the store's own, not the order in which the rows were set
    // above.
    EXPECT_EQ(store.restoredRows(), (QStringList{"trigInDelay", "system2", "system6"}));
    for (const char* name : {"trigInDelay", "system2", "system6"}) {
        // Both directions are checked. The file now holds the factory text of each restored row,
        // and the loaded record renders back to that same text, so memory and file agree.
        EXPECT_EQ(row(name), SystemParamStore::rowText(factory, name)) << name;
        EXPECT_EQ(SystemParamStore::rowText(p, name), row(name)) << name;
    }
    EXPECT_EQ(p.templateCount, factory.templateCount);
    EXPECT_EQ(p.trigInDelay[1], factory.trigInDelay[1]);
    EXPECT_EQ(p.debounceTime, factory.debounceTime);
    const QString log = g_logLines.join('\n');
    EXPECT_TRUE(log.contains("does not fit 32 bits: \"99999999999\"")) << log.toStdString();
    EXPECT_TRUE(log.contains("\"4294967306\""));
    EXPECT_TRUE(log.contains("filterSize = 0 is outside 1 .. 100 ; reset to 3")) << log.toStdString();
    EXPECT_TRUE(log.contains("row system2 cannot be read whole")) << log.toStdString();

    // The range checks say what they repaired.
    setRow("system2", "0 10 3 0 0 0 0 0 0 0 0 0 0 0 8000 20 12 60");
    g_logLines.clear();
    qInstallMessageHandler(keepLogLine);
    EXPECT_EQ(load().screenOffTime, 600);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_logLines.join('\n').contains("screenOffTime = 20 is outside 30 .. 9999 ; reset to 600"));
}

TEST_F(ParamStoreTest, AllAlgorithmSwitchesOffLoadWithDefectDetectionOn) {
    setRow("numFailDetect", "0 0 0 0 0 0 0 0");
    setRow("system3", "0 0 0 0 0 0 0 0 0 0 0");
    // system7 is read, edited only at index 19 and written back, so its other values stay as
    // created. This relies on the created row holding at least twenty values.
    QStringList s7 = row("system7").split(' ');
    s7[19] = "0";
    setRow("system7", s7.join(' '));
    // Even with every switch in these rows at 0, the loaded record has defectEnabled set to 1.
    EXPECT_EQ(load().defectEnabled, 1);
}

TEST_F(ParamStoreTest, SaveWritesEveryRowExactlyAndReloadsTheSameRecord) {
    SystemParams p = load();
    p.trigInDelay[0] = 7;
    p.exposeTime[5] = 1234;
    // Outputs with index 4 to 9 are all set to 1. After the reload, index 9 still reads 1 because
    // it follows output 5.
    for (int i = 4; i < 10; ++i) p.outInitState[i] = 1;
    p.whiteCountEnabled = 0;
    p.tempRange[6] = 2;
    p.mirrorV[7] = 1;
    p.reservedD[3] = 42;
    ASSERT_TRUE(store.save(p));
    // The row holds eight values, and the untouched second delay keeps its 10.
    EXPECT_EQ(row("trigInDelay"), "7 10 0 0 0 0 0 0");
    EXPECT_EQ(row("system5").split(' ').at(1), "1234");
    EXPECT_EQ(row("system7").split(' ').size(), 20);
    EXPECT_EQ(row("mirror"), "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1");
    const SystemParams again = load();
    // An empty change list means every compared field survived save and reload unchanged.
    EXPECT_TRUE(compareParams(p, again).empty());
    EXPECT_EQ(again.outInitState[9], 1);  // outputs 5 and above follow output 5
}

TEST_F(ParamStoreTest, PasswordIsKeptHashedAndOldPlainTextIsMigrated) {
    // A plain-text password in the file is hashed on load and written back hashed, so the digits
    // no longer appear in the row.
    setRow("password", "1234");
    SystemParams p = load();
    EXPECT_TRUE(isHashedSecret(p.passwordText()));
    EXPECT_TRUE(p.passwordMatches("1234"));
    EXPECT_FALSE(p.passwordMatches("12345"));
    EXPECT_TRUE(isHashedSecret(row("password")));
    EXPECT_FALSE(row("password").contains("1234"));

    // An old password longer than a new one may be is hashed whole: it can still be entered.
    for (int length : {33, 60, 99}) {
        const QString old(length, 'q');
        setRow("password", old);
        p = load();
        EXPECT_TRUE(p.passwordMatches(old)) << length;
        EXPECT_FALSE(p.passwordMatches(old.left(32))) << length;
        EXPECT_TRUE(isHashedSecret(row("password")));
    }

    // A text of 100 or more bytes is ignored; the previous (empty) password stays.
    setRow("password", QString(100, 'x'));
    p = load();
    EXPECT_EQ(p.passwordText(), QString());
    // With no password stored, an empty entry matches.
    EXPECT_TRUE(p.passwordMatches(""));

    // A new password is stored only as its hash, cut to 32 characters.
    p.setPlainPassword(QString(40, 'a'));
    // Only the first 32 of the 40 characters are kept, so the 32-character text matches.
    EXPECT_TRUE(p.passwordMatches(QString(32, 'a')));
    ASSERT_TRUE(store.save(p));
    EXPECT_TRUE(isHashedSecret(row("password")));
}

TEST_F(ParamStoreTest, SerialNumbersCountOnlyLongTextsAndMissingRowsAreCreated) {
    // Eight characters do not count as a serial; nine do. That leaves serialCount at 1, because
    // the other rows hold "0".
    setRow("serialNB0", "12345678", Databases::kSerial);
    setRow("serialNB1", "123456789", Databases::kSerial);
    {
        QSqlQuery q(QSqlDatabase::database(Databases::kSerial));
        ASSERT_TRUE(q.exec("delete from sysparam where name='serialNB7'"));
    }
    const SystemParams p = load();
    EXPECT_EQ(p.serialCount, 1);
    // cameraSerials keeps each row's text by its index, including texts too short to count.
    EXPECT_EQ(cameraSerials().at(1), "123456789");
    // The deleted serial row is created again with the text "0".
    EXPECT_EQ(row("serialNB7", Databases::kSerial), "0");
}

TEST_F(ParamStoreTest, SideFilesGroupIndexAndCustomNames) {
    // sysadd.txt carries the parameter group index on its first line. name.txt carries one signal
    // name per line.
    ASSERT_TRUE(mmtest::writeFile("sysadd.txt", "3\n"));
    ASSERT_TRUE(mmtest::writeFile("name.txt", "门\n\n顶针\n"));
    SystemParams p = load();
    EXPECT_EQ(p.paramGroupIndex, 3);
    // The blank second line keeps index 1 empty, so the second name lands at index 2.
    EXPECT_EQ(customSignalNames().value(0), QString::fromUtf8("门"));
    EXPECT_EQ(customSignalNames().value(2), QString::fromUtf8("顶针"));
    p.paramGroupIndex = 5;
    // saveGroupIndex writes only this file, as the number followed by a newline.
    ASSERT_TRUE(store.saveGroupIndex(p));
    EXPECT_EQ(mmtest::readFile("sysadd.txt"), "5\n");
    // Without sysadd.txt, load takes group 0 and creates the file holding "0\n".
    QFile::remove("sysadd.txt");
    EXPECT_EQ(load().paramGroupIndex, 0);
    EXPECT_EQ(mmtest::readFile("sysadd.txt"), "0\n");
}

// deriveRunFlags returns the slot count, 2 for machine type 0 and 4 otherwise. It fills
// detectEnable and detectTrigger from type, side, semi-auto and product detection. For example,
// type 1 with side 1 enables only slots 2 and 3, with trigger 1 at 3. Side 7 gives the same as
// side 0.
TEST(DerivedRunFlags, FollowMachineTypeSideAndSemiAuto) {
    struct Case {
        int type, side, semi, product;
        int enable[4];
        int trig0, trig1, slotCount;
    } cases[] = {
        {0, 2, 0, 1, {1, 1, 0, 0}, 0, 0, 2},    {0, 0, 1, 0, {0, 1, 0, 0}, 0, 2, 2},
        {1, 0, 0, 1, {1, 1, 0, 0}, 0, 2, 4},    {1, 1, 0, 1, {0, 0, 1, 1}, 0, 3, 4},
        {1, 2, 0, 1, {1, 1, 1, 1}, 0, 255, 4},  {1, 7, 0, 1, {1, 1, 0, 0}, 0, 2, 4},
        {2, 0, 1, 1, {1, 1, 0, 0}, 0, 2, 4},    {2, 1, 0, 1, {0, 0, 1, 1}, 3, 3, 4},
        {2, 3, 0, 0, {0, 1, 0, 1}, 255, 255, 4}, {2, 3, 1, 1, {1, 1, 1, 1}, 255, 2, 4},
    };
    for (const Case& c : cases) {
        SystemParams p;
        p.machineType = c.type;
        p.moldSide = c.side;
        p.semiAuto = c.semi;
        p.productDetectEnabled = c.product;
        const int n = p.deriveRunFlags();
        // The trace is set before the checks, so each failure names its case.
        SCOPED_TRACE(testing::Message() << "type " << c.type << " side " << c.side << " semi " << c.semi);
        EXPECT_EQ(n, c.slotCount);
        // For type 0, only the first two enable entries are compared.
        const int used = c.type == 0 ? 2 : 4;
        for (int k = 0; k < used; ++k) EXPECT_EQ(p.detectEnable[k], c.enable[k]) << k;
        EXPECT_EQ(p.detectTrigger[0], c.trig0);
        EXPECT_EQ(p.detectTrigger[1], c.trig1);
    }
}

TEST(CompareParams, ListsEachChangedValueWithItsRestartNotice) {
    SystemParams a = factorySystemParams();
    SystemParams b = a;
    EXPECT_TRUE(compareParams(a, b).empty());
    b.exposeTime[3] = 99;
    b.templateCount = 20;
    b.ioPort = 2;
    bool pwd = false;
    b.setPlainPassword("abc");
    const auto changes = compareParams(a, b, &pwd);
    // Four fields changed, but the list has three entries. The password change is reported only
    // through the flag.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_STREQ(changes[0].name, "exposeTime");
    EXPECT_EQ(changes[0].index, 3);
    // 30 is the factory exposure time at index 3.
    EXPECT_EQ(changes[0].before, 30);
    EXPECT_EQ(changes[0].after, 99);
    EXPECT_TRUE(pwd);
    // The change to ioPort makes the strongest notice PortOrCamera. A change to statisticsEnabled
    // alone gives Other.
    EXPECT_EQ(restartNoticeFor(changes), RestartNotice::PortOrCamera);
    b = a;
    b.statisticsEnabled = 0;
    EXPECT_EQ(restartNoticeFor(compareParams(a, b)), RestartNotice::Other);
}

// Fixture that creates a good copy at paraGroup/default/PARAM.db as the repair source. It installs
// a scripted dialog service whose notes the test can reach through dialogs_. That pointer is valid
// only while the service stays installed, and TearDown replaces it with the unattended service.
class RepairTest : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        QDir().mkpath("paraGroup/default");
        ASSERT_TRUE(createParamDb("paraGroup/default/PARAM.db"));
        auto scripted = std::make_unique<ScriptedDialogService>();
        dialogs_ = scripted.get();
        setDialogService(std::move(scripted));
    }
    void TearDown() override { setDialogService(std::make_unique<UnattendedDialogService>()); }
    ScriptedDialogService* dialogs_ = nullptr;
};

TEST_F(RepairTest, MissingOrCorruptParameterFileIsRestoredFromTheDefaultOnce) {
    struct Case {
        const char* name;
        QByteArray content;  // empty: no file at all
    } cases[] = {{"missing", {}},
                 {"garbage", QByteArray("this is not a database")},
                 {"truncated", QByteArray("SQLite format 3\0\x10\0", 19)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every PARAM.db* file is removed, including bad copies set aside by the previous case, so
        // each case starts alone.
        for (const QString& f : QDir().entryList({"PARAM.db*"})) QFile::remove(f);
        dialogs_->notes.clear();
        if (!c.content.isEmpty()) {
            ASSERT_TRUE(mmtest::writeFile("PARAM.db", c.content));
        }
        bool repaired = false;
        EXPECT_TRUE(Databases::repairFromDefault("PARAM.db", "sysparam", &repaired));
        EXPECT_TRUE(repaired);
        EXPECT_TRUE(sqliteHasTable("PARAM.db", "sysparam"));
        // A bad file is moved aside as one PARAM.db.bad-* file and kept unchanged. A missing file
        // leaves nothing aside.
        const QStringList aside = QDir().entryList({"PARAM.db.bad-*"});
        if (c.content.isEmpty()) {
            EXPECT_TRUE(aside.isEmpty());
        } else {
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(mmtest::readFile(aside[0]), c.content);  // the bad file is kept, unchanged
        }
    }
    // After the loop, PARAM.db is the restored good file, so no repair happens.
    bool repaired = false;
    EXPECT_TRUE(Databases::repairFromDefault("PARAM.db", "sysparam", &repaired));
    EXPECT_FALSE(repaired);  // a good file is left alone
}

}  // namespace

TEST_F(ParamStoreTest, LoginLevelsFromTheAdvancedCodeAndThePassword) {
    // Loading the user codes stores the advanced code hashed in the parameter file. The factory
    // code's digits never appear in the row.
    UserCodes::load();
    EXPECT_TRUE(isHashedSecret(row("advancedCode")));
    EXPECT_FALSE(row("advancedCode").contains("8461"));
    SystemParams p = load();
    const QDateTime now(QDate(2026, 12, 13), QTime(9, 30));
    // Levels are 0 for refused, 1 for user and 2 for advanced.
    EXPECT_EQ(UserCodes::levelFor("", p, now), 1);  // no password stored: an empty entry is a user
    p.setPlainPassword("8461");
    EXPECT_EQ(UserCodes::levelFor("8461", p, now), 2);  // both codes at once: the higher level
    p.setPlainPassword("4711");
    EXPECT_EQ(UserCodes::levelFor("4711", p, now), 1);
    EXPECT_EQ(UserCodes::levelFor("1111", p, now), 0);

    p.passwordEnabled = 1;  // now the code needs the month, day and hour
    EXPECT_EQ(UserCodes::levelFor("8461", p, now), 0);
    // The entry is the advanced code followed by the month, day and hour of now, two digits each.
    // The suffix for one hour earlier is refused.
    EXPECT_EQ(UserCodes::levelFor("8461121309", p, now), 2);
    EXPECT_EQ(UserCodes::levelFor("8461121308", p, now), 0);  // last hour's code no longer works

    // The code is a setting: a new value replaces the factory one.
    ASSERT_TRUE(UserCodes::setAdvancedCode("2468"));
    UserCodes::load();
    p.passwordEnabled = 0;
    EXPECT_EQ(UserCodes::levelFor("2468", p, now), 2);
    EXPECT_EQ(UserCodes::levelFor("8461", p, now), 0);
}
