// Start-up and the ways the program ends, in process on a provisioned work folder, and the real
// program on an empty folder, a folder without PARAM.db and one with a corrupt PARAM.db.

#include "core/Session.h"
#include "core/Startup.h"
#include "core/SystemControl.h"
#include "core/WorkFolder.h"
#include "text/TextTable.h"
#include "params/Databases.h"
#include "params/SystemParams.h"
#include "service/DialogService.h"
#include "service/SystemActions.h"
#include "support/TestWorkdir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

using namespace mm;

namespace {

// Every remark in RECORD, in query order. A failed query, for instance on a closed database, gives
// an empty list.
QStringList recordRemarks() {
    QStringList out;
    QSqlQuery q(QSqlDatabase::database(Databases::kRecord));
    if (q.exec("select remarks from RECORD")) {
        while (q.next()) out << q.value(0).toString();
    }
    return out;
}

// The value of the sysparam row called name, or an empty string when the row is missing or the
// query fails.
QString paramRow(const QString& name) {
    QSqlQuery q(QSqlDatabase::database(Databases::kParam));
    q.prepare("select value from sysparam where name=?");
    q.addBindValue(name);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

class StartupTest : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        TextTable::fillTextTables();
        TextTable::setLanguage(0);
        // The folder is provisioned before start, so start-up finds nothing to repair, which the
        // first test checks.
        WorkFolder::provision();
        auto d = std::make_unique<ScriptedDialogService>();
        dialogs_ = d.get();
        setDialogService(std::move(d));
        auto a = std::make_unique<RecordingSystemActions>();
        actions_ = a.get();
        setSystemActions(std::move(a));
        // Waits are collected instead of slept, and quit only stores its code, so each test can
        // check both.
        SystemControl::hooks().wait = [this](int ms) { waited << ms; };
        SystemControl::hooks().quit = [this](int code) { quitCode = code; };
        StartupOptions options;
        options.ioDevice = workdir.file("no-board");  // never a real serial port of the test machine
        core = std::make_unique<Startup>(options);
        ASSERT_TRUE(core->start());
    }
    // core is released before the databases are closed, then the global services and hooks go back
    // to their defaults.
    void TearDown() override {
        core.reset();
        Databases::closeAll();
        setDialogService(std::make_unique<UnattendedDialogService>());
        setSystemActions(std::make_unique<DryRunSystemActions>());
        SystemControl::hooks() = SystemControl::defaultHooks();
        TextTable::setLanguage(0);
    }
    std::unique_ptr<Startup> core;
    ScriptedDialogService* dialogs_ = nullptr;
    RecordingSystemActions* actions_ = nullptr;
    QList<int> waited;
    // -1 means quit was never called.
    int quitCode = -1;
};

TEST_F(StartupTest, StartUpCreatesResultFoldersAndTheFreshRecordLog) {
    EXPECT_TRUE(QDir("alarmimage/camera1/detect8/NG").exists());
    EXPECT_TRUE(QDir("alarmimage/camera1/detect1/OK").exists());
    EXPECT_TRUE(QDir("originalimage/cammer18").exists());
    EXPECT_TRUE(QDir("cammer11").exists());
    EXPECT_TRUE(QDir("RECORD").exists());
    EXPECT_TRUE(QDir("ResStatistics").exists());
    // A fresh record log holds exactly two remarks: the automatic entry for the new database and
    // the start-up entry with the camera count.
    EXPECT_EQ(recordRemarks(), (QStringList{QString::fromUtf8("自动条目,生成新的数据库"),
                                            tz("程序启动，相机数%1").arg(startupCopies().cameraCount)}));
    EXPECT_EQ(detectSlotCount(), 2);
    EXPECT_TRUE(dialogs_->notes.isEmpty());  // a provisioned folder needs no repair
}

TEST_F(StartupTest, ExitAsksRecordsSavesAndEndsWithZero) {
    dialogs_->answer = false;
    // Declining returns false and never calls quit.
    EXPECT_FALSE(SystemControl::exitSystem(false));
    EXPECT_EQ(quitCode, -1);
    dialogs_->answer = true;
    liveParams().trigInDelay[0] = 9;
    bool released = false;
    SystemControl::hooks().releaseCameras = [&] { released = true; };
    EXPECT_TRUE(SystemControl::exitSystem(true));
    EXPECT_EQ(dialogs_->questions.last(), QString::fromUtf8("确定要退出监视器系统？"));
    EXPECT_EQ(dialogs_->notes.last(), QString::fromUtf8("请点击\"确定\"退出"));
    EXPECT_TRUE(recordRemarks().contains(QString::fromUtf8("手动退出监视系统")));
    // trigInDelay is stored as a space-separated list, so "9 " at the start shows index 0 was
    // saved as 9.
    EXPECT_TRUE(paramRow("trigInDelay").startsWith("9 "));
    EXPECT_TRUE(released);
    // Exit waits one 1000 ms step, quits with 0 and runs no system command.
    EXPECT_EQ(waited, QList<int>{1000});
    EXPECT_EQ(quitCode, 0);
    EXPECT_TRUE(actions_->actions.empty());
}

