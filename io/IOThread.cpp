/*
 * Runs the board poller on its own thread. Each pass of run() first checks the heartbeat that the
 * GUI thread feeds, then reopens the serial link if needed and drains up to eight staging buffers
 * through the frame parser. It re-sends the output word when a status echo disagrees, then sends
 * the next poll command and sleeps. processBytes turns parsed frames into the owner's callbacks
 * and fills the board values, nextPollCommand schedules the two value requests, and fallSilent
 * leaves the fail-safe word once when the heartbeat runs out. run() returns at once when
 * desiredOutputs is unset, so the callbacks must be in place before start().
 */
#include "io/IOThread.h"

#include <QDateTime>
#include <QDebug>

namespace mm {

namespace {

constexpr int kPollPeriodMs = 5;
constexpr int kClosedPeriodMs = 30;
constexpr int kHeartbeatSeconds = 10;
// A board that floods the line must not keep the loop from polling: at most this many full
// staging buffers are taken per pass, the rest waits in the port for the next pass.
constexpr int kMaxPiecesPerPass = 8;

}  // namespace

IOThread::IOThread(const QString& device, QObject* parent) : QThread(parent), m_link(device) {
    setObjectName(QStringLiteral("IOThread"));
}

// The stop flag must be set before wait(), because a running loop only leaves when it sees m_stop;
// waiting first would block forever.
IOThread::~IOThread() {
    requestStop();
    wait();
}

std::int32_t IOThread::nowSeconds() {
    // The modulo keeps the seconds below 10^9, so they fit the int32 that the atomic lastFeed
    // holds.
    return std::int32_t(QDateTime::currentSecsSinceEpoch() % 1000000000);
}

std::uint32_t IOThread::boardValue(int index) const {
    // Indexes outside 0..15 read as 0, so callers may ask for any entry.
    return index >= 0 && index < int(m_values.size()) ? m_values[size_t(index)] : 0;
}

bool IOThread::processBytes(const std::uint8_t* data, int count, std::uint32_t d) {
    bool resend = false;
    m_parser.push(data, count, [&](const BoardFrame& f) {
        if (f.type == FrameParser::Status) {
            if (inputsReceived) inputsReceived(std::uint32_t(f.inputWord()));
            const std::uint32_t echo = std::uint32_t(f.echoWord());
            // Any difference between the echo and the full word d asks for d to be sent again this
            // pass, while the matched callback compares only the bits under BoardFrame::kWordMask.
            if (echo != d) resend = true;
            if (echo == (d & BoardFrame::kWordMask) && outputsMatched) outputsMatched(d);
        } else if (f.type == FrameParser::ValueFirst || f.type == FrameParser::ValueSecond) {
            // Value frames fill m_values from m_valueIndex, which nextPollCommand set to 0 or 8;
            // frames past entry 15 are dropped.
            if (m_valueIndex < int(m_values.size())) m_values[size_t(m_valueIndex++)] = f.value();
        }
    });
    return resend;
}

int IOThread::nextPollCommand() {
    // The counter runs 1..210. Poll 200 asks for the first value block and restarts filling at
    // entry 0. Poll 210 asks for the second block, fills from entry 8 and wraps the counter to 0.
    // Every other poll is a plain Poll.
    ++m_pollCounter;
    if (m_pollCounter == 200) {
        m_valueIndex = 0;
        return FrameParser::ValuesFirst;
    }
    if (m_pollCounter == 210) {
        m_valueIndex = 8;
        m_pollCounter = 0;
        return FrameParser::ValuesSecond;
    }
    return FrameParser::Poll;
}

void IOThread::pause(int ms) {
    // Sleeps in short steps so that a stop request is seen soon.
    for (int left = ms; left > 0 && !m_stop.load(); left -= 50) msleep(unsigned(qMin(left, 50)));
}

bool IOThread::sendFrame(int command, std::uint32_t value) {
    const auto frame = FrameParser::hostFrame(command, value);
    return m_link.write(frame.data(), int(frame.size()));
}

void IOThread::fallSilent() {
    // m_silent is set even when no word is sent, so run() calls this once per silence rather than
    // once a second.
    m_silent = true;
    const std::optional<std::uint32_t> word = failSafeOutputs ? failSafeOutputs() : std::nullopt;
    if (!word) return;
    if (m_link.isOpen() && sendFrame(FrameParser::SetOutputs, *word))
        qWarning("the GUI thread is silent: the interlocks are prohibited on the board (outputs 0x%03x) "
                 "and polling stops",
                 unsigned(*word & 0x3FF));
    else
        qWarning("the GUI thread is silent and the IO board cannot be reached: its outputs stay as they were");
}

void IOThread::run() {
    if (!desiredOutputs) {
        qCritical() << "IO thread started without an output word: the IO board is not polled";
        return;
    }
    // Starting the heartbeat at now gives the GUI thread a full period before the first silence.
    lastFeed.store(nowSeconds());
    SerialLink& link = m_link;
    while (!m_stop.load()) {
        // Example: lastFeed 100 and now 111 give a gap of 11 > 10, so the pass only waits a second
        // and checks again; polling resumes once a feed brings the gap to 10 or less.
        if (nowSeconds() - lastFeed.load(std::memory_order_relaxed) > kHeartbeatSeconds) {
            if (!m_silent) fallSilent();
            qWarning("controlport_thread - main_thread > 10s will timeout exit");
            pause(1000);
            continue;
        }
        m_silent = false;
        if (!link.isOpen()) {
            // A frame cut off by a loss must not join the first bytes of the reopened device.
            m_parser.clear();
            if (!link.open()) {
                pause(kClosedPeriodMs);
                continue;
            }
        }
        // The output word is taken once per pass, so the echo check and any re-send use the same
        // d.
        const std::uint32_t d = desiredOutputs();
        bool resend = false;
        bool failed = false;
        // A full staging buffer means more may be waiting, so another piece is read; a short or
        // empty read ends the drain.
        for (int piece = 0; piece < kMaxPiecesPerPass; ++piece) {
            const int n = link.read(m_staging.data(), int(m_staging.size()));
            if (n < 0) failed = true;
            if (n <= 0) break;
            resend = processBytes(m_staging.data(), n, d) || resend;
            if (n < int(m_staging.size())) break;
        }
        // A failed read has closed the link, so the pass starts over and the next one reopens it
        // with a cleared parser.
        if (failed) continue;
        // A failed write has closed the link as well; skipping the sleep brings the reopen attempt
        // at once.
        if (resend && !sendFrame(FrameParser::SetOutputs, d)) continue;
        if (!sendFrame(nextPollCommand(), 0)) continue;
        msleep(kPollPeriodMs);
    }
}

}  // namespace mm
