#pragma once
// The GUI thread's side of the IO board link: the output word the cycle wants, the input snapshot
// with its edge memory, and the signal rules that turn raw input bits into cycle events.
//
// Output bit k drives output k+1, input bit k is input k+1. The board itself is only ever spoken
// to by the IO thread (IOThread), which polls it and re-sends the published output word.

#include "io/SerialLink.h"

#include <QObject>

#include <array>
#include <atomic>
#include <cstdint>

namespace mm {

class IOThread;

class ControlPort : public QObject {
    Q_OBJECT
public:
    // device: the serial device of the board (see SerialLink::deviceForPort). The device is
    // opened by the IO thread, which owns all port traffic; the output word starts idle and is
    // published at once, so the first poll already carries it.
    explicit ControlPort(const QString& device, QObject* parent = nullptr);
    ~ControlPort() override;

    // All outputs to their idle level (outInitState).
    void resetOutputs();
    // Output k+1 active or idle; with a spare output set for k, output 4 follows it. Only the
    // word changes: nothing reaches the board before publishOutputs.
    void setOutput(int k, bool active);
    // Hands the output word to the IO thread; sigIOChange when it differs from the last one.
    void publishOutputs();
    // Rising edge of input k+1 (k = 0..7) since it was last tested, after the spare-input
    // substitution; on the standard machine the safety door opening also resets the alarm
    // output and sets doorMark.
    bool inputEdge(int k);
    // kind != 0: bit k of the output word; kind 0: bit k of the last input snapshot.
    bool level(int kind, int k) const;
    // Heartbeat for the IO thread; called on every pass of the cycle.
    void feed();
    // One host frame to the board. IO thread only.
    bool sendFrame(int command, std::uint32_t value);

    SerialLink& link() { return m_link; }
    void attachThread(IOThread* thread) { m_thread = thread; }
    IOThread* thread() const { return m_thread; }

    std::uint32_t outputs = 0xFFFFFFFFu;
    std::uint32_t inputs = 0;
    std::array<std::uint8_t, 8> previousLevel{};
    // Set when the safety door went from on to off (standard machine); the cycle start clears it.
    bool doorMark = false;

signals:
    void sigIOChange();

private:
    void setBit(int k, bool value);

    SerialLink m_link;
    IOThread* m_thread = nullptr;
};

// The process-wide port the main window creates at start-up, or nullptr before it exists.
ControlPort* controlPort();
void setControlPort(ControlPort* port);

}  // namespace mm
