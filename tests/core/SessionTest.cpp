// The user model of the session: the login box through the dialog service, the login checks of
// the commands and of the protected actions, the automatic logout, and that no entry ever reaches
// the technical log or a box.

#include "core/Session.h"
#include "params/PasswordHash.h"
#include "params/SystemParams.h"
#include "params/UserCodes.h"
#include "service/DialogService.h"
#include "support/TestWorkdir.h"
#include "text/TextTable.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

#include <deque>
#include <optional>

using namespace mm;

namespace {

// A login box answered from a list of entries; cancelled when the list runs out.
class LoginDialogs : public DialogService {
public:
    // Notes and questions are only recorded; every question is answered no.
    void note(const QString& text) override { notes << text; }
    bool question(const QString& text, DefaultButton) override {
        questions << text;
        return false;
    }
    // Each prompt is logged first. An empty optional is a cancel, and once entries run out the
    // answer is repeat, which is itself a cancel unless a test sets it.
    std::optional<QString> password(const QString& prompt) override {
        prompts << prompt;
        if (entries.empty()) return repeat;
        const std::optional<QString> e = entries.front();
        entries.pop_front();
        return e;
    }
    std::deque<std::optional<QString>> entries;
    std::optional<QString> repeat;  // the answer once the list is used up
    QStringList prompts, notes, questions;
};

QMutex g_logMutex;
QStringList g_log;
// The mutex guards the list, because Qt may call the message handler from any thread.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& text) {
    QMutexLocker lock(&g_logMutex);
    g_log << text;
}

// A fixed clock keeps the time-dependent advanced code and the lock countdown the same at every
// run.
const QDateTime kNow(QDate(2026, 3, 7), QTime(14, 25));
const QString kHourCode = QStringLiteral("8461030714");  // the advanced code at 14:25 on 7 March

class SessionTest : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        TextTable::fillTextTables();
        TextTable::setLanguage(0);
        // The live parameters are process-wide, so they are reset and given a known operator
        // password for each test.
        liveParams().reset();
        liveParams().setPlainPassword(QStringLiteral("4711"));
        auto d = std::make_unique<LoginDialogs>();
        dlg = d.get();
        setDialogService(std::move(d));
        session.setClock([] { return kNow; });
        // Records go to a list instead of the record database, so lock messages can be compared as
        // text.
        session.record = [this](const QString& text) { records << text; };
    }
    void TearDown() override {
        setDialogService(std::make_unique<UnattendedDialogService>());
        liveParams().reset();
    }
    void answer(std::initializer_list<const char*> entries) {
        // A null pointer queues a cancel; any other text queues that entry.
        for (const char* e : entries) dlg->entries.emplace_back(e ? std::optional<QString>(QString::fromLatin1(e)) : std::nullopt);
    }

    LoginDialogs* dlg = nullptr;
    Session session;
    QStringList records;
};

TEST_F(SessionTest, LoginBoxGivesTheLevelOfTheEntry) {
    struct Case {
        bool passwordEnabled;
        QString entry;
        int level;
    };
    const Case cases[] = {
        {false, "8461", 2},      {false, "4711", 1},  {true, "4711", 1},
        {true, kHourCode, 2},    {true, "8461", 0},   {false, kHourCode, 0},
        {true, "8461030713", 0},  // the code of the hour before
        {false, "", 0},
    };
    for (const Case& c : cases) {
        liveParams().passwordEnabled = c.passwordEnabled;
        session.setUserLevel(1);
        // A single entry: a wrong one is noted once, then the box asks again, finds the list empty
        // and is cancelled. It therefore returns false at level 0.
        dlg->entries = {c.entry};
        dlg->notes.clear();
        const bool accepted = session.loginBox();
        EXPECT_EQ(accepted, c.level != 0) << c.entry.toStdString();
        EXPECT_EQ(session.userLevel(), c.level) << c.entry.toStdString() << " (a wrong entry logs out)";
        EXPECT_EQ(dlg->notes.size(), c.level == 0 ? 1 : 0) << c.entry.toStdString();
    }
}

TEST_F(SessionTest, WrongEntrySaysSoAndAsksAgainUntilRightOrCancelled) {
    answer({"1234", "4711"});
    EXPECT_TRUE(session.loginBox());
    EXPECT_EQ(session.userLevel(), 1);
    EXPECT_EQ(dlg->notes, QStringList{QString::fromUtf8("密码错误，请重新输入！")});
    ASSERT_EQ(dlg->prompts.size(), 2);
    EXPECT_EQ(dlg->prompts[0], QString::fromUtf8("请输入密码！"));
    EXPECT_EQ(dlg->prompts[1], QString::fromUtf8("密码错误，请重新输入！"));

    // Cancel keeps the level the box found.
    answer({nullptr});
    EXPECT_FALSE(session.loginBox());
    EXPECT_EQ(session.userLevel(), 1);
    // A wrong entry logs out before the cancel, so the level falls to 0 even though the cancel
    // itself keeps the level.
    answer({"0000", nullptr});
    EXPECT_FALSE(session.loginBox());
    EXPECT_EQ(session.userLevel(), 0);
}

