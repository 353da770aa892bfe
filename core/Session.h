#pragma once
// The operator's session at the machine: the user level reached by login, the automatic logout
// after autoLogoutTime seconds without a touch, and the screen going dark after screenOffTime
// seconds without one. A touch on a dark screen only wakes it.

#include <QObject>
#include <QTimer>

namespace mm {

class Session : public QObject {
    Q_OBJECT
public:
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

    bool logoutPending() const { return m_logout.isActive(); }
    bool screenOffPending() const { return m_screenOff.isActive(); }

public slots:
    void TimerLogoutSlot();
    void TimerLCDSlot();

private:
    QTimer m_logout;
    QTimer m_screenOff;
    int m_userLevel = 0;
    bool m_screenOn = true;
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
