/*
 * Keeps the result report rows of the production day for the charts, answers searches over day
 * files, and writes new rows into the SQLite store from a writer thread. A record enters through
 * insertReport() or the hand-over queue, is kept in m_pending (at most kPendingCapacity rows) and
 * is added to the day rows and temperatures at once. The writer thread wakes on wake() or after
 * 250 ms (1000 ms while the store fails) and writes under resultStoreLock(). It writes nothing
 * until loadDay(), the first pool task, has read today's rows, so no row is both read back from
 * the file and kept in memory. Searches, the day load and exports run as pool tasks counted in
 * m_tasks, which the destructor waits for.
 */
#include "records/TemperatureChartData.h"

#include "records/ResultRecordQueue.h"
#include "records/ResultStatistics.h"
#include "service/SystemActions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadPool>

#include <memory>

#include <algorithm>

namespace mm {

namespace {

// The single instance lives here; instance() returns null until create() has made it, and later
// create() calls return the same object.
std::unique_ptr<TemperatureChartData>& theInstance() {
    static std::unique_ptr<TemperatureChartData> p;
    return p;
}

QDateTime dayBegin(const QDate& d) { return QDateTime(d, QTime(0, 0)); }
// The last millisecond of the day, so the inclusive "between" in readRows covers the whole day.
QDateTime dayEnd(const QDate& d) { return QDateTime(d, QTime(23, 59, 59, 999)); }

// Reads the rows of [from, to] (and camera, detection when >= 0) from one day file.
bool readRows(const QString& connection, const QString& path, const QDateTime& from, const QDateTime& to,
              int camera, int detection, QVector<ReportRow>& out) {
    // Rows are appended to out, not replacing it, so a search over several days collects them all
    // in one vector; false when the file cannot be opened or the query fails.
    bool ok = false;
    int unreadable = 0;
    {
        // The database object lives in the inner scope so that it is gone before removeDatabase().
        // loadDay() and search() both pass "ResDB", and both call this only while holding
        // m_readMutex.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        // Read-only, and waits up to 2000 ms while a writer holds the file.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        if (db.open()) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            QString sql = QStringLiteral(
                "select roundstart, detectstart, idx_camera, idx_detect, roi_detail, roi_result, result "
                "from res_report where roundstart between ? and ?");
            // Filters are added only for values >= 0; the bind order below must follow the order
            // of these placeholders.
            if (camera >= 0) sql += QStringLiteral(" and idx_camera = ?");
            if (detection >= 0) sql += QStringLiteral(" and idx_detect = ?");
            sql += QStringLiteral(" order by idx");
            q.prepare(sql);
            q.addBindValue(reportTime(from));
            q.addBindValue(reportTime(to));
            if (camera >= 0) q.addBindValue(camera);
            if (detection >= 0) q.addBindValue(detection);
            ok = q.exec();
            if (!ok) qWarning() << "result report: cannot read" << path << q.lastError().text();
            ReportRow row;
            while (ok && q.next()) {
                // A row that read() rejects is counted and skipped, so one bad row does not lose
                // the rest.
                if (row.read(q))
                    out.push_back(row);
                else
                    ++unreadable;
            }
            db.close();
        } else {
            qWarning() << "result report: cannot open" << path << db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (unreadable > 0) qWarning() << "result report:" << unreadable << "rows of" << path << "could not be read and were skipped";
    return ok;
}

}  // namespace

TemperatureChartData::Hooks& TemperatureChartData::hooks() {
    static Hooks h;
    return h;
}

TemperatureChartData* TemperatureChartData::instance() { return theInstance().get(); }

TemperatureChartData& TemperatureChartData::create() {
    if (!theInstance()) theInstance() = std::make_unique<TemperatureChartData>();
    return *theInstance();
}

// The filter starts as today, 00:00 to 23:59:59.999.
TemperatureChartData::TemperatureChartData(QObject* parent) : QObject(parent) {
    const QDate today = hooks().now().date();
    m_filter.from = dayBegin(today);
    m_filter.to = dayEnd(today);
    // The writer starts at once but writes only after loadDay() sets m_dayLoaded.
    m_writer = std::thread([this] { writerLoop(); });
    runTask([this] { loadDay(); });
}

// Pool tasks capture this, so they must end before the members go. After stop the writer runs one
// more round before it leaves.
TemperatureChartData::~TemperatureChartData() {
    while (m_tasks.load() > 0) QThread::msleep(1);
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_stop = true;
    }
    m_wakeCondition.notify_all();
    m_writer.join();
    if (pendingRows() > 0) qWarning() << "result report:" << pendingRows() << "rows were not written before the end";
}

