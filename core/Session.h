#pragma once
// The operator's session at the machine: the user level reached by login, the login checks that
// guard the operator's commands, the automatic logout after autoLogoutTime seconds without a
// touch, and the screen going dark after screenOffTime seconds without one. A touch on a dark
// screen only wakes it.
//
// User levels: 0 not logged in, 1 primary user (operator password), 2 advanced user (advanced
// code). The login box is the dialog service's password box; an entry is never logged or shown.

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include "service/DialogService.h"

#include <functional>

namespace mm {

// Commands with a password switch of their own.
enum class ProtectedAction {
    SkipMold,     // "不检测此模", switch pwdSkipMold
    AddTemplate,  // "添加为模板", switch pwdAddTemplate
    StopDetect,   // stopping detection, switch pwdStopDetect
};

class Session : public QObject {
    Q_OBJECT
public:
    // A wrong entry reopens the login box, at most this many times in a row; then the box closes
    // as if cancelled, so that a box answered by a script can never loop.
    static constexpr int kMaxLoginAttempts = DialogService::kLoginRounds;
    // Lock-out against guessing: after this many wrong entries in a row every further entry
    // waits, 2 s after the fifth and doubling with each further wrong entry up to 60 s; entries
    // made while locked are refused unchecked and do not count.
    static constexpr int kWrongBeforeLockout = 5;
    static constexpr int kFirstLockoutSeconds = 2;
    static constexpr int kLongestLockoutSeconds = 60;

    explicit Session(QObject* parent = nullptr);
    ~Session() override;

    // Starts the screen-off count of the live settings.
    void start();

    int userLevel() const { return m_userLevel; }  // 0 not logged in, 1 primary, 2 advanced
    void setUserLevel(int level);
    bool screenOn() const { return m_screenOn; }
    void setScreen(bool on);

    // A touch seen by the application: restarts the logout and screen-off counts; true when the
    // touch only woke the screen and must do nothing else.
    bool touched();
    // An alarm: a dark screen comes on and the screen-off count starts again. The logout count
    // is left alone, so that alarms do not keep an operator logged in.
    void wakeForAlarm();

    bool logoutPending() const { return m_logout.isActive(); }
    bool screenOffPending() const { return m_screenOff.isActive(); }

    // The login box: asks until an entry opens a level or the operator cancels. An advanced-code
    // entry gives level 2, the operator password level 1; a wrong entry sets level 0 and says so.
    // True when the box was accepted (the level is then 1 or 2); cancelling keeps the level.
    bool loginBox();
    // Passes with password protection off or an operator logged in; else the login box decides.
    bool requireLogin();
    // Passes for an advanced user; else the login box decides (level 2 afterwards).
    bool requireAdvancedUser();
    // The login check of a command with its own switch: with the switch on while password
    // protection is off, the login box is always shown and must be accepted; otherwise the
    // ordinary login check applies.
    bool requireLoginFor(ProtectedAction action);
    // Opening the settings leaves the advanced level: to 1 with password protection on, else 0.
    void leaveAdvancedLevel();

    // One entry of the login box: sets the level it opens (0 for a wrong entry) unless the box is
    // locked; the verdict's prompt tells why a refused entry was refused.
    LoginVerdict checkEntry(const QString& entry);
    // Seconds the login box stays locked from now (0 when it takes entries).
    int lockoutSecondsLeft() const;
    int wrongEntriesInRow() const { return m_wrongInRow; }

    // Where the session's operation records go (the record log; tests keep them).
    std::function<void(const QString&)> record;

    // Where the login box takes the time of the advanced code from (tests set a fixed one).
    void setClock(std::function<QDateTime()> now);

signals:
    void userLevelChanged(int level);

public slots:
    void TimerLogoutSlot();
    void TimerLCDSlot();

private:
    void restartLogoutCount();

    QTimer m_logout;
    QTimer m_screenOff;
    int m_userLevel = 0;
    bool m_screenOn = true;
    std::function<QDateTime()> m_now;
    int m_wrongInRow = 0;
    QDateTime m_lockedUntil;
};

// At most one touch log line per second.
struct TouchLogThrottle {
    qint64 lastMs = -1;
    bool shouldLog(qint64 nowMs) {
        if (lastMs >= 0 && nowMs - lastMs <= 1000) return false;
        lastMs = nowMs;
        return true;
    }
};

// The process-wide session (the one the start-up makes), or nullptr before it exists.
Session* session();

}  // namespace mm
