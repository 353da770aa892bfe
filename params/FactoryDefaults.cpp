/*
 * Builds the factory SQLite files a new machine starts from, and checks and repairs the result
 * statistics file at start-up. Each builder hands a callback to withDatabase, which opens a
 * uniquely named QSQLITE connection, runs the callback in one transaction and removes the
 * connection afterwards; exec runs each statement with positional bindings and logs failures.
 * makeWholeFile has the builder write a FileCommit temporary file that is committed only on
 * success. ensureStatisticsDb combines sqliteReadable, FileCommit::keepAside, makeWholeFile and
 * addStatisticsTables. The two probes open their own read-only connections.
 */
#include "params/FactoryDefaults.h"

#include "params/PasswordHash.h"
#include "params/SystemParamStore.h"
#include "params/UserCodes.h"
#include "service/FileCommit.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <functional>

namespace mm {

namespace {

// Runs fn on a private connection to path inside one transaction; the connection is removed after.
bool withDatabase(const QString& path, const std::function<bool(QSqlDatabase&)>& fn) {
    // A fresh UUID name keeps this connection apart from the default connection and from any other
    // open at the same time.
    const QString name = QStringLiteral("factory-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            db.transaction();
            ok = fn(db);
            // When the callback fails, the transaction is rolled back, so no partial file contents
            // are committed; ok also ends false when the commit itself fails.
            ok = ok ? db.commit() : (db.rollback(), false);
            db.close();
        } else {
            qWarning() << "cannot create" << path << db.lastError().text();
        }
    }
    // This runs after the block, so the QSqlDatabase handle has already been destroyed; removing a
    // connection while a handle still exists leaves it in use.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Values bind in order to the ? placeholders. Table names cannot be bound, so callers format them
// into the SQL text instead.
bool exec(QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : values) q.addBindValue(v);
    if (q.exec()) return true;
    qWarning() << "factory defaults:" << sql << q.lastError().text();
    return false;
}

}  // namespace

SystemParams factorySystemParams() {
    SystemParams p;
    p.trigInDelay[0] = 5;
    p.trigInDelay[1] = 10;
    for (int c = 0; c < 8; ++c) {
        p.exposeTime[c] = 30;
        p.adjustPlus[c] = 32;
        p.sharp[c] = 0;
        p.contrast[c] = 50;
        p.gamma[c] = 70;
        p.tempRange[c] = 1;
        p.targetDistance[c] = 100;
    }
    for (int i = 0; i < 10; ++i) p.outInitState[i] = 0;
    p.outInitState[2] = 1;  // the alarm output is closed at rest
    p.productDetectEnabled = 1;
    p.motionCorrect = -1;
    p.templateCount = 10;
    p.ngImageKeep = 100;
    p.okImageKeep = 100;
    p.screenOffTime = 600;
    p.captureSpeed = 12;
    p.inputTimeout = 60;
    p.debounceTime = 1;
    p.filterSize = 3;
    p.alarmArea = 100;
    p.minSpot = 3;
    p.maxOffset = 8000;
    p.defectEnabled = 1;
    p.spotEnabled = 1;
    p.ignoreAreaEnabled = 1;
    p.blackAreaEnabled = 1;
    p.whiteAreaEnabled = 1;
    p.whiteCountEnabled = 1;
    p.similarityEnabled = 1;
    p.statisticsEnabled = 1;
    p.logEnabled = 1;
    p.detectCount = 2;
    // This is called last so that whatever it derives sees the final values set above.
    p.deriveRunFlags();
    return p;
}

bool createParamDb(const QString& path) {
    const SystemParams p = factorySystemParams();
    return withDatabase(path, [&](QSqlDatabase& db) {
        if (!exec(db, QStringLiteral("create table if not exists sysparam(name text, value text)"))) return false;
        // One row per name, in SystemParamStore::saveOrder order, with the value text taken from
        // rowText for the factory set.
        for (const QString& row : SystemParamStore::saveOrder())
            if (!exec(db, QStringLiteral("insert into sysparam values(?, ?)"), {row, SystemParamStore::rowText(p, row)}))
                return false;
        // Only the hash of the factory advanced code is stored, never the code itself.
        if (!exec(db, QStringLiteral("insert into sysparam values('advancedCode', ?)"),
                  {hashSecret(QString::fromLatin1(UserCodes::kFactoryAdvancedCode))}))
            return false;
        // Tables cammer0..cammer7 match DetectParams::tableName for cameras 0..7. Each table gets
        // rows detect0..detect7 holding nine zero fields.
        for (int c = 0; c < 8; ++c) {
            const QString table = QStringLiteral("cammer%1").arg(c);
            if (!exec(db, QStringLiteral("create table if not exists %1(name text, value text)").arg(table))) return false;
            for (int d = 0; d < 8; ++d)
                if (!exec(db, QStringLiteral("insert into %1 values(?, ?)").arg(table),
                          {QStringLiteral("detect%1").arg(d), QStringLiteral("0 0 0 0 0 0 0 0 0")}))
                    return false;
        }
        return true;
    });
}

bool createSerialDb(const QString& path) {
    return withDatabase(path, [&](QSqlDatabase& db) {
        if (!exec(db, QStringLiteral("create table if not exists sysparam(name text, value text)"))) return false;
        // SN.db gets one row per camera, serialNB0..serialNB7, each with value '0'.
        for (int i = 0; i < 8; ++i)
            if (!exec(db, QStringLiteral("insert into sysparam values(?, '0')"), {QStringLiteral("serialNB%1").arg(i)}))
                return false;
        return true;
    });
}

