/*
 * Measures, for each detection, the time from begin() to the hand-over of its output word and,
 * when the board echoes that word, to the echo. Calls come as begin, then outputsHanded, then
 * echoSeen. Open samples wait in m_open until finish moves each into a window of at most m_window
 * samples. finish also keeps their stop times (the echo, else the hand-over) sorted in
 * m_sortedStop for stopP99Us. summary gives median, 99th percentile and maximum for hand-over and
 * echo times, and writeSummary stores them as JSON.
 */
#include "core/LatencyRecord.h"

#include "service/FileCommit.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace mm {

namespace {

// A monotonic clock, so changes to the wall clock do not disturb the differences.
std::int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// 1234567 ns gives "1.235".
QString milliseconds(std::int64_t ns) { return QString::number(double(ns) / 1e6, 'f', 3); }

QJsonObject figuresJson(const LatencyFigures& f) {
    QJsonObject o;
    o[QStringLiteral("count")] = f.count;
    o[QStringLiteral("medianUs")] = double(f.medianUs);
    o[QStringLiteral("p99Us")] = double(f.p99Us);
    o[QStringLiteral("maxUs")] = double(f.maxUs);
    return o;
}

std::int64_t stopUs(std::int64_t handedUs, std::int64_t echoUs) { return echoUs >= 0 ? echoUs : handedUs; }

LatencyFigures figuresOf(const std::vector<std::int64_t>& values) {
    LatencyFigures f;
    f.count = int(values.size());
    if (values.empty()) return f;
    f.medianUs = LatencyRecord::percentile(values, 50);
    f.p99Us = LatencyRecord::percentile(values, 99);
    f.maxUs = *std::max_element(values.begin(), values.end());
    return f;
}

}  // namespace

LatencyRecord::LatencyRecord(QObject* parent, Clock clock, int window)
    : QObject(parent), m_clock(clock ? std::move(clock) : Clock(steadyNs)), m_window(std::max(1, window)) {
    setObjectName(QStringLiteral("LatencyRecord"));
}

void LatencyRecord::begin(int detection) {
    const std::int64_t now = m_clock();
    for (auto it = m_open.begin(); it != m_open.end();) {
        // Another detection's sample that already has outputs handed is sealed: later hand-overs
        // no longer restamp it, and only an echo can finish it.
        if (it->detection != detection) {
            if (it->handedNs >= 0) it->sealed = true;
            ++it;
            continue;
        }
        // A repeated begin for the same detection finishes its handed sample without an echo and
        // drops one not yet handed.
        if (it->handedNs >= 0) finish(*it, -1);
        it = m_open.erase(it);
    }
    Open s;
    s.detection = detection;
    s.startNs = now;
    m_open.push_back(s);
}

void LatencyRecord::outputsHanded(quint32 word, bool echoPending) {
    const std::int64_t now = m_clock();
    for (Open& s : m_open) {
        if (s.sealed) continue;
        // Every unsealed sample is restamped, so a second hand-over before the echo replaces its
        // time and word with the later ones.
        s.handedNs = now;
        s.word = word;
    }
    if (echoPending) return;
    // Already on the board: these samples are complete with the hand-over.
    for (auto it = m_open.begin(); it != m_open.end();) {
        if (!it->sealed) {
            // With no echo pending, now is passed as the echo time, so echoUs equals handedUs.
            finish(*it, now);
            it = m_open.erase(it);
        } else {
            ++it;
        }
    }
}

void LatencyRecord::echoSeen(quint32 word) {
    const std::int64_t now = m_clock();
    std::int64_t lastHanded = -1;
    for (const Open& s : m_open) {
        // Only the latest hand-over of the echoed word counts; an echo of a word that was never
        // handed is ignored.
        if (s.handedNs >= 0 && s.word == word) lastHanded = std::max(lastHanded, s.handedNs);
    }
    if (lastHanded < 0) return;
    for (auto it = m_open.begin(); it != m_open.end();) {
        // Every sample handed at or before that time finishes, whatever its word: if A handed word
        // 5 at 10 and B handed word 6 at 20, echo 6 finishes both and echo 5 only A.
        if (it->handedNs >= 0 && it->handedNs <= lastHanded) {
            finish(*it, now);
            it = m_open.erase(it);
        } else {
            ++it;
        }
    }
}

