// The result statistics store on real SQLite files: the production day and its rotation, the
// hourly counters, the report rows written by their own thread with the day load slowed, the
// store locked by another connection, the bound of the queue, and the export queries.

#include "records/ResultRecordQueue.h"
#include "records/ResultStatistics.h"
#include "records/TemperatureChartData.h"
#include "service/SystemActions.h"
#include "support/TestWorkdir.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QVariant>
#include <gtest/gtest.h>

using namespace mm;

namespace {

// Gives each query() call a new connection name, so it can never clash with a connection that has
// not been removed yet.
int g_connection = 0;

// Runs a query on a file through a connection of the test's own; the rows as text columns.
QVector<QStringList> query(const QString& file, const QString& sql) {
    QVector<QStringList> out;
    const QString name = QStringLiteral("store-test-%1").arg(++g_connection);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i) row << q.value(i).toString();
            out.push_back(row);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

// Builds a record whose inspection starts 300 ms plus one second per detection after the cycle;
// detection 1 starts at cycle + 1300 ms. Default detail gives region i the entry {0, 100+i, 0,
// 800}; result is 0 if any region result is 0, so {1,0} gives 0.
InspectionRecord record(const QDateTime& cycle, int camera, int detection, QVector<int> results,
                        QVector<QVector<int>> detail = {}) {
    InspectionRecord r;
    r.cycleStart = cycle;
    r.inspectionStart = cycle.addMSecs(300 + 1000 * detection);
    r.camera = camera;
    r.detection = detection;
    r.roiResult = results;
    if (detail.isEmpty())
        for (int i = 0; i < results.size(); ++i) detail.push_back({0, 100 + i, 0, 800});
    r.roiDetail = detail;
    r.result = results.contains(0) ? 0 : 1;
    return r;
}

// One shared clock drives both the statistics store and the chart data; SetUp empties the
// process-wide record queue of anything that earlier tests left behind.
class ResultStoreTest : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        ResultStatistics::sources().now = [this] { return now; };
        TemperatureChartData::hooks().now = [this] { return now; };
        resultRecordQueue().takeAll();
    }
    void TearDown() override {
        ResultStatistics::sources() = ResultStatistics::Sources{};
        TemperatureChartData::hooks() = TemperatureChartData::Hooks{};
    }
    int reportRows(const QString& file) { return query(file, "select count(*) from res_report").value(0).value(0).toInt(); }
    // 10:00 on 12-13 lies after that day's 08:00 start, so the fixture's default production day is
    // 12-13.
    QDateTime now{QDate(2026, 12, 13), QTime(10, 0)};
};

TEST_F(ResultStoreTest, AStartBeforeEightBelongsToTheDayBeforeAndRotatesItsFileAtOnce) {
    ASSERT_TRUE(ResultStatistics::createStoreFile(ResultStatistics::liveFile()));
    // Puts a row from 23:10 on 12-13 into the live file, which belongs to the day that began at
    // 08:00 on 12-13.
    query(ResultStatistics::liveFile(),
          "insert into res_report(roundstart, detectstart, idx_camera, idx_detect, roi_detail, roi_result, result, "
          "description) values('2026-12-13 23:10:00.000', '2026-12-13 23:10:00.300', 0, 0, '[]', '[]', 1, '')");
    // At 07:30 on 12-14 that day has not ended yet, but startup archives the file under 2026-12-13
    // and moves on to the day of 12-14.
    now = QDateTime(QDate(2026, 12, 14), QTime(7, 30));
    ResultStatistics stats(2, 2);
    ASSERT_TRUE(stats.startup());
    // The day was 12-13 from 08:00; the first day test moved its file into the archive.
    EXPECT_EQ(reportRows("ResStatistics/2026-12-13.db"), 1);
    EXPECT_EQ(reportRows(ResultStatistics::liveFile()), 0);
    // restime.txt stores the new day's start, 08:00 on 12-14, as seconds since the epoch.
    EXPECT_EQ(mmtest::readFile("restime.txt"), QByteArray::number(QDateTime(QDate(2026, 12, 14), QTime(8, 0)).toSecsSinceEpoch()));
    EXPECT_EQ(stats.productionDay(), QDate(2026, 12, 14));
}

