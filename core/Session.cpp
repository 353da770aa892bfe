/*
 * Holds the operator's login level and the two single-shot timers that end it and darken the
 * screen, and publishes itself through session(). The constructor registers the instance and feeds
 * the level to every operation record; the destructor undoes both, but only for the instance still
 * registered. The login box calls checkEntry() for each entry, which sets the level, counts wrong
 * entries in a row and locks the box once they pile up. The timers run only while their live
 * setting is above 0, and touches and alarms restart them.
 */
#include "core/Session.h"

#include "params/SystemParams.h"
#include "params/UserCodes.h"
#include "records/RecordLog.h"
#include "service/DialogService.h"
#include "service/SystemActions.h"
#include "text/TextTable.h"

#include <QDebug>

#include <algorithm>

namespace mm {

namespace {
// The instance made last; it is cleared only by that same instance's destructor.
Session* g_session = nullptr;
}

Session* session() { return g_session; }

// The default clock is the wall clock; setClock() replaces it only with a non-empty function.
Session::Session(QObject* parent) : QObject(parent), m_now([] { return QDateTime::currentDateTime(); }) {
    g_session = this;
    record = [](const QString& text) { RecordLog::InsertRecord(text); };
    m_logout.setSingleShot(true);
    m_screenOff.setSingleShot(true);
    connect(&m_logout, &QTimer::timeout, this, &Session::TimerLogoutSlot);
    connect(&m_screenOff, &QTimer::timeout, this, &Session::TimerLCDSlot);
    // Every operation record names the user level of the moment.
    RecordLog::sources().userLevel = [this] { return m_userLevel; };
}

// An older instance destroyed after a newer one was made leaves the newer registration alone.
Session::~Session() {
    if (g_session == this) g_session = nullptr;
    RecordLog::sources().userLevel = [] { return 0; };
}

// A screenOffTime of 0 or below leaves the screen on with no count running.
void Session::start() {
    const int seconds = liveParams().screenOffTime;
    if (seconds > 0) m_screenOff.start(seconds * 1000);
}

void Session::setUserLevel(int level) {
    if (level == m_userLevel) return;
    m_userLevel = level;
    emit userLevelChanged(level);
}

void Session::setClock(std::function<QDateTime()> now) {
    if (now) m_now = std::move(now);
}

// Logs only when someone was actually logged in; setUserLevel emits nothing when the level is
// already 0.
void Session::TimerLogoutSlot() {
    m_logout.stop();
    if (m_userLevel != 0) qInfo() << "session: automatic logout";
    setUserLevel(0);
}

void Session::restartLogoutCount() {
    const int seconds = liveParams().autoLogoutTime;
    if (seconds > 0) m_logout.start(seconds * 1000);
}

bool Session::loginBox() {
    const bool accepted = dialogs().login(tz("请输入密码！"), [this](const QString& entry) { return checkEntry(entry); });
    if (!accepted) qInfo() << "session: login box closed without a login";
    return accepted;
}

int Session::lockoutSecondsLeft() const {
    if (!m_lockedUntil.isValid()) return 0;
    const qint64 ms = m_now().msecsTo(m_lockedUntil);
    // Rounds up, so 1500 ms left reads as 2 s and 1 ms as 1 s; a past lock gives 0.
    return ms > 0 ? int((ms + 999) / 1000) : 0;
}

LoginVerdict Session::checkEntry(const QString& entry) {
    if (const int wait = lockoutSecondsLeft(); wait > 0) {
        qInfo() << "session: entry refused unchecked, the login box is locked for" << wait << "s";
        return {false, tz("密码错误次数过多，请%1秒后再试！").arg(wait)};
    }
    // The advanced code carries the hour of this moment, so it is built for every entry.
    const int level = UserCodes::levelFor(entry, liveParams(), m_now());
    setUserLevel(level);
    if (level != 0) {
        m_wrongInRow = 0;
        m_lockedUntil = QDateTime();
        qInfo() << "session: logged in at level" << level;
        // A login made without a touch (a hardware key) still ends after the logout time.
        restartLogoutCount();
        return {true, QString()};
    }
    ++m_wrongInRow;
    qInfo() << "session: wrong entry in the login box," << m_wrongInRow << "in a row";
    if (m_wrongInRow < kWrongBeforeLockout) return {false, tz("密码错误，请重新输入！")};
    // The shift is capped at 6 so that a long run of wrong entries cannot overflow. Five wrong
    // gives 2 s, six 4 s, seven 8 s, eight 16 s, nine 32 s, and ten or more give 64 s cut to 60 s.
    const int doublings = std::min(m_wrongInRow - kWrongBeforeLockout, 6);
    const int seconds = std::min(kFirstLockoutSeconds << doublings, kLongestLockoutSeconds);
    m_lockedUntil = m_now().addSecs(seconds);
    if (record) record(tz("登录密码连续错误%1次，锁定%2秒").arg(m_wrongInRow).arg(seconds));
    return {false, tz("密码错误次数过多，请%1秒后再试！").arg(seconds)};
}

bool Session::requireLogin() {
    if (liveParams().passwordEnabled == 0 || m_userLevel != 0) return true;
    return loginBox();
}

bool Session::requireAdvancedUser() {
    // The box's own result is ignored: an accepted operator-password login leaves level 1 and the
    // check still fails.
    if (m_userLevel == 2) return true;
    loginBox();
    return m_userLevel == 2;
}

bool Session::requireLoginFor(ProtectedAction action) {
    const SystemParams& p = liveParams();
    int32_t guarded = 0;
    switch (action) {
    case ProtectedAction::SkipMold: guarded = p.pwdSkipMold; break;
    case ProtectedAction::AddTemplate: guarded = p.pwdAddTemplate; break;
    case ProtectedAction::StopDetect: guarded = p.pwdStopDetect; break;
    }
    // With the action's switch off, or password protection on, the ordinary check applies. Only a
    // switched-on action under protection off forces the box, even for a logged-in user.
    if (guarded == 0 || p.passwordEnabled != 0) return requireLogin();
    return loginBox();
}

void Session::leaveAdvancedLevel() {
    if (m_userLevel == 2) setUserLevel(liveParams().passwordEnabled != 0 ? 1 : 0);
}

void Session::TimerLCDSlot() { setScreen(false); }

void Session::wakeForAlarm() {
    const int seconds = liveParams().screenOffTime;
    if (seconds > 0) m_screenOff.start(seconds * 1000);
    setScreen(true);
}

void Session::setScreen(bool on) {
    // The platform screen call is skipped when the state would not change; the flag follows the
    // call.
    if (on == m_screenOn) return;
    systemActions().screenPower(on);
    m_screenOn = on;
}

// The logout count restarts even for a touch that only wakes the screen.
bool Session::touched() {
    const SystemParams& p = liveParams();
    restartLogoutCount();
    if (p.screenOffTime > 0) m_screenOff.start(p.screenOffTime * 1000);
    if (!m_screenOn) {
        setScreen(true);
        return true;
    }
    return false;
}

}  // namespace mm
