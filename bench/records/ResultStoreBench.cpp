// The result report's costs, each as a ratio to a baseline measured interleaved in the same run:
// - one eight-camera cycle (16 rows of 20 regions): what the cycle itself spends (handing the
//   records over) and what the writer thread spends (one transaction into the store file), each
//   against inserting the same rows into an in-memory SQLite database in one transaction;
// - the day load of 100,000 rows (in the pool, as at start-up) against a plain SELECT of the
//   same rows, and the longest pause of the GUI thread's event loop while the load runs.

#include "support/LeastTimeReporter.h"

#include "records/ResultRecordQueue.h"
#include "records/ResultStatistics.h"
#include "records/TemperatureChartData.h"

#include <QVariant>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

mm::InspectionRecord cycleRecord(const QDateTime& t, int camera, int detection) {
    mm::InspectionRecord r;
    r.cycleStart = t;
    r.inspectionStart = t.addMSecs(300);
    r.camera = camera;
    r.detection = detection;
    for (int i = 0; i < 20; ++i) {
        r.roiDetail.push_back({i % 8, 1000 + i * 37, 0, 1600, 40});
        r.roiResult.push_back(1);
    }
    r.result = 1;
    return r;
}

QVector<mm::InspectionRecord> oneCycle(const QDateTime& t) {
    QVector<mm::InspectionRecord> out;
    for (int c = 0; c < 8; ++c)
        for (int d = 0; d < 2; ++d) out.push_back(cycleRecord(t, c, d));
    return out;
}

// The baseline: the same rows, formatted the same way, into an in-memory database.
void insertInMemory(QSqlDatabase& db, const QVector<mm::ReportRow>& rows) {
    QSqlQuery q(db);
    db.transaction();
    q.prepare("INSERT INTO res_report (roundstart, detectstart, idx_camera, idx_detect, roi_detail, roi_result, result, "
              "description) values(?, ?, ?, ?, ?, ?, ?, '')");
    for (const mm::ReportRow& r : rows) {
        q.addBindValue(mm::reportTime(r.roundStart));
        q.addBindValue(mm::reportTime(r.detectStart));
        q.addBindValue(r.camera);
        q.addBindValue(r.detection);
        q.addBindValue(r.detailJson());
        q.addBindValue(r.resultJson());
        q.addBindValue(r.result);
        q.exec();
    }
    db.commit();
}

QSqlDatabase memoryDb() {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-memory");
    db.setDatabaseName(":memory:");
    db.open();
    QSqlQuery(db).exec("CREATE TABLE res_report(idx INTEGER PRIMARY KEY, roundstart VARCHAR(32) NOT NULL, detectstart "
                       "VARCHAR(32) NOT NULL, idx_camera INT NOT NULL, idx_detect INT NOT NULL, roi_detail TEXT NOT NULL, "
                       "roi_result TEXT NOT NULL, result tinyint NOT NULL, description TEXT)");
    return db;
}

void BM_CycleRows(benchmark::State& state) {
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    mm::ResultStatistics::createStoreFile(mm::ResultStatistics::liveFile());
    QSqlDatabase memory = memoryDb();
    mm::ResultRecordQueue queue(1 << 16);
    const QVector<mm::InspectionRecord> records = oneCycle(QDateTime::currentDateTime());
    QVector<mm::ReportRow> rows;
    for (const auto& r : records) rows.push_back(mm::ReportRow::fromRecord(r));
    double handOver = 0, store = 0, baseline = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const auto& r : records) queue.push(r);  // what the cycle does
        const auto t1 = Clock::now();
        QString error;
        mm::TemperatureChartData::writeRows(mm::ResultStatistics::liveFile(), rows, &error);  // the writer thread
        const auto t2 = Clock::now();
        insertInMemory(memory, rows);
        const auto t3 = Clock::now();
        queue.takeAll();
        handOver += ms(t0, t1);
        store += ms(t1, t2);
        baseline += ms(t2, t3);
    }
    state.counters["cycle_vs_memory_db"] = baseline > 0 ? handOver / baseline : 0;
    state.counters["store_vs_memory_db"] = baseline > 0 ? store / baseline : 0;
    memory.close();
    memory = QSqlDatabase();
    QSqlDatabase::removeDatabase("bench-memory");
}
BENCHMARK(BM_CycleRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DayLoad(benchmark::State& state) {
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    mm::ResultStatistics::createStoreFile(mm::ResultStatistics::liveFile());
    const QDateTime start(QDate::currentDate(), QTime(0, 0, 1));
    QVector<mm::ReportRow> rows;
    for (int i = 0; i < 100000; ++i) {
        rows.push_back(mm::ReportRow::fromRecord(cycleRecord(start.addMSecs(i * 800), i % 8, (i / 8) % 2)));
        if (rows.size() == 5000) {
            QString error;
            mm::TemperatureChartData::writeRows(mm::ResultStatistics::liveFile(), rows, &error);
            rows.clear();
        }
    }
    double load = 0, select = 0, longestPause = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            mm::TemperatureChartData data;
            // The GUI thread runs its event loop meanwhile: its longest pause is what a screen feels.
            QElapsedTimer gap;
            gap.start();
            while (!data.dayLoaded()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                longestPause = std::max(longestPause, double(gap.restart()));
            }
            benchmark::DoNotOptimize(data.dayRows().size());
        }
        const auto t1 = Clock::now();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-select");
            db.setDatabaseName(mm::ResultStatistics::liveFile());
            db.open();
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.exec("select * from res_report");
            while (q.next())
                for (int c = 0; c < 9; ++c) benchmark::DoNotOptimize(q.value(c));
        }
        QSqlDatabase::removeDatabase("bench-select");
        const auto t2 = Clock::now();
        load += ms(t0, t1);
        select += ms(t1, t2);
    }
    state.counters["load_vs_select"] = select > 0 ? load / select : 0;
    state.counters["gui_longest_pause_ms"] = longestPause;
}
BENCHMARK(BM_DayLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    mmbench::LeastTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
