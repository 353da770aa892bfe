#pragma once
// The hourly OK/NG counters of the production day and the day rotation of the result store.
// ResStatistics.db holds the day's report rows (written by TemperatureChartData) and the hourly
// counters (table resstatistics, 81 rows "C%1_D%2", 8 standing for "all"). When the calendar date
// leaves the production day, the live file is moved to ./ResStatistics/<day>.db and a fresh one
// is started. Counters are kept in memory by the GUI thread; their rows are rewritten by a task
// of the global thread pool so that the cycle never waits for the disk.

#include <QDate>
#include <QDateTime>
#include <QMutex>
#include <QString>

#include <array>
#include <atomic>
#include <functional>

namespace mm {

// Guards the live store file against being renamed while a writer has it open.
QMutex& resultStoreLock();

class ResultStatistics {
public:
    static constexpr int kAll = 8;    // camera or detection index standing for all of them
    static constexpr int kHours = 24;
    using HourList = std::array<int, kHours>;

    // Where the current time comes from (tests drive the clock through this seam).
    struct Sources {
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    };
    static Sources& sources();

    static QString liveFile() { return QStringLiteral("./ResStatistics.db"); }
    static QString archiveFolder() { return QStringLiteral("./ResStatistics"); }
    static QString archiveFile(const QDate& day);
    static QString dayFile() { return QStringLiteral("./restime.txt"); }
    // The file holding the rows of a calendar day: the live file for today, else the archive.
    static QString fileOfDay(const QDate& day, const QDate& today);

    // Makes the store usable: table res_report, table resstatistics and its 81 rows of zeros;
    // what exists already is kept. False when the file cannot be opened or written.
    static bool createStoreFile(const QString& path);

    ResultStatistics(int cameraCount, int detectionCount);
    ~ResultStatistics();

    // Start-up: the archive folder, the store, the counters, the production day, the day test.
    // False when the store cannot be made usable (the caller tells the operator).
    bool startup();
    // Rotates the store when the calendar date left the production day.
    void checkDay();
    // Counts one judged picture of (camera, detection) in the given hour of the day.
    void recordHourly(int hour, bool ok, int camera, int detection);

    HourList okHours(int camera, int detection) const;
    HourList ngHours(int camera, int detection) const;
    QDate productionDay() const { return m_day; }
    qint64 dayStart() const { return m_dayStart; }
    // Waits until the counters written so far are in the store (tests and shutdown).
    void waitForStore() const;

    // Called in the GUI thread after each rotation (the day maps of the charts are cleared).
    std::function<void()> rotated;

private:
    void loadCounters();
    void readDayStart();
    void writeDayStart();
    void recomputeTotals();
    void scheduleStore();
    void storeCounters();  // in a pool task

    const int m_cameras;
    const int m_detections;
    mutable QMutex m_countersMutex;
    HourList m_ok[kAll + 1][kAll + 1] = {};
    HourList m_ng[kAll + 1][kAll + 1] = {};
    QDate m_day;
    qint64 m_dayStart = 0;
    std::atomic<bool> m_storeQueued{false};
    std::atomic<int> m_storeTasks{0};
};

}  // namespace mm
