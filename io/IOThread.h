#pragma once
// The IO board's poller. Every 5 ms it reads what the board sent, hands a changed input word on,
// re-sends the output word after each status frame and polls again. A command 3 replaces the
// 200th and a command 4 the 210th of every 210 polls. When the GUI thread has not fed the
// heartbeat for more than 10 s, polling stops until it does again; before it stops, the fail-safe
// output word (the interlocks prohibited) goes to the board once, because the board keeps the last
// word it was given and the monitor can no longer judge.
//
// The thread owns the serial line; it reaches the rest of the monitor only through the two
// functions its owner sets before starting it (the output word to send, the input word received).

#include "io/FrameParser.h"
#include "io/SerialLink.h"

#include <QThread>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace mm {

class IOThread : public QThread {
    Q_OBJECT
public:
    explicit IOThread(const QString& device, QObject* parent = nullptr);
    ~IOThread() override;

    // Seconds since the epoch modulo 10^9, the heartbeat's clock.
    static std::int32_t nowSeconds();

    // The output word to send; called on this thread.
    std::function<std::uint32_t()> desiredOutputs;
    // A status frame brought this input word; called on this thread for every status frame.
    std::function<void(std::uint32_t)> inputsReceived;
    // A status frame echoed the outputs of the word d this pass sends (its 10 output bits; the
    // bits above are never on the wire); called on this thread for every such frame.
    std::function<void(std::uint32_t d)> outputsMatched;
    // The word to leave on the board when the GUI thread falls silent; none: nothing is sent.
    std::function<std::optional<std::uint32_t>()> failSafeOutputs;

    // Written by the GUI thread (the link's feed), read here without a lock.
    std::atomic<std::int32_t> lastFeed{0};

    // Ends the loop; the monitor itself never stops the thread, the tests and the exit path do.
    void requestStop() { m_stop.store(true); }

    // One read's worth of bytes through the parser against the desired output word d; true when
    // a status frame asks for the outputs to be sent again.
    bool processBytes(const std::uint8_t* data, int count, std::uint32_t d);
    // Advances the poll counter and gives the command of this poll (2, or 3 / 4 on schedule).
    int nextPollCommand();

    int pollCounter() const { return m_pollCounter; }
    // The board values of the type-3 (entries 0..7) and type-4 (8..15) frames.
    std::uint32_t boardValue(int index) const;
    const FrameParser& parser() const { return m_parser; }
    // The serial line; used by this thread only while it runs.
    SerialLink& link() { return m_link; }

protected:
    void run() override;

private:
    void pause(int ms);
    bool sendFrame(int command, std::uint32_t value);
    // The heartbeat ran out: the fail-safe word once, then silence until the next feed.
    void fallSilent();

    SerialLink m_link;
    std::atomic<bool> m_stop{false};
    FrameParser m_parser;
    std::array<std::uint8_t, FrameParser::kBufferSize> m_staging{};
    int m_pollCounter = 0;
    std::array<std::uint32_t, 16> m_values{};
    int m_valueIndex = 0;
    bool m_silent = false;
};

}  // namespace mm
