/*
 * Applies the signal rules to plain bit words. setOutput and resetOutputs shape m_outputs from the
 * idle levels and the spare-output rule, and substituted() rewrites the board's input word for the
 * spare input. inputEdge keeps one stored level per edge input to report rising edges and apply
 * the door rule. m_outputsChanged carries an output change made by a rule until takeOutputsChanged
 * reads it.
 */
#include "io/SignalState.h"

#include "params/SystemParams.h"

#include <QDebug>

namespace mm {

namespace {
constexpr int kSpareBit = 3;  // output 4 and input 4
constexpr int kDoorBit = 1;   // input 2
constexpr int kAlarmBit = 2;  // output 3
}  // namespace

IoSignalSettings IoSignalSettings::from(const SystemParams& p) {
    IoSignalSettings s;
    for (int k = 0; k < SignalState::kOutputs; ++k) s.idleHigh[size_t(k)] = p.outInitState[k] != 0;
    s.spareOutputUse = p.spareOutputUse;
    s.spareInputUse = p.spareInputUse;
    // Machine types 1 and 2 are not standard, so the door rule does not apply to them.
    s.standardMachine = p.machineType != 1 && p.machineType != 2;
    return s;
}

// m_outputs starts as all ones and resetOutputs sets only bits 0..9, so bits 10..31 stay on.
SignalState::SignalState(const IoSignalSettings& settings) : m_settings(settings) { resetOutputs(); }

void SignalState::setBit(int k, bool value) {
    const std::uint32_t mask = 1u << k;
    m_outputs = value ? (m_outputs | mask) : (m_outputs & ~mask);
}

void SignalState::resetOutputs() {
    // Output 4 is handled after the outputs it may repeat, so it always ends at its own idle level.
    for (int k = 0; k < kOutputs; ++k) setBit(k, idleLevel(k));
}

void SignalState::setOutput(int k, bool active) {
    if (k < 0 || k >= kOutputs) {
        qWarning() << "setOutput: no output" << k + 1 << "- ignored";
        return;
    }
    // Active is the opposite of idle: with idleHigh[0] true, setOutput(0, true) clears bit 0.
    const bool v = active ? !idleLevel(k) : idleLevel(k);
    const int spare = m_settings.spareOutputUse;
    // With spareOutputUse 2, setting output 2 (k 1) writes the same level to bit 3, which is
    // output 4.
    if (spare != 0 && k == spare - 1) setBit(kSpareBit, v);
    setBit(k, v);
}

std::uint32_t SignalState::substituted(std::uint32_t inputs) const {
    const int spareInput = m_settings.spareInputUse;
    if (spareInput >= 1 && spareInput <= 3) {
        const std::uint32_t mask = 1u << (spareInput - 1);
        // Input 4's bit replaces the stood-in bit: spareInputUse 2 turns inputs 0b1000 into 0b1010
        // and 0b0010 into 0b0000.
        inputs = (inputs >> kSpareBit) & 1u ? (inputs | mask) : (inputs & ~mask);
    }
    return inputs;
}

bool SignalState::inputLevel(int k, std::uint32_t boardInputs) const {
    if (k < 0 || k >= 32) return false;
    return (substituted(boardInputs) >> k) & 1u;
}

std::uint32_t SignalState::boardBitOf(int k) const {
    if (k < 0 || k >= 32) return 0;
    // With spareInputUse 1, input 1 (k 0) is carried by 0x8, the bit of input 4.
    return m_settings.spareInputUse == k + 1 ? 1u << kSpareBit : 1u << k;
}

bool SignalState::inputEdge(int k, std::uint32_t boardInputs, std::uint32_t lowSeen) {
    if (k < 0 || k >= kEdgeInputs) {
        qWarning() << "inputEdge: input" << k + 1 << "takes no part in the cycle";
        return false;
    }
    m_inputs = substituted(boardInputs);
    const bool current = (m_inputs >> k) & 1u;
    // A bit in lowSeen means the input dropped between tests, so it counts as off even when the
    // stored level is 1.
    const bool wasOff = m_previousLevel[size_t(k)] == 0 || ((substituted(lowSeen) >> k) & 1u) != 0;
    const bool edge = wasOff && current;

    // The door's previous level is the one stored by the last inputEdge call for input 2; when k
    // is 1 it is read before this call overwrites it.
    if (m_settings.standardMachine && ((m_inputs >> kDoorBit) & 1u) == 0 && m_previousLevel[kDoorBit] == 1) {
        // The alarm bit goes to the alarm's idle level, and so does the spare bit when output 4
        // repeats output 3.
        if ((m_outputs >> kAlarmBit) & 1u) {
            const std::uint32_t before = m_outputs;
            const bool idle = idleLevel(kAlarmBit);
            setBit(kAlarmBit, idle);
            if (m_settings.spareOutputUse == 3) setBit(kSpareBit, idle);
            m_outputsChanged = m_outputsChanged || m_outputs != before;
        }
        doorMark = true;
    }
    m_previousLevel[size_t(k)] = current ? 1 : 0;
    return edge;
}

bool SignalState::level(int kind, int k) const {
    if (k < 0 || k >= 32) return false;
    return kind != 0 ? ((m_outputs >> k) & 1u) != 0 : ((m_inputs >> k) & 1u) != 0;
}

bool SignalState::takeOutputsChanged() {
    const bool changed = m_outputsChanged;
    m_outputsChanged = false;
    return changed;
}

}  // namespace mm