TEST_F(SessionTest, EndlessWrongEntriesCloseTheBox) {
    // Every prompt gets the same wrong entry, so only the attempt limit closes the box.
    dlg->repeat = QStringLiteral("1234");
    EXPECT_FALSE(session.loginBox());
    EXPECT_EQ(dlg->prompts.size(), Session::kMaxLoginAttempts);
    EXPECT_EQ(session.userLevel(), 0);
    // The fifth wrong entry in a row locks the box and is recorded; the next entry, even the
    // right one, is refused unchecked while the lock lasts.
    EXPECT_EQ(records, QStringList{QStringLiteral("登录密码连续错误5次，锁定2秒")});
    // The clock never moves, so the lock still has its full 2 seconds and the next box is refused
    // without checking its entry.
    EXPECT_EQ(session.lockoutSecondsLeft(), 2);
    answer({"4711", nullptr});
    EXPECT_FALSE(session.loginBox());
    EXPECT_EQ(session.userLevel(), 0);
}

TEST_F(SessionTest, EmptyStoredPasswordTakesAnEmptyEntry) {
    liveParams().setPlainPassword(QString());
    answer({""});
    EXPECT_TRUE(session.loginBox());
    EXPECT_EQ(session.userLevel(), 1);
}

TEST_F(SessionTest, AdvancedCodeComesFromItsSetting) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "session-codes");
    // UserCodes reads and writes sysparam through the named connection on the test folder's
    // PARAM.db.
    db.setDatabaseName(workdir.file("PARAM.db"));
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(QSqlQuery(db).exec("create table sysparam(name text, value text)"));
    UserCodes::load("session-codes");
    ASSERT_TRUE(UserCodes::setAdvancedCode("2468", "session-codes"));
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("select value from sysparam where name='advancedCode'") && q.next());
    EXPECT_TRUE(isHashedSecret(q.value(0).toString())) << "the code is not kept in the clear";

    answer({"8461", "2468"});
    EXPECT_TRUE(session.loginBox());
    EXPECT_EQ(session.userLevel(), 2);
    // After the change, the factory advanced code is refused and asked again; the new code then
    // opens level 2 on the second prompt.
    EXPECT_EQ(dlg->prompts.size(), 2) << "the factory code no longer opens level 2";

    // Back to the factory code for the other tests of this program.
    ASSERT_TRUE(UserCodes::setAdvancedCode(QString::fromLatin1(UserCodes::kFactoryAdvancedCode), "session-codes"));
    // The query and both database handles are dropped before removeDatabase, so the connection is
    // no longer in use.
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("session-codes");
}

TEST_F(SessionTest, RequireLoginAsksOnlyWithProtectionOnAndNobodyLoggedIn) {
    liveParams().passwordEnabled = 0;
    EXPECT_TRUE(session.requireLogin());
    EXPECT_TRUE(dlg->prompts.isEmpty());

    liveParams().passwordEnabled = 1;
    session.setUserLevel(1);
    EXPECT_TRUE(session.requireLogin());
    EXPECT_TRUE(dlg->prompts.isEmpty());

    session.setUserLevel(0);
    answer({nullptr});
    EXPECT_FALSE(session.requireLogin());
    answer({"4711"});
    // Cancelling refuses the action; the operator password then lets it proceed. This makes two
    // prompts in total.
    EXPECT_TRUE(session.requireLogin());
    EXPECT_EQ(dlg->prompts.size(), 2);
}

TEST_F(SessionTest, RequireAdvancedUserNeedsLevelTwo) {
    session.setUserLevel(2);
    EXPECT_TRUE(session.requireAdvancedUser());
    EXPECT_TRUE(dlg->prompts.isEmpty());

    session.setUserLevel(1);
    answer({"4711"});
    // The operator password only keeps level 1, and this is refused because the action needs level
    // 2.
    EXPECT_FALSE(session.requireAdvancedUser()) << "the operator password opens level 1 only";
    EXPECT_EQ(session.userLevel(), 1);
    answer({"8461"});
    EXPECT_TRUE(session.requireAdvancedUser());
    EXPECT_EQ(session.userLevel(), 2);
}

