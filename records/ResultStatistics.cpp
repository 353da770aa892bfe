/*
 * Keeps hourly OK and NG counters per camera and detection in memory and mirrors them into the
 * resstatistics table of the live SQLite file, which also holds res_report. startup builds or
 * completes that file, loads the counters, reads the day start and runs checkDay. Each
 * recordHourly call checks the day, bumps one counter, recomputes the kAll totals and schedules a
 * store on the global thread pool. resultStoreLock serialises file work and m_countersMutex guards
 * the arrays; wherever both are held, the store lock is taken first. At a day change the live file
 * is renamed into the archive folder and the counters restart from zero.
 */
#include "records/ResultStatistics.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace mm {

namespace {

const char* const kCreateReport =
    "CREATE TABLE IF NOT EXISTS res_report(idx                INTEGER PRIMARY KEY,"
    "roundstart         VARCHAR(32) NOT NULL,detectstart        VARCHAR(32) NOT NULL,"
    "idx_camera         INT NOT NULL,idx_detect         INT NOT NULL,roi_detail         TEXT NOT NULL,"
    "roi_result         TEXT NOT NULL,result             tinyint NOT NULL,description        TEXT)";
const char* const kCreateCounters =
    "CREATE TABLE IF NOT EXISTS resstatistics(name VARCHAR(16) PRIMARY KEY, value1 TEXT NOT NULL, "
    "value2 TEXT NOT NULL)";

// With single-digit indices this gives five characters, the only length loadCounters parses back.
QString rowName(int camera, int detection) { return QStringLiteral("C%1_D%2").arg(camera).arg(detection); }

// Each value is followed by a space: hours 1, 0, 2 give "1 0 2 ". Splitting with SkipEmptyParts
// drops the trailing empty part on read.
QString hourText(const ResultStatistics::HourList& list) {
    QString s;
    for (int v : list) s += QString::number(v) + QLatin1Char(' ');
    return s;
}

// Missing entries stay 0, entries past kHours are ignored, and text that is not a number reads as
// 0.
ResultStatistics::HourList parseHours(const QString& text) {
    ResultStatistics::HourList out{};
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size() && i < ResultStatistics::kHours; ++i) out[size_t(i)] = parts[i].toInt();
    return out;
}

// Runs fn with a connection of its own on path; the connection is gone afterwards.
template <typename Fn>
bool withConnection(const QString& name, const QString& path, Fn fn) {
    // The named connection may be used by one thread at a time. The 200 ms busy timeout lets
    // SQLite wait briefly on a lock held by another connection instead of failing at once. The
    // inner scope ends the handles before removeDatabase.
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=200"));
        if (db.open()) {
            ok = fn(db);
            db.close();
        } else {
            qWarning() << "result statistics: cannot open" << path << db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}  // namespace

QMutex& resultStoreLock() {
    static QMutex lock;
    return lock;
}

ResultStatistics::Sources& ResultStatistics::sources() {
    static Sources s;
    return s;
}

QString ResultStatistics::archiveFile(const QDate& day) {
    return QStringLiteral("%1/%2.db").arg(archiveFolder(), day.toString(QStringLiteral("yyyy-MM-dd")));
}

// Today maps to the live file and every other day to its archive name, whether or not that archive
// exists.
QString ResultStatistics::fileOfDay(const QDate& day, const QDate& today) {
    return day == today ? liveFile() : archiveFile(day);
}

bool ResultStatistics::createStoreFile(const QString& path) {
    return withConnection(QStringLiteral("createResDB"), path, [](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!q.exec(QLatin1String(kCreateReport)) || !q.exec(QLatin1String(kCreateCounters))) {
            qWarning() << "result statistics: cannot create tables" << q.lastError().text();
            return false;
        }
        const QString zeros = hourText(HourList{});
        db.transaction();
        // INSERT OR IGNORE leaves existing rows and their counts as they are, so this also fills
        // in a file that already has data. Rows are made for every pair up to kAll, not just the
        // configured cameras.
        q.prepare(QStringLiteral("INSERT OR IGNORE INTO resstatistics(name, value1, value2) VALUES(?, ?, ?)"));
        for (int c = 0; c <= kAll; ++c) {
            for (int d = 0; d <= kAll; ++d) {
                q.addBindValue(rowName(c, d));
                q.addBindValue(zeros);
                q.addBindValue(zeros);
                if (!q.exec()) {
                    qWarning() << "result statistics: cannot add counter rows" << q.lastError().text();
                    db.rollback();
                    return false;
                }
            }
        }
        // The commit result is the outcome; a failed insert has already rolled back.
        return db.commit();
    });
}

ResultStatistics::ResultStatistics(int cameraCount, int detectionCount)
    : m_cameras(qBound(1, cameraCount, kAll)), m_detections(qBound(1, detectionCount, kAll)) {}

