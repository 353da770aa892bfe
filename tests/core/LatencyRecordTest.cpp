// The stop-latency record on a clock the test sets: which hand-over and which echo a detection's
// sample takes, the summary over the rolling window, the log line and the summary file.

#include "core/LatencyRecord.h"
#include "support/TestWorkdir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace mm;

namespace {

constexpr std::int64_t kMs = 1000000;  // nanoseconds

QMutex g_logMutex;
QStringList g_log;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& text) {
    QMutexLocker lock(&g_logMutex);
    g_log << text;
}

class LatencyTest : public mmtest::WorkdirTest {
protected:
    LatencyRecord make(int window = LatencyRecord::kDefaultWindow) {
        return LatencyRecord(nullptr, [this] { return now; }, window);
    }
    // One detection: delay expiry now, hand-over after handedMs, echo after echoMs.
    void cycle(LatencyRecord& r, int slot, quint32 word, std::int64_t handedMs, std::int64_t echoMs) {
        const std::int64_t start = now;
        r.begin(slot);
        now = start + handedMs * kMs;
        r.outputsHanded(word);
        now = start + echoMs * kMs;
        r.echoSeen(word);
        now += 50 * kMs;
    }
    std::int64_t now = 7 * kMs;
};

TEST_F(LatencyTest, OneSampleTakesBothFigures) {
    LatencyRecord r = make();
    QSignalSpy spy(&r, &LatencyRecord::sampleRecorded);
    cycle(r, 1, 0xFFFFFC05u, 2, 9);
    EXPECT_EQ(spy.count(), 1);
    const LatencySummary s = r.summary();
    EXPECT_EQ(s.handed.count, 1);
    EXPECT_EQ(s.handed.medianUs, 2000);
    EXPECT_EQ(s.handed.maxUs, 2000);
    EXPECT_EQ(s.echo.count, 1);
    EXPECT_EQ(s.echo.p99Us, 9000);
    EXPECT_EQ(s.echoMissing, 0);
}

TEST_F(LatencyTest, MedianP99AndMaximumOverTheWindow) {
    LatencyRecord r = make();
    // Hand-overs 1..200 ms in shuffled order, echoes 5 ms after each.
    for (int i = 0; i < 200; ++i) {
        const int ms = (i * 37) % 200 + 1;
        cycle(r, i % 2, 0xFFFFFC00u | quint32(i % 2), ms, ms + 5);
    }
    const LatencySummary s = r.summary();
    EXPECT_EQ(s.handed.count, 200);
    EXPECT_EQ(s.handed.medianUs, 100000);
    EXPECT_EQ(s.handed.p99Us, 198000);
    EXPECT_EQ(s.handed.maxUs, 200000);
    EXPECT_EQ(s.echo.medianUs, 105000);
    EXPECT_EQ(s.echo.p99Us, 203000);
    EXPECT_EQ(s.echo.maxUs, 205000);
}

TEST_F(LatencyTest, WindowKeepsTheLastSamplesOnly) {
    LatencyRecord r = make(10);
    for (int i = 1; i <= 25; ++i) cycle(r, 0, 1u, i == 3 ? 500 : 1, i == 3 ? 501 : 2);
    const LatencySummary s = r.summary();
    EXPECT_EQ(s.handed.count, 10);
    EXPECT_EQ(s.handed.maxUs, 1000) << "the slow third sample has left the window";
}

TEST_F(LatencyTest, StopP99FollowsEverySampleOfTheWindow) {
    // The kept percentile against one computed afresh over the last 40 stop latencies, through
    // repeated values, samples leaving the window and samples whose echo never came.
    LatencyRecord r = make(40);
    EXPECT_EQ(r.stopP99Us(), 0);
    EXPECT_EQ(r.sampleCount(), 0);
    std::vector<std::int64_t> stops;
    for (int i = 0; i < 150; ++i) {
        const std::int64_t handedMs = (i * 53) % 17 + 1;
        if (i % 9 == 4) {
            // The board never answers: the hand-over is the sample's stop latency.
            r.begin(0);
            now += handedMs * kMs;
            r.outputsHanded(0x10u);
            now += 20 * kMs;
            r.begin(0);
            r.outputsHanded(0x11u, false);  // this one is on the board at once
            stops.push_back(handedMs * 1000);
            stops.push_back(0);
        } else {
            const std::int64_t echoMs = handedMs + (i * 31) % 400;
            cycle(r, i % 2, quint32(i), handedMs, echoMs);
            stops.push_back(echoMs * 1000);
        }
        const std::vector<std::int64_t> window(stops.end() - std::min<std::ptrdiff_t>(40, std::ptrdiff_t(stops.size())),
                                               stops.end());
        ASSERT_EQ(r.sampleCount(), int(window.size())) << i;
        ASSERT_EQ(r.stopP99Us(), LatencyRecord::percentile(window, 99)) << i;
    }
    EXPECT_GT(r.stopP99Us(), LatencyRecord::kStopLimitUs) << "the case reaches past the stop limit";
}