TEST_F(ResultStoreTest, HourlyCountsAreSummedAndStoredAndRestartInTheFileOfANewDay) {
    ResultStatistics stats(2, 2);
    ASSERT_TRUE(stats.startup());
    EXPECT_EQ(query(ResultStatistics::liveFile(), "select count(*) from resstatistics").value(0).value(0), "81");
    stats.recordHourly(9, true, 0, 0);
    stats.recordHourly(9, false, 0, 1);
    stats.recordHourly(10, true, 1, 1);
    // waitForStore blocks until the counts have been written, so the file queries below see them.
    stats.waitForStore();
    // The counts at hour 9 are visible through several argument pairs, including (0, 8), and the
    // count at hour 10 through (8, 8) and (8, 1).
    EXPECT_EQ(stats.okHours(0, 8)[9], 1);
    EXPECT_EQ(stats.ngHours(0, 8)[9], 1);
    EXPECT_EQ(stats.okHours(8, 8)[10], 1);
    EXPECT_EQ(stats.okHours(8, 1)[10], 1);
    // Each value column holds 24 space-terminated counts, one per hour; this one has a 1 only at
    // hour 9.
    const QString ones9 = QStringLiteral("0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ");
    EXPECT_EQ(query(ResultStatistics::liveFile(), "select value1, value2 from resstatistics where name = 'C0_D8'").value(0),
              (QStringList{ones9, ones9}));

    // After midnight the first count rotates: the archive keeps the old counts, the new file
    // and the counters start from zero.
    now = QDateTime(QDate(2026, 12, 14), QTime(0, 0, 5));
    // The first count after midnight starts the rotation before it is stored.
    stats.recordHourly(0, false, 1, 0);
    stats.waitForStore();
    // The archive of 12-13 keeps the hour-9 count.
    EXPECT_EQ(query("ResStatistics/2026-12-13.db", "select value1 from resstatistics where name = 'C0_D0'").value(0).value(0), ones9);
    const auto live = query(ResultStatistics::liveFile(), "select name, value1, value2 from resstatistics where value1 <> '"
                                                          "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ' or value2 <> "
                                                          "'0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ' order by name");
    // Only the new hour-0 NG count is non-zero in the new file; it appears under four names, and
    // the name order puts C1_D0 first.
    ASSERT_EQ(live.size(), 4);  // C1_D0, C1_D8, C8_D0, C8_D8
    EXPECT_EQ(live[0][0], "C1_D0");
    EXPECT_TRUE(live[0][2].startsWith("1 0 "));
    // The in-memory counters restart too, so the old hour-9 OK count reads 0.
    EXPECT_EQ(stats.okHours(0, 0)[9], 0);
    EXPECT_EQ(stats.productionDay(), QDate(2026, 12, 14));
}

