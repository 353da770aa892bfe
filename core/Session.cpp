#include "core/Session.h"

#include "params/SystemParams.h"
#include "params/UserCodes.h"
#include "records/RecordLog.h"
#include "service/DialogService.h"
#include "service/SystemActions.h"
#include "text/TextTable.h"

#include <QDebug>

namespace mm {

namespace {
Session* g_session = nullptr;
}

Session* session() { return g_session; }

Session::Session(QObject* parent) : QObject(parent), m_now([] { return QDateTime::currentDateTime(); }) {
    g_session = this;
    m_logout.setSingleShot(true);
    m_screenOff.setSingleShot(true);
    connect(&m_logout, &QTimer::timeout, this, &Session::TimerLogoutSlot);
    connect(&m_screenOff, &QTimer::timeout, this, &Session::TimerLCDSlot);
    // Every operation record names the user level of the moment.
    RecordLog::sources().userLevel = [this] { return m_userLevel; };
}

Session::~Session() {
    if (g_session == this) g_session = nullptr;
    RecordLog::sources().userLevel = [] { return 0; };
}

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
    QString prompt = tz("请输入密码！");
    for (int attempt = 0; attempt < kMaxLoginAttempts; ++attempt) {
        const std::optional<QString> entry = dialogs().password(prompt);
        if (!entry) return false;
        // The advanced code carries the hour of this moment, so it is built for every entry.
        const int level = UserCodes::levelFor(*entry, liveParams(), m_now());
        setUserLevel(level);
        if (level != 0) {
            qInfo() << "session: logged in at level" << level;
            // A login made without a touch (a hardware key) still ends after the logout time.
            restartLogoutCount();
            return true;
        }
        qInfo() << "session: wrong entry in the login box";
        prompt = tz("密码错误，请重新输入！");
        dialogs().note(prompt);
    }
    qWarning() << "session: login box closed after" << kMaxLoginAttempts << "wrong entries";
    return false;
}

bool Session::requireLogin() {
    if (liveParams().passwordEnabled == 0 || m_userLevel != 0) return true;
    return loginBox();
}

bool Session::requireAdvancedUser() {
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
    if (on == m_screenOn) return;
    systemActions().screenPower(on);
    m_screenOn = on;
}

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