void TemperatureChartData::runTask(std::function<void()> task) {
    // Counted before start(), so the destructor sees a task that has not begun yet.
    ++m_tasks;
    QThreadPool::globalInstance()->start([this, task] {
        task();
        --m_tasks;
    });
}

void TemperatureChartData::wake() {
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        // The flag is set under the mutex so a wake given while the writer is busy is seen by its
        // next wait.
        m_kick = true;
    }
    m_wakeCondition.notify_all();
}

void TemperatureChartData::loadDay() {
    const QDate today = hooks().now().date();
    QVector<ReportRow> rows;
    {
        QMutexLocker reader(&m_readMutex);
        if (QFile::exists(ResultStatistics::liveFile()))
            readRows(QStringLiteral("ResDB"), ResultStatistics::liveFile(), dayBegin(today), dayEnd(today), -1, -1, rows);
    }
    TemperatureSeries loaded;
    for (const ReportRow& r : rows) addTemperatures(r, loaded);
    // Runs after the file was read and before the merge; rows inserted meanwhile are in m_dayRows
    // and end up after the loaded ones.
    if (hooks().beforeDayLoaded) hooks().beforeDayLoaded();
    {
        // Rows that arrived during the load are newer: they follow the loaded ones.
        QMutexLocker lock(&m_dayMutex);
        // File rows A, B and live row C give A, B, C; for each temperature key the loaded values
        // come first, then the live ones.
        rows += m_dayRows;
        m_dayRows.swap(rows);
        for (auto it = m_dayTemperatures.constBegin(); it != m_dayTemperatures.constEnd(); ++it) loaded[it.key()] += it.value();
        m_dayTemperatures.swap(loaded);
    }
    ++m_temperatureVersion;
    qInfo() << "finish read";
    // Set only after the merge, so the writer's first write cannot put a row into the file that
    // the load would also read.
    m_dayLoaded = true;
    wake();
    emit dayLoadFinished();
}

void TemperatureChartData::insertReport(const InspectionRecord& record) {
    // Before this row is queued, older records from the hand-over queue are taken so the order
    // stays the same.
    if (record.empty()) return;
    // What the cycle handed over before comes first.
    takeHandedOver();
    const ReportRow row = ReportRow::fromRecord(record);
    {
        QMutexLocker lock(&m_pendingMutex);
        // When the queue is full the row is dropped, counted, and left out of the day rows too;
        // the warning is given once until writePending() empties the queue.
        if (m_pending.size() >= kPendingCapacity) {
            ++m_dropped;
            if (!m_overflowing) {
                m_overflowing = true;
                qWarning("result report: %d rows wait for the store; further rows are dropped and counted", kPendingCapacity);
            }
            return;
        }
        m_pending.push_back(row);
    }
    appendToDay({row});
    wake();
}

int TemperatureChartData::pendingRows() const {
    QMutexLocker lock(&m_pendingMutex);
    // Rows the writer has taken but not yet stored are counted too, so waitWritten() does not
    // return in the middle of a write.
    return m_pending.size() + m_inFlight;
}