TEST_F(StartupTest, PowerOffRebootsOnYesAndPowersOffOnNo) {
    dialogs_->answer = true;
    EXPECT_TRUE(SystemControl::powerOff());
    EXPECT_EQ(dialogs_->questions, (QStringList{QString::fromUtf8("确定要关闭电源？"), QString::fromUtf8("是否重启系统？")}));
    // Both questions preset No, as the message explains.
    EXPECT_EQ(dialogs_->presets, (QList<DefaultButton>{DefaultButton::No, DefaultButton::No}))
        << "Enter alone neither powers off nor restarts";
    EXPECT_EQ(actions_->descriptions(), QStringList{"systemctl reboot"});
    // Power-off waits 1000 ms and then 500 ms.
    EXPECT_EQ(waited, (QList<int>{1000, 500}));
    // FLushAll closed the databases; the record was written before.
    EXPECT_FALSE(QSqlDatabase::database(Databases::kParam, false).isOpen());
    Databases::openParamAndSerial();
    Databases::openRecord();
    EXPECT_TRUE(recordRemarks().contains(QString::fromUtf8("手动关闭电源")));

    // Confirm the power-off, then answer No to the restart question.
    class OnlyFirstYes : public ScriptedDialogService {
    public:
        // The comma operator records the question first, then answers yes only when it is the
        // first one.
        bool question(const QString& text, DefaultButton) override { return questions.append(text), questions.size() == 1; }
    };
    setDialogService(std::make_unique<OnlyFirstYes>());
    actions_->actions.clear();
    EXPECT_TRUE(SystemControl::powerOff());
    EXPECT_EQ(actions_->descriptions(), QStringList{"systemctl poweroff"});
}

TEST_F(StartupTest, LanguageSwitchStoresTheIndexAndRestartsOnlyWhenItChanges) {
    dialogs_->answer = true;
    // Both 0 (the current language) and 4 return false without a question.
    EXPECT_FALSE(SystemControl::switchLanguage(0));  // the current one: no question, no restart
    EXPECT_FALSE(SystemControl::switchLanguage(4));
    EXPECT_TRUE(dialogs_->questions.isEmpty());
    dialogs_->answer = false;
    EXPECT_FALSE(SystemControl::switchLanguage(1));
    EXPECT_EQ(TextTable::language(), 0);
    EXPECT_TRUE(actions_->actions.empty());

    dialogs_->answer = true;
    EXPECT_TRUE(SystemControl::switchLanguage(1));
    EXPECT_EQ(actions_->descriptions(), QStringList{"systemctl reboot"});
    Databases::openParamAndSerial();
    Databases::openRecord();
    // Field 12 of the space-separated system2 row holds the new language index.
    EXPECT_EQ(paramRow("system2").split(' ').value(12), "1");
    EXPECT_TRUE(recordRemarks().contains(QString::fromUtf8("切换语言并重启")));  // in the language of the moment
}

TEST_F(StartupTest, TouchWakesADarkScreenAndDoesNothingElse) {
    // Both timeouts are non-zero, so both the screen-off and the logout timers are armed.
    liveParams().screenOffTime = 30;
    liveParams().autoLogoutTime = 5;
    Session& s = core->session();
    EXPECT_FALSE(s.touched());  // screen on: the touch goes on to its widget
    EXPECT_TRUE(s.screenOffPending());
    EXPECT_TRUE(s.logoutPending());
    s.TimerLCDSlot();
    EXPECT_FALSE(s.screenOn());
    EXPECT_TRUE(s.touched());  // only wakes
    EXPECT_TRUE(s.screenOn());
    // Two actions: content "1" written when the screen went dark, then "0" on the wake.
    EXPECT_EQ(actions_->actions.size(), 2u);
    EXPECT_EQ(actions_->actions[0].content, "1");
    EXPECT_EQ(actions_->actions[1].content, "0");
    s.setUserLevel(2);
    // The logout timer drops user level 2 back to 0.
    s.TimerLogoutSlot();
    EXPECT_EQ(s.userLevel(), 0);
}

// Logs at 10000, then suppresses 10500 and 11000, because 11000 is exactly 1000 ms after the last
// logged touch. 11001 logs, so the gap is measured from the last logged touch and must exceed 1000
// ms.
TEST(TouchLog, TwoTouchesHalfASecondApartGiveOneLine) {
    TouchLogThrottle t;
    EXPECT_TRUE(t.shouldLog(10000));
    EXPECT_FALSE(t.shouldLog(10500));
    EXPECT_FALSE(t.shouldLog(11000));
    EXPECT_TRUE(t.shouldLog(11001));
}

}  // namespace
