#pragma once
// SIGTERM (a service stop) and SIGINT (Ctrl+C on the console) end the monitor in order, the same
// way as the end of --quit-after: the event loop ends with exit code 0 and the threads are
// stopped. The handlers only write the signal's number into a pipe; the event loop reads it and
// calls the quit function. The crash handler keeps the real failure signals (SIGSEGV, SIGABRT
// ...), so these are installed after it.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace mm {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // quit is called in the event loop once per signal received, with the signal's name.
    explicit QuitSignals(std::function<void(const QString& signalName)> quit, QObject* parent = nullptr);
    ~QuitSignals() override;

    // True once a signal has been read; a signal read before the event loop runs (while start-up
    // processes events) is remembered here, so that the loop can end as soon as it starts.
    bool requested() const { return m_requested; }
    bool installed() const { return m_notifier != nullptr; }

private:
    void readSignals();

    std::function<void(const QString&)> m_quit;
    QSocketNotifier* m_notifier = nullptr;
    bool m_requested = false;
};

}  // namespace mm