void TemperatureChartData::appendToDay(const QVector<ReportRow>& rows) {
    bool temperatures = false;
    {
        QMutexLocker lock(&m_dayMutex);
        for (const ReportRow& r : rows) {
            m_dayRows.push_back(r);
            const int before = m_dayTemperatures.size();
            addTemperatures(r, m_dayTemperatures);
            // The version moves only when the series gained a key or a detail starts with
            // kTemperatureFunction, so readers can skip rows without temperatures.
            temperatures = temperatures || before != m_dayTemperatures.size() ||
                           std::any_of(r.detail.begin(), r.detail.end(),
                                       [](const QVector<int>& d) { return !d.isEmpty() && d[0] == kTemperatureFunction; });
        }
    }
    if (temperatures) ++m_temperatureVersion;
}

void TemperatureChartData::takeHandedOver() {
    int room;
    {
        QMutexLocker lock(&m_pendingMutex);
        room = kPendingCapacity - m_pending.size();
    }
    // Beyond the room the records stay in the hand-over queue, which counts what passes its bound.
    if (room <= 0) return;
    // With 10 free places, at most 10 records are taken; the rest wait in the hand-over queue.
    const QVector<InspectionRecord> records = resultRecordQueue().take(room);
    if (records.isEmpty()) return;
    QVector<ReportRow> rows;
    rows.reserve(records.size());
    for (const InspectionRecord& r : records)
        if (!r.empty()) rows.push_back(ReportRow::fromRecord(r));
    {
        QMutexLocker lock(&m_pendingMutex);
        m_pending += rows;
    }
    appendToDay(rows);
}

void TemperatureChartData::writerLoop() {
    for (;;) {
        bool stop;
        {
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            // A failing store is tried again a little less often.
            m_wakeCondition.wait_for(lock, std::chrono::milliseconds(m_storeFailing ? 1000 : 250),
                                     [this] { return m_kick || m_stop; });
            m_kick = false;
            stop = m_stop;
        }
        takeHandedOver();
        if (m_dayLoaded) writePending();
        // Stop is tested after the round, so rows that arrived before stop() are still written.
        if (stop) break;
    }
}

void TemperatureChartData::writePending() {
    QVector<ReportRow> rows;
    {
        QMutexLocker lock(&m_pendingMutex);
        // Takes all pending rows at once; clearing m_overflowing lets the next overflow be
        // reported again.
        rows.swap(m_pending);
        m_overflowing = false;
        m_inFlight = rows.size();
    }
    if (rows.isEmpty()) return;
    QVector<ReportRow> kept;
    QString error;
    {
        // The lock keeps the live file from being moved while rows go into it, and the archive
        // test below is made under the same lock.
        QMutexLocker storeLock(&resultStoreLock());
        // Rows of a day already rotated belong in its archive; the others in the live file.
        QMap<QString, QVector<ReportRow>> byFile;
        for (const ReportRow& r : rows) {
            const QString archive = ResultStatistics::archiveFile(r.roundStart.date());
            // A row whose day already has an archive file, for example yesterday's after a
            // rotation, goes there; the other rows go to the live file.
            byFile[QFile::exists(archive) ? archive : ResultStatistics::liveFile()].push_back(r);
        }
        for (auto it = byFile.constBegin(); it != byFile.constEnd(); ++it)
            if (!writeRows(it.key(), it.value(), &error)) kept += it.value();
    }
    const bool failed = !kept.isEmpty();
    if (failed) {
        {
            QMutexLocker lock(&m_pendingMutex);
            // Kept rows go before rows queued during the write, so the order of rows is the same
            // as before.
            kept += m_pending;
            m_pending.swap(kept);
            m_inFlight = 0;
        }
        // Warned once per failing episode; m_storeFailing also makes the writer wait 1000 ms
        // between rounds.
        if (!m_storeFailing) qWarning().noquote() << "result report: store not writable, rows stay queued:" << error;
        m_storeFailing = true;
    } else {
        QMutexLocker lock(&m_pendingMutex);
        m_inFlight = 0;
    }
    if (!failed && m_storeFailing) {
        m_storeFailing = false;
        qInfo() << "result report: store writable again," << rows.size() << "queued rows written";
    }
}

