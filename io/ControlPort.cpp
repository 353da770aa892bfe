#include "io/ControlPort.h"

#include "io/FrameParser.h"
#include "io/IOThread.h"
#include "io/IoWords.h"
#include "params/SystemParams.h"
#include "service/ProcessLocks.h"

#include <QDebug>
#include <QMutexLocker>

namespace mm {

namespace {

constexpr int kOutputs = 10;
constexpr int kEdgeInputs = 8;
constexpr int kSpareBit = 3;  // output 4 and input 4
constexpr int kDoorBit = 1;   // input 2
constexpr int kAlarmBit = 2;  // output 3

bool idleLevel(int k) { return liveParams().outInitState[k] != 0; }

ControlPort* g_port = nullptr;

}  // namespace

ControlPort* controlPort() { return g_port; }
void setControlPort(ControlPort* port) { g_port = port; }

IoWords& ioWords() {
    static IoWords words;
    return words;
}

void resetIoWords() {
    QMutexLocker lock(&ioLock());
    ioWords() = IoWords();
}

ControlPort::ControlPort(const QString& device, QObject* parent) : QObject(parent), m_link(device) {
    setObjectName(QStringLiteral("ControlPort"));
    resetOutputs();
    publishOutputs();
}

ControlPort::~ControlPort() {
    if (g_port == this) g_port = nullptr;
}

void ControlPort::setBit(int k, bool value) {
    const std::uint32_t mask = 1u << k;
    outputs = value ? (outputs | mask) : (outputs & ~mask);
}

void ControlPort::resetOutputs() {
    // Output 4 is handled after the outputs it may repeat, so it always ends at its own idle level.
    for (int k = 0; k < kOutputs; ++k) setBit(k, idleLevel(k));
}

void ControlPort::setOutput(int k, bool active) {
    if (k < 0 || k >= kOutputs) {
        qWarning() << "ControlPort::setOutput: no output" << k + 1 << "- ignored";
        return;
    }
    const bool v = active ? !idleLevel(k) : idleLevel(k);
    const int spare = liveParams().spareOutputUse;
    if (spare != 0 && k == spare - 1) setBit(kSpareBit, v);
    setBit(k, v);
}

void ControlPort::publishOutputs() {
    bool changed = false;
    {
        QMutexLocker lock(&ioLock());
        IoWords& words = ioWords();
        words.desiredOutputs = outputs;
        if (outputs != words.lastPublished) {
            words.lastPublished = outputs;
            changed = true;
        }
    }
    if (changed) emit sigIOChange();
}

bool ControlPort::inputEdge(int k) {
    if (k < 0 || k >= kEdgeInputs) {
        qWarning() << "ControlPort::inputEdge: input" << k + 1 << "takes no part in the cycle";
        return false;
    }
    {
        QMutexLocker lock(&ioLock());
        inputs = ioWords().boardInputs;
    }
    const SystemParams& p = liveParams();
    const int spareInput = p.spareInputUse;
    if (spareInput >= 1 && spareInput <= 3) {
        const std::uint32_t mask = 1u << (spareInput - 1);
        inputs = (inputs >> kSpareBit) & 1u ? (inputs | mask) : (inputs & ~mask);
    }
    const bool current = (inputs >> k) & 1u;
    const bool edge = previousLevel[size_t(k)] == 0 && current;

    const bool standardMachine = p.machineType != 1 && p.machineType != 2;
    if (standardMachine && ((inputs >> kDoorBit) & 1u) == 0 && previousLevel[kDoorBit] == 1) {
        if ((outputs >> kAlarmBit) & 1u) {
            const bool idle = idleLevel(kAlarmBit);
            setBit(kAlarmBit, idle);
            if (p.spareOutputUse == 3) setBit(kSpareBit, idle);
            publishOutputs();
        }
        doorMark = true;
    }
    previousLevel[size_t(k)] = current ? 1 : 0;
    return edge;
}

bool ControlPort::level(int kind, int k) const {
    if (k < 0 || k >= 32) return false;
    return kind != 0 ? ((outputs >> k) & 1u) != 0 : ((inputs >> k) & 1u) != 0;
}

void ControlPort::feed() {
    if (m_thread) m_thread->lastFeed.store(IOThread::nowSeconds(), std::memory_order_relaxed);
}

bool ControlPort::sendFrame(int command, std::uint32_t value) {
    const auto frame = FrameParser::hostFrame(command, value);
    return m_link.write(frame.data(), int(frame.size()));
}

}  // namespace mm
