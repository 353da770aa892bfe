#pragma once
// The result report of the production day: writes one res_report row per judged picture, keeps
// the day's rows and temperature series for the statistics and temperature screens, searches
// past days and hands filtered ranges to the spreadsheet exporter.
//
// Rows come from the inspections through the result-record queue (or insertReport) and are
// written by a thread of this object's own, several at a time in one transaction, with bound
// values, so the cycle never waits for the disk. Until the day's rows have been read (the day
// load runs in the global thread pool) nothing is written, so the load never sees half a cycle.
// A locked or missing store keeps the rows queued and the writer retries; rows of a day already
// rotated go into that day's archive. The queue is bounded: rows beyond it are counted and logged.

#include "records/InspectionRecord.h"
#include "records/ReportRows.h"

#include <QMutex>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace mm {

class TemperatureChartData : public QObject {
    Q_OBJECT
public:
    static constexpr int kPendingCapacity = 20000;

    // Test seams: run in the pool thread of the day load just before it reports the day loaded,
    // and the time of "today" for the day load, the searches and the export.
    struct Hooks {
        std::function<void()> beforeDayLoaded;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    };
    static Hooks& hooks();

    explicit TemperatureChartData(QObject* parent = nullptr);
    ~TemperatureChartData() override;

    // The process-wide instance, made by the first call of create().
    static TemperatureChartData* instance();
    static TemperatureChartData& create();

    // Queues the row of one judged picture; it is written once the day has been loaded.
    void insertReport(const InspectionRecord& record);
    bool dayLoaded() const { return m_dayLoaded.load(); }
    int pendingRows() const;
    qint64 droppedRows() const { return m_dropped.load(); }
    // Waits until every queued row is written or the deadline passes (tests, shutdown).
    bool waitWritten(int deadlineMs);

    // The day's rows and temperatures (live data) and those of the last search.
    QVector<ReportRow> dayRows() const;
    TemperatureSeries dayTemperatures() const;
    QVector<ReportRow> searchRows() const;
    TemperatureSeries searchTemperatures() const;
    // Grows with every change of the day's temperatures (the live plot redraws on a change).
    int temperatureVersion() const { return m_temperatureVersion.load(); }
    // At the production-day rotation.
    void clearDay();

    ReportFilter filter() const;
    void setFilter(const ReportFilter& filter);
    // Reads the rows of the filter's range from the day files in the pool; a statistics search
    // (mode 1) ends with readResFinished, a temperature search (mode 2) with readTempFinished.
    void startSearch(const ReportFilter& filter);
    bool searching() const { return m_searching.load(); }

    // The queries of the filter's range, one per day that has a file, as written to sql.txt.
    QString exportQueries() const;
    static QString sqlFile() { return QStringLiteral("./sql.txt"); }
    // The exporter program: in the work folder, else beside the monitor's program.
    static QString exporterProgram();
    // Writes sql.txt and runs the exporter in the pool; exportFinished tells the outcome.
    void exportReport(int type, const QString& savePath);

signals:
    void dayLoadFinished();
    void readResFinished();
    void readTempFinished();
    void exportFinished(bool ok, const QString& output);

private:
    void loadDay();
    void writerLoop();
    void takeHandedOver();
    void appendToDay(const QVector<ReportRow>& rows);
    void writePending();
    bool writeRows(const QString& path, const QVector<ReportRow>& rows, QString* error);
    void search(ReportFilter filter);
    void wake();
    void runTask(std::function<void()> task);

    mutable QMutex m_dayMutex;
    QVector<ReportRow> m_dayRows;
    TemperatureSeries m_dayTemperatures;
    QVector<ReportRow> m_searchRows;
    TemperatureSeries m_searchTemperatures;
    ReportFilter m_filter;
    std::atomic<int> m_temperatureVersion{0};

    mutable QMutex m_pendingMutex;
    QVector<ReportRow> m_pending;
    int m_inFlight = 0;  // taken from m_pending by the writer, not yet written
    std::atomic<qint64> m_dropped{0};
    bool m_overflowing = false;
    bool m_storeFailing = false;  // writer thread only

    std::atomic<bool> m_dayLoaded{false};
    std::atomic<bool> m_searching{false};
    QMutex m_readMutex;  // one reader of "ResDB" at a time
    std::atomic<int> m_tasks{0};

    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCondition;
    bool m_kick = false;
    bool m_stop = false;
    std::thread m_writer;
};

}  // namespace mm