TEST_F(ResultStoreTest, RowsArrivingDuringASlowDayLoadAreWrittenAfterItInOrderAndAsCompactJson) {
    ResultStatistics stats(2, 2);
    ASSERT_TRUE(stats.startup());
    TemperatureChartData first;
    // The region detail and result are stored as compact JSON without spaces, and the description
    // is empty.
    first.insertReport(record(now.addSecs(-60), 0, 0, {0, 1}, {{0, 121, 0, 800}, {1, 121, 0, 1600}}));
    ASSERT_TRUE(first.waitWritten(20000));
    EXPECT_EQ(query(ResultStatistics::liveFile(), "select roi_detail, roi_result, result, description from res_report").value(0),
              (QStringList{"[[0,121,0,800],[1,121,0,1600]]", "[0,1]", "0", ""}));

    QSemaphore release, entered;
    // The hook holds the loading thread: entered tells the test that loading has begun, and
    // release lets it go on.
    TemperatureChartData::hooks().beforeDayLoaded = [&] {
        entered.release();
        release.acquire();
    };
    TemperatureChartData data;
    // Waits until the load is held, so every insert below happens while the day is still loading.
    entered.acquire();
    // Meanwhile rows come from the cycle's queue and directly; none is written yet.
    for (int i = 0; i < 5; ++i) resultRecordQueue().push(record(now.addSecs(i), i % 2, 0, {1, 1}));
    data.insertReport(record(now.addSecs(10), 1, 1, {1, 0}));
    EXPECT_FALSE(data.dayLoaded());
    // Only the row written before the hook was set is in the file.
    EXPECT_EQ(reportRows(ResultStatistics::liveFile()), 1);
    release.release();
    ASSERT_TRUE(data.waitWritten(20000));
    EXPECT_EQ(reportRows(ResultStatistics::liveFile()), 7);
    const auto cameras = query(ResultStatistics::liveFile(), "select idx_camera from res_report order by idx");
    QStringList order;
    for (const auto& r : cameras) order << r[0];
    // The earlier row (camera 0) comes first, then the five queued rows 0,1,0,1,0, then the direct
    // insert with camera 1, so queued rows are written before the direct one.
    EXPECT_EQ(order.join(','), "0,0,1,0,1,0,1");
    // The day holds the loaded row first, then the new ones.
    const QVector<ReportRow> day = data.dayRows();
    ASSERT_EQ(day.size(), 7);
    EXPECT_EQ(day.first().roundStart, now.addSecs(-60));
    EXPECT_EQ(day.last().roundStart, now.addSecs(10));
}

TEST_F(ResultStoreTest, ALockedStoreKeepsTheRowsQueuedUntilItIsFreeAgain) {
    ResultStatistics stats(1, 2);
    ASSERT_TRUE(stats.startup());
    TemperatureChartData data;
    ASSERT_TRUE(data.waitWritten(20000));
    {
        QSqlDatabase locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
        locker.setDatabaseName(ResultStatistics::liveFile());
        ASSERT_TRUE(locker.open());
        QSqlQuery q(locker);
        // An exclusive transaction on a second connection keeps the writer from writing to the
        // file.
        ASSERT_TRUE(q.exec("BEGIN EXCLUSIVE"));
        for (int i = 0; i < 3; ++i) data.insertReport(record(now.addSecs(i), 0, 0, {1}));
        // The writer tries and fails while the lock is held: nothing is written, nothing lost.
        EXPECT_FALSE(data.waitWritten(1500));
        EXPECT_EQ(data.pendingRows(), 3);
        // The rollback frees the file; the writer's retry then writes the three rows.
        ASSERT_TRUE(q.exec("ROLLBACK"));
        locker.close();
    }
    QSqlDatabase::removeDatabase("locker");
    ASSERT_TRUE(data.waitWritten(20000));
    EXPECT_EQ(reportRows(ResultStatistics::liveFile()), 3);
    EXPECT_EQ(data.droppedRows(), 0);
}

TEST_F(ResultStoreTest, ARotationWhileRowsWaitPutsEachRowIntoTheFileOfItsDay) {
    ResultStatistics stats(1, 2);
    ASSERT_TRUE(stats.startup());
    QSemaphore release, entered;
    TemperatureChartData::hooks().beforeDayLoaded = [&] {
        entered.release();
        release.acquire();
    };
    TemperatureChartData data;
    entered.acquire();
    // This row from 100 ms before midnight is queued while the load is held.
    data.insertReport(record(QDateTime(QDate(2026, 12, 13), QTime(23, 59, 59, 900)), 0, 0, {1}));
    now = QDateTime(QDate(2026, 12, 14), QTime(0, 0, 3));
    // checkDay at 00:00:03 rotates the live file into the archive of 12-13 before either row is
    // written.
    stats.checkDay();
    data.insertReport(record(now, 0, 0, {0}));
    release.release();
    ASSERT_TRUE(data.waitWritten(20000));
    // Each row lands in the file of its own day: the old row in the archive, and the new NG row
    // (result 0) alone in the live file.
    EXPECT_EQ(reportRows("ResStatistics/2026-12-13.db"), 1);
    EXPECT_EQ(query(ResultStatistics::liveFile(), "select result from res_report").value(0).value(0), "0");
    EXPECT_EQ(reportRows(ResultStatistics::liveFile()), 1);
}

