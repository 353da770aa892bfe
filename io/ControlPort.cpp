#include "io/ControlPort.h"

#include "io/IOThread.h"
#include "service/ProcessLocks.h"

#include <QMutexLocker>

#include <utility>

namespace mm {

ControlPort::ControlPort(const QString& device, QObject* parent, QMutex* lock)
    : QObject(parent), m_lock(lock ? lock : &ioLock()), m_thread(std::make_unique<IOThread>(device)) {
    setObjectName(QStringLiteral("ControlPort"));
    m_thread->desiredOutputs = [this] { return desiredOutputs(); };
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

bool ControlPort::running() const { return m_thread->isRunning(); }

SerialLink& ControlPort::link() { return m_thread->link(); }

bool ControlPort::publishOutputs(std::uint32_t word) {
    bool changed;
    {
        QMutexLocker lock(m_lock);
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
    bool changed;
    {
        QMutexLocker lock(m_lock);
        changed = inputs != m_inputs;
        m_inputs = inputs;
        m_lowSeen |= ~inputs & 0x3FFu;
    }
    // Emitted after the store, so the woken cycle reads the new word.
    if (changed) emit sigIOChange();
}

void ControlPort::noteEcho(std::uint32_t d) {
    if (!m_echoPending.load(std::memory_order_acquire)) return;
    {
        QMutexLocker lock(m_lock);
        // An echo of the word the IO thread took before the latest publish does not count.
        if (d != m_desired || !m_echoPending.load(std::memory_order_relaxed)) return;
        m_echoPending.store(false, std::memory_order_release);
    }
    emit outputsEchoed(quint32(d));
}

void ControlPort::feed() { m_thread->lastFeed.store(IOThread::nowSeconds(), std::memory_order_relaxed); }

}  // namespace mm