bool TemperatureChartData::writeRows(const QString& path, const QVector<ReportRow>& rows, QString* error) {
    // A live file removed from under the program is made again rather than left to fail.
    if (path == ResultStatistics::liveFile() && !QFile::exists(path)) ResultStatistics::createStoreFile(path);
    bool ok = false;
    const QString name = QStringLiteral("ResInsertDB");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // A short busy timeout: a file locked by a reader fails this round, and the rows stay
        // queued for the next one.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=200"));
        if (!db.open()) {
            *error = db.lastError().text();
        } else if (!db.transaction()) {
            *error = db.lastError().text();
            db.close();
        } else {
            QSqlQuery q(db);
            ok = q.prepare(QStringLiteral(
                "INSERT INTO res_report (roundstart, detectstart, idx_camera, idx_detect, roi_detail, roi_result, "
                "result, description) values(?, ?, ?, ?, ?, ?, ?, '')"));
            // Stops at the first failed insert. The commit happens only when every insert
            // succeeded; otherwise the rollback leaves none of the batch in the file, so the next
            // retry writes no row twice.
            for (int i = 0; ok && i < rows.size(); ++i) {
                const ReportRow& r = rows[i];
                q.addBindValue(reportTime(r.roundStart));
                q.addBindValue(reportTime(r.detectStart));
                q.addBindValue(r.camera);
                q.addBindValue(r.detection);
                q.addBindValue(r.detailJson());
                q.addBindValue(r.resultJson());
                q.addBindValue(r.result);
                ok = q.exec();
            }
            if (!ok) *error = q.lastError().text();
            ok = ok && db.commit();
            if (!ok) {
                // The first query error is kept; the database error is used only when there was
                // none.
                if (error->isEmpty()) *error = db.lastError().text();
                db.rollback();
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Wakes the writer in every round and checks every 5 ms. True once the hand-over queue and pending
// rows are empty and the day is loaded; a deadline of 0 still checks once.
bool TemperatureChartData::waitWritten(int deadlineMs) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        wake();
        if (resultRecordQueue().size() == 0 && pendingRows() == 0 && m_dayLoaded) return true;
        if (t.elapsed() > deadlineMs) return false;
        QThread::msleep(5);
    }
}

QVector<ReportRow> TemperatureChartData::dayRows() const {
    // Each getter returns a copy taken under m_dayMutex, so a caller never sees a half-done merge
    // or swap.
    QMutexLocker lock(&m_dayMutex);
    return m_dayRows;
}

TemperatureSeries TemperatureChartData::dayTemperatures() const {
    QMutexLocker lock(&m_dayMutex);
    return m_dayTemperatures;
}

QVector<ReportRow> TemperatureChartData::searchRows() const {
    QMutexLocker lock(&m_dayMutex);
    return m_searchRows;
}

TemperatureSeries TemperatureChartData::searchTemperatures() const {
    QMutexLocker lock(&m_dayMutex);
    return m_searchTemperatures;
}

void TemperatureChartData::clearDay() {
    {
        QMutexLocker lock(&m_dayMutex);
        m_dayRows.clear();
        m_dayTemperatures.clear();
    }
    // Readers of the temperatures see the change through the version.
    ++m_temperatureVersion;
}

ReportFilter TemperatureChartData::filter() const {
    QMutexLocker lock(&m_dayMutex);
    return m_filter;
}

void TemperatureChartData::setFilter(const ReportFilter& filter) {
    QMutexLocker lock(&m_dayMutex);
    m_filter = filter;
}

void TemperatureChartData::startSearch(const ReportFilter& filter) {
    setFilter(filter);
    // Stays true until search() has swapped in the results; the task gets its own copy of the
    // filter.
    m_searching = true;
    runTask([this, filter] { search(filter); });
}

void TemperatureChartData::search(ReportFilter f) {
    const QDate today = hooks().now().date();
    QVector<ReportRow> rows;
    {
        QMutexLocker reader(&m_readMutex);
        // An invalid bound reads nothing. From the 3rd at 14:00 to the 5th at 08:00 this reads the
        // 3rd from 14:00 to the end of the day, the whole 4th, and the 5th up to 08:00; days
        // without a file are skipped.
        for (QDate d = f.from.date(); f.from.isValid() && f.to.isValid() && d <= f.to.date(); d = d.addDays(1)) {
            const QString file = ResultStatistics::fileOfDay(d, today);
            if (!QFile::exists(file)) continue;
            const QDateTime from = d == f.from.date() ? f.from : dayBegin(d);
            const QDateTime to = d == f.to.date() ? f.to : dayEnd(d);
            readRows(QStringLiteral("ResDB"), file, from, to, f.camera, f.detection, rows);
        }
    }
    TemperatureSeries temperatures;
    // Temperatures are collected only in temperature mode.
    if (f.mode == ReportFilter::TemperatureSearch)
        for (const ReportRow& r : rows) addTemperatures(r, temperatures);
    {
        QMutexLocker lock(&m_dayMutex);
        m_searchRows.swap(rows);
        m_searchTemperatures.swap(temperatures);
    }
    // Cleared before the signal, so a slot that starts another search sees no search running.
    m_searching = false;
    if (f.mode == ReportFilter::TemperatureSearch)
        emit readTempFinished();
    else
        emit readResFinished();
}

QString TemperatureChartData::exportQueries() const {
    const ReportFilter f = filter();
    const QDate today = hooks().now().date();
    QString sql;
    // Uses the same split into days as search() and writes one query line per day file that
    // exists; empty when there is none.
    for (QDate d = f.from.date(); f.from.isValid() && f.to.isValid() && d <= f.to.date(); d = d.addDays(1)) {
        if (!QFile::exists(ResultStatistics::fileOfDay(d, today))) continue;
        const QDateTime from = d == f.from.date() ? f.from : dayBegin(d);
        const QDateTime to = d == f.to.date() ? f.to : dayEnd(d);
        sql += reportQuery(from, to, f.camera, f.detection) + QLatin1Char('\n');
    }
    return sql;
}

QString TemperatureChartData::exporterProgram() {
    const QString local = QStringLiteral("./cnt_net/qlt_xls/qlt_xls");
    if (QFileInfo(local).isExecutable()) return local;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/cnt_net/qlt_xls/qlt_xls");
    if (QFileInfo(beside).isExecutable()) return beside;
    // Returns the local path even when neither path can run, so the failure shows up when the tool
    // is started.
    return local;
}

void TemperatureChartData::exportReport(int type, const QString& savePath) {
    const QString sql = exportQueries();
    QFile f(sqlFile());
    // On failure the exporter is not started and exportFinished reports false with empty text.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(sql.toUtf8()) < 0) {
        qWarning() << "export: cannot write" << sqlFile() << f.errorString();
        emit exportFinished(false, QString());
        return;
    }
    f.close();
    const int function = filter().function;
    const QStringList args{QStringLiteral("--type=%1").arg(type), QStringLiteral("--func=%1").arg(function),
                           QStringLiteral("--savePath=%1").arg(savePath),
                           QStringLiteral("--workPath=%1").arg(QDir::currentPath())};
    const QString program = exporterProgram();
    runTask([this, program, args] {
        QByteArray output;
        // Times out after 120000 ms. Success is judged only by the text "export finished\r\n" in
        // the output, and exportFinished is emitted from the pool thread.
        systemActions().runToolOutput(program, args, 120000, &output);
        const QString text = QString::fromUtf8(output);
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) qInfo().noquote() << "exporter:" << line.trimmed();
        const bool ok = text.contains(QStringLiteral("export finished\r\n"));
        qInfo() << (ok ? "true" : "false");
        emit exportFinished(ok, text);
    });
}

}  // namespace mm