namespace {

// The tables of the statistics file and its 81 hour rows (C0_D0 .. C8_D8), each added only when
// missing, so that the same step makes a new file and completes an old one. *added counts what
// was added.
bool addStatisticsTables(QSqlDatabase& db, int* added) {
    // The tables that already exist are counted first, so *added counts only the ones created
    // here. If the count query fails, before stays 0 and both tables are counted as added.
    QSqlQuery tables(db);
    int before = 0;
    if (tables.exec(QStringLiteral("select count(*) from sqlite_master where type='table' and name in "
                                   "('res_report', 'resstatistics')")) &&
        tables.next())
        before = tables.value(0).toInt();
    // The count query is released before the CREATE statements run on the same connection.
    tables.finish();
    if (!exec(db, QStringLiteral(
                      "CREATE TABLE IF NOT EXISTS res_report(idx                INTEGER PRIMARY KEY,roundstart         "
                      "VARCHAR(32) NOT NULL,detectstart        VARCHAR(32) NOT NULL,idx_camera         INT NOT "
                      "NULL,idx_detect         INT NOT NULL,roi_detail         TEXT NOT NULL,roi_result         "
                      "TEXT NOT NULL,result             tinyint NOT NULL,description        TEXT)")))
        return false;
    if (!exec(db, QStringLiteral("create table if not exists resstatistics(name text, value1 text, value2 text)")))
        return false;
    *added += 2 - before;
    // One zero per hour, giving 24 space-separated zeros for each of value1 and value2.
    QStringList zeros;
    for (int h = 0; h < 24; ++h) zeros << QStringLiteral("0");
    const QString hours = zeros.join(QLatin1Char(' '));
    // Both bounds are inclusive, so there are 9 x 9 = 81 names, C0_D0 through C8_D8.
    for (int c = 0; c <= 8; ++c) {
        for (int d = 0; d <= 8; ++d) {
            const QString name = QStringLiteral("C%1_D%2").arg(c).arg(d);
            QSqlQuery q(db);
            // The row is inserted only when no row of that name exists, which makes the step
            // repeatable. The name is bound twice, once as a value and once in the check.
            q.prepare(QStringLiteral("insert into resstatistics select ?, ?, ? "
                                     "where not exists (select 1 from resstatistics where name=?)"));
            for (const QVariant& v : {QVariant(name), QVariant(hours), QVariant(hours), QVariant(name)})
                q.addBindValue(v);
            if (!q.exec()) {
                qWarning() << "statistics file: adding row" << name << "failed:" << q.lastError().text();
                return false;
            }
            *added += q.numRowsAffected() > 0 ? 1 : 0;
        }
    }
    return true;
}

}  // namespace

bool createStatisticsDb(const QString& path) {
    int added = 0;
    // A new file has no rows yet, so the count is not needed and is dropped.
    return withDatabase(path, [&](QSqlDatabase& db) { return addStatisticsTables(db, &added); });
}

bool ensureStatisticsDb(const QString& path, bool* changed) {
    if (changed) *changed = false;
    // A file that exists but does not read as SQLite is kept aside rather than deleted. An empty
    // result from keepAside means it could not be moved, so the file is not rebuilt.
    if (QFileInfo::exists(path) && !sqliteReadable(path)) {
        const QString aside = FileCommit::keepAside(path);
        if (aside.isEmpty()) {
            qCritical() << path << "is not a database and cannot be moved aside";
            return false;
        }
        qWarning() << path << "is not a database; kept aside as" << aside << "and made again";
    }
    // After a successful move aside the path no longer exists, so this branch also rebuilds the
    // file.
    if (!QFileInfo::exists(path)) {
        if (!makeWholeFile(path, &createStatisticsDb)) return false;
        if (changed) *changed = true;
        return true;
    }
    int added = 0;
    // A readable file is completed in place in one transaction; rows already present keep their
    // counts.
    if (!withDatabase(path, [&](QSqlDatabase& db) { return addStatisticsTables(db, &added); })) return false;
    if (added > 0) qWarning() << path << "lacked" << added << "of its tables and hour rows; added";
    if (changed) *changed = added > 0;
    return true;
}

bool makeWholeFile(const QString& path, bool (*create)(const QString&)) {
    // prepare returns the temporary path that create() writes to; the real path is not touched
    // until commit.
    const QString tmp = FileCommit::prepare(path);
    if (!create(tmp)) {
        FileCommit::prepare(path);  // nothing half made stays behind
        return false;
    }
    // Only here does the finished file take the real path.
    return FileCommit::commit(path);
}

bool sqliteReadable(const QString& path) {
    // A missing path or a directory returns false before any connection is opened.
    if (!QFileInfo(path).isFile()) return false;
    const QString name = QStringLiteral("probe-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Read-only, so the probe neither creates nor changes the file.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            // Opening can succeed on a file that is not a database; this query over sqlite_master
            // is what actually reads it.
            ok = q.exec(QStringLiteral("select count(*) from sqlite_master")) && q.next();
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool sqliteHasTable(const QString& path, const QString& table) {
    if (!QFile::exists(path)) return false;
    const QString name = QStringLiteral("probe-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("select count(*) from sqlite_master where type='table' and name=?"));
            q.addBindValue(table);
            // True only when the query runs and finds at least one table of that exact name.
            ok = q.exec() && q.next() && q.value(0).toInt() > 0;
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}  // namespace mm
