#pragma once
// The GUI thread's view of the machine's signals: the output word the cycle wants, the input
// snapshot with its edge memory, and the rules that turn raw bits into cycle events (idle levels,
// the spare output repeating one output on output 4, the spare input standing in for input 1..3,
// and the safety door resetting the alarm output on the standard machine).
//
// Output bit k drives output k+1, input bit k is input k+1. Nothing here talks to the board:
// the cycle hands the output word to the IO link and passes the link's input word in.

#include <array>
#include <cstddef>
#include <cstdint>

namespace mm {

struct SystemParams;

// The settings the signal rules read, copied from the system settings when they change.
struct IoSignalSettings {
    std::array<bool, 10> idleHigh{};  // outInitState: the output's bit when it is idle
    int spareOutputUse = 0;           // 1..3: output 4 repeats output 1..3
    int spareInputUse = 0;            // 1..3: input 4 stands in for input 1..3
    bool standardMachine = true;      // the safety-door rule applies

    static IoSignalSettings from(const SystemParams& params);
};

class SignalState {
public:
    static constexpr int kOutputs = 10;
    static constexpr int kEdgeInputs = 8;

    // Starts with every output idle and bits 10..31 on.
    explicit SignalState(const IoSignalSettings& settings = IoSignalSettings());

    const IoSignalSettings& settings() const { return m_settings; }
    void setSettings(const IoSignalSettings& settings) { m_settings = settings; }

    // All outputs to their idle level.
    void resetOutputs();
    // Output k+1 active or idle; with a spare output set for k, output 4 follows it.
    void setOutput(int k, bool active);
    // Rising edge of input k+1 (k = 0..7) since it was last tested, on the board's input word
    // after the spare-input substitution. lowSeen: inputs that were off in some status frame since
    // the last test (see ControlPort::takeLowSeen); an input on now that was off meanwhile rose
    // again, even when it was also on at the last test. On the standard machine the safety door
    // opening also resets an active alarm output (outputsChanged() then says so) and sets doorMark.
    bool inputEdge(int k, std::uint32_t boardInputs, std::uint32_t lowSeen = 0);
    // The level of input k+1 in the board's input word after the spare-input substitution,
    // without touching the edge memory.
    bool inputLevel(int k, std::uint32_t boardInputs) const;
    // The bit of the board's input word that carries input k+1 (input 4 when it stands in).
    std::uint32_t boardBitOf(int k) const;
    // kind != 0: bit k of the output word; kind 0: bit k of the last input snapshot.
    bool level(int kind, int k) const;

    std::uint32_t outputs() const { return m_outputs; }
    std::uint32_t inputs() const { return m_inputs; }
    // True once after a rule changed the output word on its own (the door reset): the caller
    // publishes it.
    bool takeOutputsChanged();

    // Set when the safety door went from on to off (standard machine); the cycle start clears it.
    bool doorMark = false;

private:
    void setBit(int k, bool value);
    std::uint32_t substituted(std::uint32_t inputs) const;
    bool idleLevel(int k) const { return m_settings.idleHigh[size_t(k)]; }

    IoSignalSettings m_settings;
    std::uint32_t m_outputs = 0xFFFFFFFFu;
    std::uint32_t m_inputs = 0;
    std::array<std::uint8_t, kEdgeInputs> m_previousLevel{};
    bool m_outputsChanged = false;
};

}  // namespace mm
