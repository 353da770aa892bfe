#include "io/IOThread.h"

#include "io/ControlPort.h"
#include "io/IoWords.h"
#include "service/ProcessLocks.h"

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>

namespace mm {

namespace {

constexpr int kPollPeriodMs = 5;
constexpr int kClosedPeriodMs = 30;
constexpr int kHeartbeatSeconds = 10;
// A board that floods the line must not keep the loop from polling: at most this many full
// staging buffers are taken per pass, the rest waits in the port for the next pass.
constexpr int kMaxPiecesPerPass = 8;

}  // namespace

IOThread::IOThread(ControlPort* port, QObject* parent) : QThread(parent), m_port(port) {
    setObjectName(QStringLiteral("IOThread"));
    if (m_port) m_port->attachThread(this);
}

IOThread::~IOThread() {
    if (m_port && m_port->thread() == this) m_port->attachThread(nullptr);
}

std::int32_t IOThread::nowSeconds() {
    return std::int32_t(QDateTime::currentSecsSinceEpoch() % 1000000000);
}

std::uint32_t IOThread::boardValue(int index) const {
    return index >= 0 && index < int(m_values.size()) ? m_values[size_t(index)] : 0;
}

bool IOThread::processBytes(const std::uint8_t* data, int count, std::uint32_t d) {
    bool resend = false;
    m_parser.push(data, count, [&](const BoardFrame& f) {
        if (f.type == FrameParser::Status) {
            const std::uint32_t in = std::uint32_t(f.inputWord());
            // The queued signal reaches the cycle after the store below, so it reads the new word.
            if (in != ioWords().boardInputs) emit sigIOChange();
            {
                QMutexLocker lock(&ioLock());
                ioWords().boardInputs = in;
            }
            if (std::uint32_t(f.echoWord()) != d) resend = true;
        } else if (f.type == FrameParser::ValueFirst || f.type == FrameParser::ValueSecond) {
            if (m_valueIndex < int(m_values.size())) m_values[size_t(m_valueIndex++)] = f.value();
        }
    });
    return resend;
}

int IOThread::nextPollCommand() {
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

void IOThread::run() {
    if (!m_port) {
        qCritical() << "IO thread started without a port: the IO board is not polled";
        return;
    }
    lastFeed.store(nowSeconds());
    SerialLink& link = m_port->link();
    while (!m_stop.load()) {
        if (nowSeconds() - lastFeed.load(std::memory_order_relaxed) > kHeartbeatSeconds) {
            qWarning("controlport_thread - main_thread > 10s will timeout exit");
            pause(1000);
            continue;
        }
        if (!link.isOpen()) {
            // A frame cut off by a loss must not join the first bytes of the reopened device.
            m_parser.clear();
            if (!link.open()) {
                pause(kClosedPeriodMs);
                continue;
            }
        }
        std::uint32_t d;
        {
            QMutexLocker lock(&ioLock());
            d = ioWords().desiredOutputs;
        }
        bool resend = false;
        bool failed = false;
        for (int piece = 0; piece < kMaxPiecesPerPass; ++piece) {
            const int n = link.read(m_staging.data(), int(m_staging.size()));
            if (n < 0) failed = true;
            if (n <= 0) break;
            resend = processBytes(m_staging.data(), n, d) || resend;
            if (n < int(m_staging.size())) break;
        }
        if (failed) continue;
        if (resend && !m_port->sendFrame(FrameParser::SetOutputs, d)) continue;
        if (!m_port->sendFrame(nextPollCommand(), 0)) continue;
        msleep(kPollPeriodMs);
    }
}

}  // namespace mm
