// Start-up and the ways the program ends, in process on a provisioned work folder, and the real
// program on an empty folder, a folder without PARAM.db and one with a corrupt PARAM.db.

#include "app/CycleController.h"
#include "app/SystemControl.h"
#include "text/TextTable.h"
#include "app/WorkFolder.h"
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

QStringList recordRemarks() {
    QStringList out;
    QSqlQuery q(QSqlDatabase::database(Databases::kRecord));
    if (q.exec("select remarks from RECORD")) {
        while (q.next()) out << q.value(0).toString();
    }
    return out;
}

QString paramRow(const QString& name) {
    QSqlQuery q(QSqlDatabase::database(Databases::kParam));
    q.prepare("select value from sysparam where name=?");
    q.addBindValue(name);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

class ControllerTest : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        TextTable::fillTextTables();
        TextTable::setLanguage(0);
        WorkFolder::provision();
        auto d = std::make_unique<ScriptedDialogService>();
        dialogs_ = d.get();
        setDialogService(std::move(d));
        auto a = std::make_unique<RecordingSystemActions>();
        actions_ = a.get();
        setSystemActions(std::move(a));
        SystemControl::hooks().wait = [this](int ms) { waited << ms; };
        SystemControl::hooks().quit = [this](int code) { quitCode = code; };
        controller = std::make_unique<CycleController>();
        ASSERT_TRUE(controller->start());
        setController(controller.get());
    }
    void TearDown() override {
        controller.reset();
        Databases::closeAll();
        setDialogService(std::make_unique<UnattendedDialogService>());
        setSystemActions(std::make_unique<DryRunSystemActions>());
        SystemControl::hooks() = SystemControl::defaultHooks();
        TextTable::setLanguage(0);
    }
    std::unique_ptr<CycleController> controller;
    ScriptedDialogService* dialogs_ = nullptr;
    RecordingSystemActions* actions_ = nullptr;
    QList<int> waited;
    int quitCode = -1;
};

TEST_F(ControllerTest, StartUpCreatesResultFoldersAndTheFreshRecordLog) {
    EXPECT_TRUE(QDir("alarmimage/camera1/detect8/NG").exists());
    EXPECT_TRUE(QDir("alarmimage/camera1/detect1/OK").exists());
    EXPECT_TRUE(QDir("originalimage/cammer18").exists());
    EXPECT_TRUE(QDir("cammer11").exists());
    EXPECT_TRUE(QDir("RECORD").exists());
    EXPECT_TRUE(QDir("ResStatistics").exists());
    EXPECT_EQ(recordRemarks(), QStringList{QString::fromUtf8("自动条目,生成新的数据库")});
    EXPECT_EQ(detectSlotCount(), 2);
    EXPECT_TRUE(dialogs_->notes.isEmpty());  // a provisioned folder needs no repair
}

TEST_F(ControllerTest, ExitAsksRecordsSavesAndEndsWithZero) {
    dialogs_->answer = false;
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
    EXPECT_TRUE(paramRow("trigInDelay").startsWith("9 "));
    EXPECT_TRUE(released);
    EXPECT_EQ(waited, QList<int>{1000});
    EXPECT_EQ(quitCode, 0);
    EXPECT_TRUE(actions_->actions.empty());
}

TEST_F(ControllerTest, PowerOffRebootsOnYesAndPowersOffOnNo) {
    dialogs_->answer = true;
    EXPECT_TRUE(SystemControl::powerOff());
    EXPECT_EQ(dialogs_->questions, (QStringList{QString::fromUtf8("确定要关闭电源？"), QString::fromUtf8("是否重启系统？")}));
    EXPECT_EQ(actions_->descriptions(), QStringList{"systemctl reboot"});
    EXPECT_EQ(waited, (QList<int>{1000, 500}));
    // FLushAll closed the databases; the record was written before.
    EXPECT_FALSE(QSqlDatabase::database(Databases::kParam, false).isOpen());
    Databases::openParamAndSerial();
    Databases::openRecord();
    EXPECT_TRUE(recordRemarks().contains(QString::fromUtf8("手动关闭电源")));

    // Confirm the power-off, then answer No to the restart question.
    class OnlyFirstYes : public ScriptedDialogService {
    public:
        bool question(const QString& text) override { return questions.append(text), questions.size() == 1; }
    };
    setDialogService(std::make_unique<OnlyFirstYes>());
    actions_->actions.clear();
    EXPECT_TRUE(SystemControl::powerOff());
    EXPECT_EQ(actions_->descriptions(), QStringList{"systemctl poweroff"});
}

TEST_F(ControllerTest, LanguageSwitchStoresTheIndexAndRestartsOnlyWhenItChanges) {
    dialogs_->answer = true;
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
    EXPECT_EQ(paramRow("system2").split(' ').value(12), "1");
    EXPECT_TRUE(recordRemarks().contains(QString::fromUtf8("切换语言并重启")));  // in the language of the moment
}

TEST_F(ControllerTest, TouchWakesADarkScreenAndDoesNothingElse) {
    liveParams().screenOffTime = 30;
    liveParams().autoLogoutTime = 5;
    EXPECT_FALSE(controller->touched());  // screen on: the touch goes on to its widget
    EXPECT_TRUE(controller->TimerLCD.isActive());
    EXPECT_TRUE(controller->TimerLogout.isActive());
    controller->TimerLCDSlot();
    EXPECT_FALSE(controller->screenOn);
    EXPECT_TRUE(controller->touched());  // only wakes
    EXPECT_TRUE(controller->screenOn);
    EXPECT_EQ(actions_->actions.size(), 2u);
    EXPECT_EQ(actions_->actions[0].content, "1");
    EXPECT_EQ(actions_->actions[1].content, "0");
    controller->userLevel = 2;
    controller->TimerLogoutSlot();
    EXPECT_EQ(controller->userLevel, 0);
}

TEST(TouchLog, TwoTouchesHalfASecondApartGiveOneLine) {
    TouchLogThrottle t;
    EXPECT_TRUE(t.shouldLog(10000));
    EXPECT_FALSE(t.shouldLog(10500));
    EXPECT_FALSE(t.shouldLog(11000));
    EXPECT_TRUE(t.shouldLog(11001));
}

// The real program, headless and unattended.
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
    EXPECT_EQ(QDir(dir).entryList({"PARAM.db.bad-*"}).size(), 1);
}

}  // namespace