TEST_F(LatencyTest, NearestRankPercentiles) {
    const struct {
        std::vector<std::int64_t> values;
        double p;
        std::int64_t expected;
    } cases[] = {
        {{}, 50, 0},          {{4}, 99, 4},          {{3, 1, 2}, 50, 2},   {{1, 2, 3, 4}, 50, 2},
        {{4, 3, 2, 1}, 75, 3}, {{1, 2, 3, 4}, 100, 4}, {{1, 2, 3, 4}, 1, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(LatencyRecord::percentile(c.values, c.p), c.expected) << c.p;
}

TEST_F(LatencyTest, WordAlreadyOnTheBoardNeedsNoEcho) {
    LatencyRecord r = make();
    r.begin(0);
    now += 3 * kMs;
    r.outputsHanded(5u, false);
    r.echoSeen(5u);  // a late echo of an earlier publish finds nothing open
    const LatencySummary s = r.summary();
    EXPECT_EQ(s.handed.count, 1);
    EXPECT_EQ(s.echo.count, 1);
    EXPECT_EQ(s.echo.maxUs, 3000);
}

TEST_F(LatencyTest, LastHandOverBeforeTheEchoCounts) {
    LatencyRecord r = make();
    r.begin(0);
    now += 1 * kMs;
    r.outputsHanded(1u);  // one camera's NG withdraws a permission
    now += 1 * kMs;
    r.outputsHanded(3u);  // the verdict of all cameras
    now += 4 * kMs;
    r.echoSeen(1u);       // the board passed through the first word: not this verdict yet
    EXPECT_EQ(r.summary().handed.count, 0);
    now += 1 * kMs;
    r.echoSeen(3u);
    const LatencySummary s = r.summary();
    EXPECT_EQ(s.handed.maxUs, 2000);
    EXPECT_EQ(s.echo.maxUs, 7000);
}

TEST_F(LatencyTest, NextDetectionOfTheSlotClosesAnUnansweredSample) {
    LatencyRecord r = make();
    r.begin(1);
    r.begin(1);  // never handed over: dropped
    now += 2 * kMs;
    r.outputsHanded(9u);
    now += 100 * kMs;
    r.begin(1);  // the board never answered
    const LatencySummary s = r.summary();
    EXPECT_EQ(s.handed.count, 1);
    EXPECT_EQ(s.echo.count, 0);
    EXPECT_EQ(s.echoMissing, 1);
}

TEST_F(LatencyTest, EchoOfALaterWordCompletesEarlierDetections) {
    LatencyRecord r = make();
    r.begin(0);  // product
    now += 1 * kMs;
    r.outputsHanded(0x1u);
    now += 1 * kMs;
    r.begin(1);  // mold, before the board echoed the product's word
    now += 1 * kMs;
    r.outputsHanded(0x3u);  // the product's sample keeps its own hand-over
    now += 5 * kMs;
    r.echoSeen(0x3u);
    const LatencySummary s = r.summary();
    EXPECT_EQ(s.handed.count, 2);
    EXPECT_EQ(s.handed.maxUs, 1000);
    EXPECT_EQ(s.echo.count, 2);
    EXPECT_EQ(s.echo.maxUs, 8000);
    EXPECT_EQ(s.echo.medianUs, 6000);
}

TEST_F(LatencyTest, EverySampleIsOneLogLine) {
    {
        QMutexLocker lock(&g_logMutex);
        g_log.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    LatencyRecord r = make();
    cycle(r, 0, 4u, 1, 6);
    r.begin(1);
    now += 2 * kMs;
    r.outputsHanded(8u);
    r.begin(1);
    qInstallMessageHandler(previous);
    QMutexLocker lock(&g_logMutex);
    ASSERT_EQ(g_log.size(), 2) << g_log.join('\n').toStdString();
    EXPECT_EQ(g_log[0], "stop latency: detection 1, outputs handed 1.000 ms, board echo 6.000 ms");
    EXPECT_EQ(g_log[1], "stop latency: detection 2, outputs handed 2.000 ms, board echo none");
}

TEST_F(LatencyTest, SummaryFileForTheCommandLine) {
    LatencyRecord r = make(50);
    cycle(r, 0, 1u, 2, 4);
    cycle(r, 1, 2u, 6, 8);
    ASSERT_TRUE(r.writeSummary("latency.json"));
    const QJsonObject o = QJsonDocument::fromJson(mmtest::readFile("latency.json")).object();
    EXPECT_EQ(o["window"].toInt(), 50);
    EXPECT_EQ(o["handed"].toObject()["count"].toInt(), 2);
    EXPECT_EQ(o["handed"].toObject()["medianUs"].toInt(), 2000);
    EXPECT_EQ(o["handed"].toObject()["maxUs"].toInt(), 6000);
    EXPECT_EQ(o["echo"].toObject()["p99Us"].toInt(), 8000);
    EXPECT_EQ(o["echoMissing"].toInt(), 0);
    EXPECT_FALSE(r.writeSummary("no-such-folder/latency.json"));
}

}  // namespace