TEST_F(SessionTest, ProtectedActionsFollowTheirSwitches) {
    struct Case {
        ProtectedAction action;
        int guarded, passwordEnabled, level;
        bool boxShown;
    };
    const Case cases[] = {
        // Switch off: the ordinary login check.
        {ProtectedAction::StopDetect, 0, 0, 0, false},
        {ProtectedAction::StopDetect, 0, 1, 1, false},
        {ProtectedAction::StopDetect, 0, 1, 0, true},
        // Switch on with protection on: the ordinary login check as well.
        {ProtectedAction::SkipMold, 1, 1, 2, false},
        {ProtectedAction::AddTemplate, 1, 1, 0, true},
        // Switch on with protection off: the box always, even for a logged-in operator.
        {ProtectedAction::StopDetect, 1, 0, 0, true},
        {ProtectedAction::StopDetect, 1, 0, 2, true},
        {ProtectedAction::SkipMold, 1, 0, 1, true},
        {ProtectedAction::AddTemplate, 1, 0, 1, true},
    };
    for (const Case& c : cases) {
        SystemParams& p = liveParams();
        // All three switches are cleared, then only the one for the action under test is set,
        // through a conditional expression that selects the field to assign.
        p.pwdSkipMold = p.pwdAddTemplate = p.pwdStopDetect = 0;
        (c.action == ProtectedAction::SkipMold      ? p.pwdSkipMold
         : c.action == ProtectedAction::AddTemplate ? p.pwdAddTemplate
                                                    : p.pwdStopDetect) = c.guarded;
        p.passwordEnabled = c.passwordEnabled;
        const auto label = ::testing::Message() << "action " << int(c.action) << " switch " << c.guarded
                                                << " protection " << c.passwordEnabled << " level " << c.level;
        // Cancelled box: the action does not proceed.
        session.setUserLevel(c.level);
        dlg->prompts.clear();
        // First a cancel, to see whether the box appears and blocks. Then the operator password,
        // which must let every case proceed.
        dlg->entries = {std::nullopt};
        EXPECT_EQ(session.requireLoginFor(c.action), !c.boxShown) << label;
        EXPECT_EQ(dlg->prompts.size(), c.boxShown ? 1 : 0) << label;
        // Accepted box: it proceeds.
        session.setUserLevel(c.level);
        dlg->entries = {QStringLiteral("4711")};
        EXPECT_TRUE(session.requireLoginFor(c.action)) << label;
    }
}

TEST_F(SessionTest, LogoutTimerClearsTheLevel) {
    QSignalSpy changes(&session, &Session::userLevelChanged);
    // A logout time of 0 starts no countdown, neither at login nor on a touch.
    liveParams().autoLogoutTime = 0;
    answer({"4711"});
    ASSERT_TRUE(session.loginBox());
    EXPECT_FALSE(session.logoutPending()) << "0 never logs out";
    EXPECT_FALSE(session.touched());
    EXPECT_FALSE(session.logoutPending());

    liveParams().autoLogoutTime = 60;
    answer({"8461"});
    ASSERT_TRUE(session.loginBox());
    EXPECT_TRUE(session.logoutPending());
    session.TimerLogoutSlot();
    EXPECT_EQ(session.userLevel(), 0);
    EXPECT_FALSE(session.logoutPending());
    // The three signals come from two logins and the timer, and the last carries level 0.
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes[2][0].toInt(), 0);
}

TEST_F(SessionTest, AnAlarmWakesTheScreenButKeepsNobodyLoggedIn) {
    liveParams().autoLogoutTime = 60;
    liveParams().screenOffTime = 120;
    // setUserLevel logs in without starting the logout countdown, so any countdown seen later was
    // started by a touch.
    session.setUserLevel(1);  // logged in, the logout count not running
    session.setScreen(false);
    session.wakeForAlarm();
    EXPECT_TRUE(session.screenOn());
    EXPECT_TRUE(session.screenOffPending()) << "the screen goes dark again later";
    EXPECT_FALSE(session.logoutPending()) << "an alarm is no touch";
    EXPECT_EQ(session.userLevel(), 1);
    // A touch, by contrast, restarts the logout count.
    EXPECT_FALSE(session.touched());
    EXPECT_TRUE(session.logoutPending());
}

TEST_F(SessionTest, OpeningTheSettingsLeavesTheAdvancedLevel) {
    const struct {
        int passwordEnabled, before, after;
    } cases[] = {{1, 2, 1}, {0, 2, 0}, {1, 1, 1}, {0, 1, 1}};
    for (const auto& c : cases) {
        liveParams().passwordEnabled = c.passwordEnabled;
        session.setUserLevel(c.before);
        session.leaveAdvancedLevel();
        EXPECT_EQ(session.userLevel(), c.after) << c.passwordEnabled << " " << c.before;
    }
}

TEST_F(SessionTest, EntriesNeverReachTheLogOrABox) {
    {
        QMutexLocker lock(&g_logMutex);
        g_log.clear();
    }
    // The previous handler is saved and reinstated before any check, so a failing check does not
    // leave capture installed.
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    answer({"9913", "4711"});
    session.loginBox();
    answer({"8461"});
    session.loginBox();
    qInstallMessageHandler(previous);
    QMutexLocker lock(&g_logMutex);
    EXPECT_FALSE(g_log.isEmpty()) << "logins are logged";
    // One wrong and two right entries are looked for in every captured log line, note and prompt;
    // none of them may appear.
    for (const QString& line : g_log + dlg->notes + dlg->prompts) {
        for (const char* secret : {"9913", "4711", "8461"}) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

}  // namespace
