#pragma once
// The stop latency of every detection: the time from the expiry of its delay to (a) the output
// word carrying its verdict being handed to the IO thread and (b) the IO board echoing that word
// in a status frame. Each finished sample is one line of the technical log; the last samples are
// kept in a rolling window and summed up (count, median, 99th percentile, maximum) for a screen
// and, on request, in a small JSON file. The 99th percentile of the stop latency is kept up to
// date sample by sample, so the main screen can read it at every refresh for nothing.
//
// Use on the GUI thread:
//   begin(slot)                   when the delay of the detection slot has run out;
//   outputsHanded(word, pending)  after publishing the verdict's output word (pending: the board
//                                 has not echoed it yet, ControlPort::echoPending());
//   echoSeen(word)                connected to ControlPort::outputsEchoed.

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class QJsonObject;

namespace mm {

// One figure over the window, in microseconds; all 0 when count is 0.
struct LatencyFigures {
    int count = 0;
    std::int64_t medianUs = 0;
    std::int64_t p99Us = 0;
    std::int64_t maxUs = 0;
};

struct LatencySummary {
    LatencyFigures handed;  // delay expiry to the output word handed to the IO thread
    LatencyFigures echo;    // delay expiry to the board's echo of that word
    int echoMissing = 0;    // samples of the window whose echo never came
};

class LatencyRecord : public QObject {
    Q_OBJECT
public:
    // Monotonic nanoseconds (steady clock by default; tests pass their own).
    using Clock = std::function<std::int64_t()>;
    static constexpr int kDefaultWindow = 1000;
    // The machine stops in time when its outputs change within this long after the delay ran out.
    static constexpr std::int64_t kStopLimitUs = 300000;

    explicit LatencyRecord(QObject* parent = nullptr, Clock clock = Clock(), int window = kDefaultWindow);

    // The delay of detection slot `detection` ran out. A sample of the same slot still open is
    // closed first: without an echo when it was handed over, dropped when it never was. Samples
    // of other slots already handed over keep their word from now on.
    void begin(int detection);
    // The output word of the begun samples was handed to the IO thread. Called again before the
    // next begin, the later word and time count (the last hand-over carries the whole verdict).
    // With echoPending false the board already applies the word: the echo figure is the
    // hand-over's.
    void outputsHanded(quint32 word, bool echoPending = true);

    LatencySummary summary() const;
    QJsonObject summaryJson() const;
    // The summary as JSON, replaced whole; false (with a log line) when it cannot be written.
    bool writeSummary(const QString& path) const;
    int window() const { return m_window; }
    // Samples in the window (at most window()).
    int sampleCount() const { return int(m_samples.size()); }
    // Nearest-rank 99th percentile over the window of the stop latency: delay expiry to the
    // board's echo, or to the hand-over for a sample whose echo never came (the board's silence
    // is reported on its own). 0 for none.
    std::int64_t stopP99Us() const;

    // Nearest-rank percentile (0 < p <= 100) of unsorted values; 0 for none.
    static std::int64_t percentile(std::vector<std::int64_t> values, double p);

public slots:
    // The board showed the outputs of `word` (ControlPort::outputsEchoed). Completes the samples
    // handed with that word and any handed before them, whose words the board has since passed.
    void echoSeen(quint32 word);

signals:
    // A sample was added to the window.
    void sampleRecorded();

private:
    struct Open {
        int detection = 0;
        std::int64_t startNs = 0;
        std::int64_t handedNs = -1;  // -1 until handed over
        quint32 word = 0;
        bool sealed = false;         // a later detection began: the word stays
    };
    struct Sample {
        std::int64_t handedUs = 0;
        std::int64_t echoUs = -1;  // -1: the echo never came
    };
    // Records the sample (echoNs -1: no echo) and logs it.
    void finish(const Open& s, std::int64_t echoNs);

    Clock m_clock;
    int m_window;
    std::vector<Open> m_open;  // in order of begin
    std::deque<Sample> m_samples;
    std::vector<std::int64_t> m_sortedStop;  // the window's stop latencies, ascending
};

}  // namespace mm