// Pool tasks capture this, so the destructor waits for them to finish.
ResultStatistics::~ResultStatistics() { waitForStore(); }

bool ResultStatistics::startup() {
    QDir().mkpath(archiveFolder());
    {
        QMutexLocker lock(&resultStoreLock());
        // Also completes a file that lacks the counter table (kept from an older installation).
        if (!createStoreFile(liveFile())) return false;
    }
    // readDayStart must come before checkDay, which compares m_dayStart with today. If the day did
    // change, checkDay then renames the file and resets the counters loaded just now.
    loadCounters();
    readDayStart();
    checkDay();
    return true;
}

void ResultStatistics::loadCounters() {
    QMutexLocker storeLock(&resultStoreLock());
    withConnection(QStringLiteral("dbResStatistics"), liveFile(), [this](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("select name, value1, value2 from resstatistics"))) return false;
        QMutexLocker lock(&m_countersMutex);
        while (q.next()) {
            const QString name = q.value(0).toString();
            int c = -1, d = -1;
            // Example: "C3_D1" gives c = 3 and d = 1. digitValue of a non-digit is -1, which the
            // range test below rejects.
            if (name.size() == 5 && name.startsWith(QLatin1Char('C')) && name.mid(2, 2) == QLatin1String("_D")) {
                c = name.at(1).digitValue();
                d = name.at(4).digitValue();
            }
            if (c < 0 || c > kAll || d < 0 || d > kAll) continue;
            m_ok[c][d] = parseHours(q.value(1).toString());
            m_ng[c][d] = parseHours(q.value(2).toString());
        }
        return true;
    });
}

void ResultStatistics::readDayStart() {
    QFile f(dayFile());
    bool ok = false;
    // The file holds seconds since the epoch as text. A missing, empty, non-numeric or
    // non-positive value falls back to a computed start.
    if (f.open(QIODevice::ReadOnly)) m_dayStart = QString::fromLatin1(f.readAll()).trimmed().toLongLong(&ok);
    if (!ok || m_dayStart <= 0) {
        // A day begins at 08:00: before that hour the night shift still belongs to yesterday.
        const QDateTime now = sources().now();
        // Example: at 06:30 the start is yesterday 08:00; at 09:00 it is today 08:00.
        const QDate day = now.time().hour() < 8 ? now.date().addDays(-1) : now.date();
        m_dayStart = QDateTime(day, QTime(8, 0)).toSecsSinceEpoch();
        writeDayStart();
    }
    m_day = QDateTime::fromSecsSinceEpoch(m_dayStart).date();
}

void ResultStatistics::writeDayStart() {
    QFile f(dayFile());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(QByteArray::number(m_dayStart)) < 0)
        qWarning() << "result statistics: cannot write" << dayFile() << f.errorString();
}

void ResultStatistics::checkDay() {
    const QDate today = sources().now().date();
    // Compares only the calendar date of m_dayStart with today's date; the hour plays no part
    // here.
    if (QDateTime::fromSecsSinceEpoch(m_dayStart).date() == today) return;
    {
        QMutexLocker lock(&resultStoreLock());
        // The target is named after m_day, the day being closed.
        const QString target = QFileInfo(archiveFolder()).absoluteFilePath() + QLatin1Char('/') +
                               m_day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".db");
        // An archive of that day exists when the clock was set back: the live file then keeps
        // its rows and carries on rather than overwrite the archive.
        if (!QFile::exists(target) && QFile::rename(liveFile(), target)) {
            qInfo().noquote() << QStringLiteral("rename %1.db success").arg(m_day.toString(QStringLiteral("yyyy-MM-dd")));
            createStoreFile(liveFile());
            // The new file starts with empty counters, and so does the new day in memory.
            QMutexLocker counters(&m_countersMutex);
            for (auto& row : m_ok) std::fill(std::begin(row), std::end(row), HourList{});
            for (auto& row : m_ng) std::fill(std::begin(row), std::end(row), HourList{});
        } else {
            // When the archive exists or the rename fails, the counters stay as they are, but the
            // day still advances below.
            qWarning() << "fail rename" << liveFile() << "to" << target;
        }
    }
    // The new start is today at 08:00, whatever the current time. The rotated callback runs
    // whether or not the rename succeeded.
    m_dayStart = QDateTime(today, QTime(8, 0)).toSecsSinceEpoch();
    m_day = today;
    writeDayStart();
    if (rotated) rotated();
}

