// The bounded hand-over of result records from the cycle to the statistics store.

#include "records/ResultRecordQueue.h"

#include <QtGlobal>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Atomic because the concurrent test may log overflow from its writer threads.
std::atomic<int> g_overflowLines{0};
// Counts only overflow messages; every other message is swallowed and is not passed on to the
// previous handler.
void countOverflowLines(QtMsgType, const QMessageLogContext&, const QString& msg) {
    if (msg.contains(QLatin1String("queue full"))) ++g_overflowLines;
}

mm::InspectionRecord record(int n) {
    mm::InspectionRecord r;
    r.camera = n % 8;
    r.detection = n;
    r.roiResult = {1};
    return r;
}

TEST(ResultRecordQueue, KeepsOrderAndDropsWhatPassesTheBoundWithOneLinePerBurst) {
    // With a bound of 5, the first 5 of 12 pushes are accepted and 7 are dropped, yet the whole
    // run counts as one burst with one log line.
    mm::ResultRecordQueue queue(5);
    g_overflowLines = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countOverflowLines);
    int accepted = 0;
    for (int n = 0; n < 12; ++n) accepted += queue.push(record(n)) ? 1 : 0;
    EXPECT_EQ(accepted, 5);
    EXPECT_EQ(queue.size(), 5);
    EXPECT_EQ(queue.dropped(), 7);
    EXPECT_EQ(g_overflowLines.load(), 1);

    const QVector<mm::InspectionRecord> taken = queue.takeAll();
    ASSERT_EQ(taken.size(), 5);
    // The queue drops new arrivals, not old ones, so details 0 to 4 survive.
    for (int n = 0; n < 5; ++n) EXPECT_EQ(taken[n].detection, n);  // the oldest are kept
    EXPECT_EQ(queue.size(), 0);

    // Room again; the next overflow is a new burst with its own line.
    for (int n = 0; n < 8; ++n) queue.push(record(n));
    qInstallMessageHandler(previous);
    // Eight pushes into the emptied queue: 5 fit and 3 are dropped, giving 7 + 3 = 10; takeAll
    // ended the first burst, so this overflow logs a second line.
    EXPECT_EQ(queue.dropped(), 10);
    EXPECT_EQ(g_overflowLines.load(), 2);
}

TEST(ResultRecordQueue, EveryRecordIsEitherTakenOrCountedUnderConcurrentUse) {
    mm::ResultRecordQueue queue(64);
    const QtMessageHandler previous = qInstallMessageHandler(countOverflowLines);
    constexpr int kPerWriter = 5000;
    std::atomic<int> writersDone{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&queue, &writersDone] {
            for (int n = 0; n < kPerWriter; ++n) queue.push(record(n));
            ++writersDone;
        });
    qint64 taken = 0;
    while (writersDone.load() < 2) taken += queue.takeAll().size();
    for (std::thread& t : writers) t.join();
    taken += queue.takeAll().size();
    qInstallMessageHandler(previous);
    // Every one of the 10000 pushes must be either taken or counted as dropped, so none is lost
    // without a count.
    EXPECT_EQ(taken + queue.dropped(), 2 * kPerWriter);
}

}  // namespace