TEST_F(ResultStoreTest, RowsBeyondTheBoundAreCountedNotSilentlyLost) {
    ResultStatistics stats(1, 2);
    ASSERT_TRUE(stats.startup());
    QSemaphore release, entered;
    TemperatureChartData::hooks().beforeDayLoaded = [&] {
        entered.release();
        release.acquire();
    };
    TemperatureChartData data;
    entered.acquire();
    // While the writer is held, the 3 inserts beyond kPendingCapacity find no room and are counted
    // as dropped at once.
    for (int i = 0; i < TemperatureChartData::kPendingCapacity + 3; ++i) data.insertReport(record(now, 0, 0, {1}));
    EXPECT_EQ(data.droppedRows(), 3);
    release.release();
    ASSERT_TRUE(data.waitWritten(60000));
    // Once released, exactly kPendingCapacity rows reach the file.
    EXPECT_EQ(reportRows(ResultStatistics::liveFile()), TemperatureChartData::kPendingCapacity);
}

TEST_F(ResultStoreTest, AnExportOverThreeDaysSkipsTheMissingDayAndRunsTheExporter) {
    QDir().mkpath("ResStatistics");
    // Files exist for 12-11 and for the live day 12-13 but not for 12-12, which the export must
    // skip.
    ASSERT_TRUE(ResultStatistics::createStoreFile("ResStatistics/2026-12-11.db"));
    ASSERT_TRUE(ResultStatistics::createStoreFile(ResultStatistics::liveFile()));
    TemperatureChartData data;
    ReportFilter f;
    f.from = QDateTime(QDate(2026, 12, 11), QTime(6, 0));
    f.to = QDateTime(QDate(2026, 12, 13), QTime(9, 30));
    // camera adds an idx_camera condition to each query; function is passed on as --func.
    f.camera = 1;
    f.function = 9;
    data.setFilter(f);
    auto recorder = std::make_unique<RecordingSystemActions>();
    RecordingSystemActions* actions = recorder.get();
    // The recorder replaces the process-wide system actions, so the exporter program is recorded
    // instead of run; the end of the test restores the dry-run actions.
    setSystemActions(std::move(recorder));
    bool finished = false, ok = true;
    QObject::connect(&data, &TemperatureChartData::exportFinished, [&](bool result, const QString&) {
        finished = true;
        ok = result;
    });
    data.exportReport(1, "/media/usb");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 20000));
    // One query per existing file: the first day runs from the filter start to 23:59:59.999, the
    // last from midnight to the filter end, and 12-12 has no line.
    EXPECT_EQ(QString::fromUtf8(mmtest::readFile("sql.txt")),
              "select * from res_report where roundstart between '2026-12-11 06:00:00.000' and '2026-12-11 "
              "23:59:59.999' and idx_camera = 1\n"
              "select * from res_report where roundstart between '2026-12-13 00:00:00.000' and '2026-12-13 "
              "09:30:00.000' and idx_camera = 1\n");
    ASSERT_EQ(actions->actions.size(), 1u);
    EXPECT_TRUE(actions->actions[0].program.endsWith("cnt_net/qlt_xls/qlt_xls"));
    EXPECT_EQ(actions->actions[0].args.mid(0, 3), (QStringList{"--type=1", "--func=9", "--savePath=/media/usb"}));
    // The export reports failure because the recorder printed no "export finished".
    EXPECT_FALSE(ok);  // the recorder printed nothing: no "export finished"
    setSystemActions(std::make_unique<DryRunSystemActions>());
}

struct BucketCase {
    int minutes;
    int buckets;
    QString lastEnd;
    double length;
};

