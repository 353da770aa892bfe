#pragma once
// The IO board link as the rest of the monitor sees it. It owns the serial line and the IO thread
// that polls the board, holds the two words the GUI thread and the IO thread exchange (the output
// word to send, the last input word received) and says by signal when the board's inputs changed.
//
// The signal rules (idle levels, edges, spare signals, the door) live in SignalState; the cycle
// applies them and hands the resulting output word here.

#include <QMutex>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace mm {

class IOThread;
class SerialLink;

class ControlPort : public QObject {
    Q_OBJECT
public:
    // device: the serial device of the board (see SerialLink::deviceForPort). Nothing is opened
    // before start(); the IO thread opens the device and keeps reopening it when it goes away.
    // lock: guards the exchanged words (the process-wide ioLock by default).
    explicit ControlPort(const QString& device, QObject* parent = nullptr, QMutex* lock = nullptr);
    ~ControlPort() override;

    // Starts polling; the first poll already carries the published output word.
    void start();
    // Stops polling and waits for the thread (exit path and tests).
    void stop();
    // The orderly end's last word: hands word over (the guard let go, so that this word is the
    // one on the wire) and, when the board answered lately, waits up to timeoutMs for its echo,
    // then stops polling. True when the board echoed it.
    bool publishAndStop(std::uint32_t word, std::uint32_t failSafe, int timeoutMs);
    bool running() const;

    // Hands the output word to the IO thread; outputsChanged when it differs from the last one.
    // True when it differed: the board's echo of it is then awaited (outputsEchoed).
    bool publishOutputs(std::uint32_t word);
    std::uint32_t desiredOutputs() const;
    // A changed output word was handed over and the board has not yet echoed it.
    bool echoPending() const { return m_echoPending.load(std::memory_order_acquire); }
    // The same, with the word the IO thread leaves on the board should the GUI thread fall silent
    // (the interlocks prohibited, the rest as in word).
    bool publishOutputs(std::uint32_t word, std::uint32_t failSafe);
    std::optional<std::uint32_t> failSafeOutputs() const;
    // The input word of the last status frame.
    std::uint32_t boardInputs() const;
    // Status frames received since the start; a count that stands still while the link runs
    // means the board does not answer (lost, unplugged or silent).
    quint64 statusFrames() const { return m_statusFrames.load(std::memory_order_relaxed); }
    // Inputs that were off in some status frame since the last call (the cycle takes them once
    // per pass): an input that went off and on again between two passes still makes an edge.
    std::uint32_t takeLowSeen();
    // Heartbeat for the IO thread; called on every pass of the cycle.
    void feed();

    // The mold-open guard. The cycle takes the permissions back when it starts on the mold-open
    // signal, but only once the GUI thread gets to it; the IO thread does not wait for that: once
    // an input of inputMask (board bits) has been on for debounceMs, it sends guardWord (the
    // permissions taken back as a cycle start takes them) in place of the published word, until
    // the cycle has answered that signal. The cycle arms it on every pass (mask 0: no guard).
    void armCycleStartGuard(std::uint32_t inputMask, int debounceMs, std::uint32_t guardWord);
    // Counts the times the guard took over; the cycle reads it when a pass begins.
    quint64 cycleStartGuardCount() const;
    // The cycle answered every signal up to the count it read: the published word goes out again.
    void releaseCycleStartGuard(quint64 countSeen);
    // The cycle started on the signal before the IO thread's guard took over: no guard for it.
    void cycleStartTaken();
    // The word the IO thread sends: the published one, or the guard's while it holds.
    std::uint32_t wireOutputs() const;
    bool guardHolding() const;
    // Milliseconds of a steady clock (tests replace it).
    std::function<qint64()> clockMs;

    // The IO thread (its poll schedule, board values and serial line), for tests and the log.
    IOThread& poller() { return *m_thread; }
    SerialLink& link();

signals:
    // The board reported another input word (emitted on the IO thread, so queued to the cycle).
    void sigIOChange();
    // The published output word changed.
    void outputsChanged();
    // A status frame showed the board applying the newly published output word, for the first
    // time since it was published (emitted on the IO thread, so queued to the cycle).
    void outputsEchoed(quint32 word);

private:
    void storeInputs(std::uint32_t inputs);
    // With the lock held: the guard's view of a status frame's inputs.
    void watchCycleStart(std::uint32_t inputs);
    // The IO thread saw the board echo the word d it sent.
    void noteEcho(std::uint32_t d);

    QMutex* m_lock;
    std::uint32_t m_desired = 0xFFFFFFFFu;
    std::optional<std::uint32_t> m_failSafe;
    std::uint32_t m_inputs = 0;
    qint64 m_lastStatusMs = -1;  // when the last status frame came (clockMs); -1: none yet
    // Read by the IO thread on every matching status frame without the lock; the lock is taken
    // only while an echo is awaited.
    std::atomic<bool> m_echoPending{false};
    std::atomic<quint64> m_statusFrames{0};
    std::uint32_t m_lowSeen = 0;
    std::uint32_t m_guardMask = 0;
    int m_guardDebounceMs = 0;
    std::uint32_t m_guardWord = 0;
    std::uint32_t m_guardLevels = 0;  // guarded inputs on in the last status frame
    std::uint32_t m_guardArmed = 0;   // guarded inputs on, waiting out the debounce time
    std::array<qint64, 32> m_guardSince{};
    quint64 m_guardCount = 0;
    bool m_guardHolding = false;
    std::unique_ptr<IOThread> m_thread;
};

}  // namespace mm
