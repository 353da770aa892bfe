/*
 * Connects the IO thread to the GUI thread through words that share one mutex. The constructor
 * wires the thread's callbacks: each status frame goes through storeInputs (input word, inputs
 * seen off, the mold-open guard), each matching echo goes through noteEcho, and the thread asks
 * wireOutputs for the word to send. publishOutputs sets the desired word and marks its echo as
 * pending. From a debounced rise of a guarded input, the guard replaces that word on the wire
 * until the cycle releases it with the count it read. publishAndStop drops the guard, publishes,
 * waits for the echo and then stops the thread.
 */
#include "io/ControlPort.h"

#include "io/IOThread.h"
#include "service/ProcessLocks.h"

#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <utility>

namespace mm {

ControlPort::ControlPort(const QString& device, QObject* parent, QMutex* lock)
    : QObject(parent), m_lock(lock ? lock : &ioLock()), m_thread(std::make_unique<IOThread>(device)) {
    setObjectName(QStringLiteral("ControlPort"));
    // These callbacks capture this and run on the IO thread, so they touch members only under
    // m_lock or through atomics; the destructor's stop() waits for the thread before the members
    // go.
    m_thread->desiredOutputs = [this] { return wireOutputs(); };
    // A steady clock, so the 1000 ms age test in publishAndStop and the debounce times do not jump
    // when the wall clock is set.
    clockMs = [] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
    m_thread->inputsReceived = [this](std::uint32_t in) { storeInputs(in); };
    m_thread->outputsMatched = [this](std::uint32_t d) { noteEcho(d); };
    m_thread->failSafeOutputs = [this] { return failSafeOutputs(); };
}

ControlPort::~ControlPort() { stop(); }

void ControlPort::start() {
    if (!m_thread->isRunning()) m_thread->start(QThread::InheritPriority);
}

void ControlPort::stop() {
    m_thread->requestStop();
    m_thread->wait();
}

bool ControlPort::publishAndStop(std::uint32_t word, std::uint32_t failSafe, int timeoutMs) {
    // Mask 0 clears a holding guard when a mask was armed, so wireOutputs returns the word
    // published next.
    armCycleStartGuard(0, 0, 0);
    publishOutputs(word, failSafe);
    bool heard;
    {
        QMutexLocker lock(m_lock);
        // The board counts as heard only if a status frame came in the last second; otherwise
        // there is no wait and the thread stops at once.
        heard = m_lastStatusMs >= 0 && clockMs() - m_lastStatusMs < 1000;
    }
    // If word equals the word already published, no new echo is awaited, and echoed reflects the
    // earlier pending state.
    bool echoed = !echoPending();
    if (heard && running()) {
        const qint64 until = clockMs() + timeoutMs;
        // Checks every 2 ms while noteEcho clears the flag on the IO thread; timeoutMs 200 gives
        // about 100 checks.
        while (!echoed && clockMs() < until) {
            QThread::msleep(2);
            echoed = !echoPending();
        }
    }
    stop();
    if (echoed)
        qInfo("IO board: the last output word 0x%03x was echoed; the link closes", unsigned(word & 0x3FF));
    else
        qWarning("IO board: no echo of the last output word 0x%03x before the link closed", unsigned(word & 0x3FF));
    return echoed;
}

bool ControlPort::running() const { return m_thread->isRunning(); }

SerialLink& ControlPort::link() { return m_thread->link(); }

bool ControlPort::publishOutputs(std::uint32_t word) {
    bool changed;
    {
        QMutexLocker lock(m_lock);
        // The flag is set under the same lock noteEcho compares under, so an echo of the previous
        // word cannot clear it; publishing the same word again emits nothing and leaves a pending
        // echo as it was.
        changed = word != m_desired;
        m_desired = word;
        if (changed) m_echoPending.store(true, std::memory_order_release);
    }
    if (changed) emit outputsChanged();
    return changed;
}

bool ControlPort::publishOutputs(std::uint32_t word, std::uint32_t failSafe) {
    {
        QMutexLocker lock(m_lock);
        m_failSafe = failSafe;
    }
    return publishOutputs(word);
}

std::optional<std::uint32_t> ControlPort::failSafeOutputs() const {
    QMutexLocker lock(m_lock);
    return m_failSafe;
}

std::uint32_t ControlPort::desiredOutputs() const {
    QMutexLocker lock(m_lock);
    return m_desired;
}

std::uint32_t ControlPort::boardInputs() const {
    QMutexLocker lock(m_lock);
    return m_inputs;
}

std::uint32_t ControlPort::takeLowSeen() {
    QMutexLocker lock(m_lock);
    return std::exchange(m_lowSeen, 0u);
}

void ControlPort::storeInputs(std::uint32_t inputs) {
    m_statusFrames.fetch_add(1, std::memory_order_relaxed);
    bool changed;
    {
        QMutexLocker lock(m_lock);
        changed = inputs != m_inputs;
        m_inputs = inputs;
        m_lastStatusMs = clockMs();
        // Accumulates the 10 bits that were off: inputs 0x3F0 add 0x00F, kept until takeLowSeen
        // returns and clears them.
        m_lowSeen |= ~inputs & 0x3FFu;
        watchCycleStart(inputs);
    }
    // Emitted after the store, so the woken cycle reads the new word.
    if (changed) emit sigIOChange();
}

void ControlPort::watchCycleStart(std::uint32_t inputs) {
    // Example: mask 0x004, levels 0, inputs 0x004 give rising 0x004, so the bit's start time is
    // recorded and it is armed. With debounce 0 the same frame already counts and holds; with 50
    // ms the first later frame at least 50 ms on does, and a frame with the bit off disarms it.
    const std::uint32_t on = inputs & m_guardMask;
    const std::uint32_t rising = on & ~m_guardLevels;
    m_guardLevels = on;
    if (rising == 0 && m_guardArmed == 0) return;
    const qint64 now = clockMs();
    for (int k = 0; k < 32; ++k)
        if ((rising >> k) & 1u) m_guardSince[size_t(k)] = now;
    // A signal that goes off again within the debounce time starts no cycle.
    m_guardArmed = (m_guardArmed | rising) & on;
    for (int k = 0; k < 32; ++k) {
        if (!((m_guardArmed >> k) & 1u) || now - m_guardSince[size_t(k)] < m_guardDebounceMs) continue;
        // Each armed bit that lasted counts once, so two bits maturing in one frame add 2 to
        // m_guardCount.
        m_guardArmed &= ~(1u << k);
        ++m_guardCount;
        m_guardHolding = true;
    }
}

void ControlPort::armCycleStartGuard(std::uint32_t inputMask, int debounceMs, std::uint32_t guardWord) {
    QMutexLocker lock(m_lock);
    if (inputMask != m_guardMask) {
        // Only waiting bits that are still guarded survive a mask change.
        m_guardArmed &= inputMask;
        // A signal that is already on when the guard is armed (after an alarm, or detection
        // started with the mold open) was answered by whatever armed it: only its next rise is
        // a new opening. Taken as a rise, it would withdraw the permissions just granted.
        m_guardLevels = (m_guardLevels & inputMask) | (m_inputs & inputMask & ~m_guardMask);
        if (inputMask == 0) m_guardHolding = false;
    }
    m_guardMask = inputMask;
    // A negative debounce time becomes 0.
    m_guardDebounceMs = std::max(debounceMs, 0);
    m_guardWord = guardWord;
}

quint64 ControlPort::cycleStartGuardCount() const {
    QMutexLocker lock(m_lock);
    return m_guardCount;
}

void ControlPort::releaseCycleStartGuard(quint64 countSeen) {
    QMutexLocker lock(m_lock);
    // A guard that took over after the pass began belongs to a signal the pass has not seen.
    if (m_guardHolding && m_guardCount == countSeen) m_guardHolding = false;
}

void ControlPort::cycleStartTaken() {
    QMutexLocker lock(m_lock);
    // Clears only the waiting bits; a guard that already holds stays, and a bit still on starts
    // nothing until it goes off and rises again.
    m_guardArmed = 0;
}

bool ControlPort::guardHolding() const {
    QMutexLocker lock(m_lock);
    return m_guardHolding;
}

std::uint32_t ControlPort::wireOutputs() const {
    QMutexLocker lock(m_lock);
    return m_guardHolding ? m_guardWord : m_desired;
}

void ControlPort::noteEcho(std::uint32_t d) {
    if (!m_echoPending.load(std::memory_order_acquire)) return;
    {
        QMutexLocker lock(m_lock);
        // An echo of the word the IO thread took before the latest publish does not count.
        if (d != m_desired || !m_echoPending.load(std::memory_order_relaxed)) return;
        m_echoPending.store(false, std::memory_order_release);
    }
    // Emitted after the lock is released.
    emit outputsEchoed(quint32(d));
}

void ControlPort::feed() { m_thread->lastFeed.store(IOThread::nowSeconds(), std::memory_order_relaxed); }

}  // namespace mm