TEST(ReportStatistics, BucketsOfTheRange) {
    const QDateTime from(QDate(2026, 12, 13), QTime(8, 0));
    // 90 minutes give two one-hour buckets whose last one ends at the range end 09:30; three days
    // give 24 buckets of three hours; 60 minutes give one; an empty range gives none.
    for (const BucketCase& c : {BucketCase{90, 2, "12-13 09:30:00", 3600.0}, BucketCase{3 * 24 * 60, 24, "12-16 08:00:00", 3 * 3600.0},
                                BucketCase{60, 1, "12-13 09:00:00", 3600.0}, BucketCase{0, 0, "", 3600.0}}) {
        double length = 0;
        const auto b = statisticsBuckets(from, from.addSecs(c.minutes * 60), &length);
        ASSERT_EQ(b.size(), c.buckets) << c.minutes;
        // An empty range has no bucket labels to check.
        if (c.buckets == 0) continue;
        EXPECT_EQ(b.last().endLabel, c.lastEnd);
        EXPECT_EQ(b.first().startLabel, "12-13 08:00:00");
        EXPECT_DOUBLE_EQ(length, c.length);
    }
}

TEST(ReportStatistics, CyclesAreCountedNotRegionsAndTheFilterChoosesCameras) {
    const QDateTime t(QDate(2026, 12, 13), QTime(8, 10));
    QVector<ReportRow> rows;
    // Grouped by cycle start: t holds an NG row of index 0 and an OK row of index 1, t+60 holds an
    // OK row only, and t+3600 holds detection 0 OK and detection 1 NG, so all rows give 3 cycles
    // and 2 NG.
    for (const InspectionRecord& r : {record(t, 0, 0, {1, 0}),  // one NG cycle of camera 1 (index 0)
                                      record(t, 1, 0, {1, 1}),
                                      record(t.addSecs(60), 1, 0, {1, 1}),  // an OK cycle of camera 2 only
                                      record(t.addSecs(3600), 0, 0, {1}), record(t.addSecs(3600), 0, 1, {0})})
        rows.push_back(ReportRow::fromRecord(r));
    struct Case {
        int camera, detection, region, cycles, ngCycles;
        QVector<int> ok, ng;
    };
    // Camera 0 with detection 0 keeps two rows: t with {1,0}, which is NG in bucket 0, and t+3600
    // with {1}, which is OK in bucket 1. Region 0 alone makes only t+3600 NG, through detection 1.
    for (const Case& c : {Case{-1, -1, -1, 3, 2, {1, 0}, {1, 1}}, Case{1, -1, -1, 2, 0, {2, 0}, {0, 0}},
                          Case{0, -1, -1, 2, 2, {0, 0}, {1, 1}}, Case{-1, -1, 0, 3, 1, {2, 0}, {0, 1}},
                          Case{0, 0, -1, 2, 1, {0, 1}, {1, 0}}}) {
        ReportFilter f;
        f.camera = c.camera;
        f.detection = c.detection;
        f.region = c.region;
        f.from = QDateTime(QDate(2026, 12, 13), QTime(8, 0));
        f.to = f.from.addSecs(2 * 3600);
        const ReportStatistics s = computeStatistics(rows, f);
        EXPECT_EQ(s.cycles, c.cycles) << c.camera << c.detection << c.region;
        EXPECT_EQ(s.ngCycles, c.ngCycles) << c.camera << c.detection << c.region;
        ASSERT_EQ(s.buckets.size(), 2);
        EXPECT_EQ((QVector<int>{s.buckets[0].ok, s.buckets[1].ok}), c.ok) << c.camera << c.detection << c.region;
        EXPECT_EQ((QVector<int>{s.buckets[0].ng, s.buckets[1].ng}), c.ng) << c.camera << c.detection << c.region;
    }
    // The rate is shown with two decimals and a percent sign; zero becomes "0%" without decimals.
    EXPECT_EQ(ngRateText(200.0 / 3.0), "66.67%");
    EXPECT_EQ(ngRateText(0.0), "0%");
}

}  // namespace
