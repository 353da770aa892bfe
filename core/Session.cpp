#include "core/Session.h"

#include "params/SystemParams.h"
#include "records/RecordLog.h"
#include "service/SystemActions.h"

namespace mm {

namespace {
Session* g_session = nullptr;
}

Session* session() { return g_session; }

Session::Session(QObject* parent) : QObject(parent) {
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

void Session::setUserLevel(int level) { m_userLevel = level; }

void Session::TimerLogoutSlot() { m_userLevel = 0; }

void Session::TimerLCDSlot() { setScreen(false); }

void Session::setScreen(bool on) {
    if (on == m_screenOn) return;
    systemActions().screenPower(on);
    m_screenOn = on;
}

bool Session::touched() {
    const SystemParams& p = liveParams();
    if (p.autoLogoutTime > 0) m_logout.start(p.autoLogoutTime * 1000);
    if (p.screenOffTime > 0) m_screenOff.start(p.screenOffTime * 1000);
    if (!m_screenOn) {
        setScreen(true);
        return true;
    }
    return false;
}

}  // namespace mm