void ResultStatistics::recordHourly(int hour, bool ok, int camera, int detection) {
    checkDay();
    // camera and detection are bounded by the configured counts, so the kAll total rows can never
    // be bumped directly.
    if (hour < 0 || hour >= kHours || camera < 0 || camera >= m_cameras || detection < 0 || detection >= m_detections) {
        qWarning() << "result statistics: no counter for hour" << hour << "camera" << camera << "detection" << detection;
        return;
    }
    {
        QMutexLocker lock(&m_countersMutex);
        ++(ok ? m_ok : m_ng)[camera][detection][size_t(hour)];
        recomputeTotals();
    }
    scheduleStore();
}

// Callers hold m_countersMutex. Per-camera totals [c][kAll] are summed first, so the second pass's
// [kAll][kAll] becomes the grand total. Example: camera 0 with 2 at detection 0 and 1 at detection
// 1 for hour 3 gives [0][kAll][3] = 3, which is added into [kAll][kAll][3].
void ResultStatistics::recomputeTotals() {
    for (HourList (*lists)[kAll + 1] : {m_ok, m_ng}) {
        for (int c = 0; c < kAll; ++c) {
            HourList sum{};
            for (int d = 0; d < m_detections; ++d)
                for (int h = 0; h < kHours; ++h) sum[size_t(h)] += lists[c][d][size_t(h)];
            lists[c][kAll] = sum;
        }
        for (int d = 0; d <= kAll; ++d) {
            HourList sum{};
            for (int c = 0; c < m_cameras; ++c)
                for (int h = 0; h < kHours; ++h) sum[size_t(h)] += lists[c][d][size_t(h)];
            lists[kAll][d] = sum;
        }
    }
}

ResultStatistics::HourList ResultStatistics::okHours(int camera, int detection) const {
    QMutexLocker lock(&m_countersMutex);
    if (camera < 0 || camera > kAll || detection < 0 || detection > kAll) return {};
    return m_ok[camera][detection];
}

ResultStatistics::HourList ResultStatistics::ngHours(int camera, int detection) const {
    QMutexLocker lock(&m_countersMutex);
    if (camera < 0 || camera > kAll || detection < 0 || detection > kAll) return {};
    return m_ng[camera][detection];
}

void ResultStatistics::scheduleStore() {
    // One task at a time is enough: it writes the counters as they are when it runs.
    if (m_storeQueued.exchange(true)) return;
    // The count is raised before start so waitForStore never sees zero while a task is pending.
    ++m_storeTasks;
    QThreadPool::globalInstance()->start([this] {
        storeCounters();
        --m_storeTasks;
    });
}

void ResultStatistics::storeCounters() {
    // The static is shared by all instances, because they all use the same connection name.
    static QMutex oneWriter;  // the connection name belongs to one thread at a time
    QMutexLocker writer(&oneWriter);
    QMutexLocker storeLock(&resultStoreLock());
    m_storeQueued = false;
    // The counters are copied so m_countersMutex is not held during file I/O.
    HourList ok[kAll + 1][kAll + 1];
    HourList ng[kAll + 1][kAll + 1];
    {
        QMutexLocker lock(&m_countersMutex);
        std::copy(&m_ok[0][0], &m_ok[0][0] + (kAll + 1) * (kAll + 1), &ok[0][0]);
        std::copy(&m_ng[0][0], &m_ng[0][0] + (kAll + 1) * (kAll + 1), &ng[0][0]);
    }
    const bool stored = withConnection(QStringLiteral("dbResStatistics"), liveFile(), [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!db.transaction()) return false;
        q.prepare(QStringLiteral("update resstatistics set value1 = ?, value2 = ? where name = ?"));
        auto put = [&](int c, int d) {
            q.addBindValue(hourText(ok[c][d]));
            q.addBindValue(hourText(ng[c][d]));
            q.addBindValue(rowName(c, d));
            return q.exec();
        };
        bool all = true;
        // Writes each configured camera plus kAll, each with its configured detections plus kAll;
        // other rows keep their earlier values. Putting put first in "put(...) && all" makes every
        // row be attempted even after a failure.
        for (int c : [this] { QVector<int> v; for (int i = 0; i < m_cameras; ++i) v << i; v << kAll; return v; }()) {
            for (int d = 0; d < m_detections; ++d) all = put(c, d) && all;
            all = put(c, kAll) && all;
        }
        // Any failed row or commit rolls back the whole batch, so the file keeps its previous
        // counts.
        if (!all || !db.commit()) {
            db.rollback();
            return false;
        }
        return true;
    });
    if (!stored) {
        // The next recordHourly schedules a new store, which writes the full counts held in
        // memory.
        qWarning() << "result statistics: hourly counters not stored, kept in memory for the next count";
    }
}

// Polls every millisecond until every scheduled store task has finished.
void ResultStatistics::waitForStore() const {
    while (m_storeTasks.load() > 0) QThread::msleep(1);
}

}  // namespace mm