void LatencyRecord::finish(const Open& s, std::int64_t echoNs) {
    Sample sample;
    // Times are truncated to whole microseconds.
    sample.handedUs = (s.handedNs - s.startNs) / 1000;
    sample.echoUs = echoNs >= 0 ? (echoNs - s.startNs) / 1000 : -1;
    m_samples.push_back(sample);
    // A sorted window (binary search and a move of at most a few kilobytes) instead of a
    // selection over the whole window at every read.
    const std::int64_t stop = stopUs(sample.handedUs, sample.echoUs);
    // upper_bound keeps equal values in insertion order; the eviction below removes one copy of
    // the evicted value, and any equal copy will do.
    m_sortedStop.insert(std::upper_bound(m_sortedStop.begin(), m_sortedStop.end(), stop), stop);
    while (int(m_samples.size()) > m_window) {
        const Sample& old = m_samples.front();
        const auto it = std::lower_bound(m_sortedStop.begin(), m_sortedStop.end(), stopUs(old.handedUs, old.echoUs));
        if (it != m_sortedStop.end()) m_sortedStop.erase(it);
        m_samples.pop_front();
    }
    qInfo().noquote() << QStringLiteral("stop latency: detection %1, outputs handed %2 ms, board echo %3")
                             .arg(s.detection + 1)
                             .arg(milliseconds(s.handedNs - s.startNs),
                                  echoNs >= 0 ? milliseconds(echoNs - s.startNs) + QStringLiteral(" ms")
                                              : QStringLiteral("none"));
    emit sampleRecorded();
}

std::int64_t LatencyRecord::percentile(std::vector<std::int64_t> values, double p) {
    if (values.empty() || !(p > 0)) return 0;
    // Nearest rank: 10 values at p=99 give rank ceil(9.9)=10, the maximum; 4 values at p=50 give
    // rank 2, the second smallest. p above 100 is clamped, and p at or below 0 gives 0.
    const double rank = std::ceil(std::min(p, 100.0) / 100.0 * double(values.size()));
    const size_t index = size_t(std::max(1.0, rank)) - 1;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(index), values.end());
    return values[index];
}

std::int64_t LatencyRecord::stopP99Us() const {
    if (m_sortedStop.empty()) return 0;
    // The nearest rank of percentile().
    const double rank = std::ceil(0.99 * double(m_sortedStop.size()));
    return m_sortedStop[size_t(std::max(1.0, rank)) - 1];
}

LatencySummary LatencyRecord::summary() const {
    std::vector<std::int64_t> handed;
    std::vector<std::int64_t> echo;
    handed.reserve(m_samples.size());
    echo.reserve(m_samples.size());
    LatencySummary out;
    for (const Sample& s : m_samples) {
        handed.push_back(s.handedUs);
        if (s.echoUs >= 0) {
            echo.push_back(s.echoUs);
        } else {
            // Only samples finished by a repeated begin lack an echo; they are counted here and
            // left out of the echo figures.
            ++out.echoMissing;
        }
    }
    out.handed = figuresOf(handed);
    out.echo = figuresOf(echo);
    return out;
}

QJsonObject LatencyRecord::summaryJson() const {
    const LatencySummary s = summary();
    QJsonObject o;
    o[QStringLiteral("window")] = m_window;
    o[QStringLiteral("handed")] = figuresJson(s.handed);
    o[QStringLiteral("echo")] = figuresJson(s.echo);
    o[QStringLiteral("echoMissing")] = s.echoMissing;
    return o;
}

bool LatencyRecord::writeSummary(const QString& path) const {
    return FileCommit::replace(path, QJsonDocument(summaryJson()).toJson(QJsonDocument::Indented),
                               QStringLiteral("stop latency summary"));
}

}  // namespace mm
