/*
 * Keeps the operator record log: a SQLite file RECORD.db reached through the shared connection
 * named Databases::kRecord, plus time.txt, which holds the date the live file belongs to. startup
 * must run first: it repairs or creates the file, opens the connection, reads the date (or writes
 * today's) and runs the day check once. InsertRecord and ClearRecord reuse the shared connection.
 * SlotCheckDate closes that connection, renames the file to ./RECORD/<date>.db, makes a fresh file
 * and moves both g_liveDate and time.txt to today. listDays builds its list from the archive file
 * names.
 */
#include "records/RecordLog.h"

#include "text/TextTable.h"
#include "params/Databases.h"
#include "params/FactoryDefaults.h"
#include "service/FileCommit.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QTime>
#include <QUuid>

namespace mm {

namespace {
const QString kLive = QStringLiteral("RECORD.db");
const QString kTimeFile = QStringLiteral("time.txt");
// Date of the live file as "yyyy-MM-dd". It stays empty until startup, and SlotCheckDate compares
// it with today.
QString g_liveDate;

// Returns the shared connection, adding it on first use. It reopens RECORD.db whenever the
// connection is closed, so after SlotCheckDate closes it the next call lands on the new file. The
// handle is returned even when open fails, so callers must test isOpen.
QSqlDatabase recordDb() {
    const QString name = QLatin1String(Databases::kRecord);
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (!db.isOpen()) {
        db.setDatabaseName(kLive);
        if (!db.open()) qWarning() << "operation log cannot be opened:" << db.lastError().text();
    }
    return db;
}

// Used by startup and SlotCheckDate, and both ignore the result, so a failed write only shows up
// as a stale date at the next start.
bool writeLiveDate(const QString& date) { return FileCommit::replace(kTimeFile, date.toUtf8(), kTimeFile); }
}  // namespace

// A function-local static gives one Sources for the process, holding the header's defaults until a
// caller replaces members.
RecordLog::Sources& RecordLog::sources() {
    static Sources s;
    return s;
}

QString RecordLog::liveDate() { return g_liveDate; }

bool RecordLog::createLogFile(const QString& path) {
    // A unique connection name keeps this short-lived connection apart from the shared kRecord
    // connection.
    const QString name = QStringLiteral("record-create-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS RECORD(recordtime     VARCHAR(255),recordpassword "
                                       "VARCHAR(255),remarks        VARCHAR(1024))"));
            // The marker row is skipped when the table could not be made. Because the table uses
            // IF NOT EXISTS and the insert has no key, running this on an existing log adds one
            // more marker row each time.
            ok = ok && q.exec(QStringLiteral(
                           "INSERT INTO RECORD VALUES('00.00.00', 'auto', '自动条目,生成新的数据库')"));
            if (!ok) qWarning() << "operation log" << path << "cannot be created:" << q.lastError().text();
            db.close();
        } else {
            qWarning() << "operation log" << path << "cannot be opened:" << db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool RecordLog::makeLogFile(const QString& path) {
    // An existing file (an archive rename that failed) is reused and only gains a marker row; a
    // new one is made under a temporary name, so that it is there whole or not at all.
    if (QFileInfo::exists(path)) return createLogFile(path);
    // FileCommit::prepare supplies a temporary path and the table is built there. A failed build
    // returns false before commit, so path is never committed half-made.
    const QString tmp = FileCommit::prepare(path);
    if (!createLogFile(tmp)) {
        FileCommit::prepare(path);
        return false;
    }
    return FileCommit::commit(path);
}

bool RecordLog::ensureLogFile(const QString& path) {
    // keepAside returns the new name of the moved file, or empty. Empty means the unreadable file
    // still sits on the path, so nothing can be made there.
    if (QFileInfo::exists(path) && !sqliteReadable(path)) {
        const QString aside = FileCommit::keepAside(path);
        if (aside.isEmpty()) {
            qCritical() << "operation log" << path << "is not a database and cannot be moved aside";
            return false;
        }
        qWarning() << "operation log" << path << "is not a database; kept aside as" << aside;
    }
    // A log without its table (an empty file left by an interruption) would drop every record.
    if (QFileInfo::exists(path) && sqliteHasTable(path, QStringLiteral("RECORD"))) return true;
    if (QFileInfo::exists(path)) qWarning() << "operation log" << path << "has no table RECORD; made again";
    // After a move aside the path is free, so a fresh file is built. A file that exists without
    // the table goes down makeLogFile's reuse branch instead, where CREATE TABLE IF NOT EXISTS
    // adds the table and the marker row.
    return makeLogFile(path);
}

void RecordLog::startup() {
    // Runs before recordDb so the shared connection opens a file that has its table. Opening a
    // missing path with SQLite would create an empty, tableless file. The result is ignored: if
    // the log stays unusable, InsertRecord drops rows with a warning.
    ensureLogFile(kLive);
    recordDb();
    QDir().mkpath(QStringLiteral("./RECORD"));
    QDir().mkpath(QStringLiteral("./ResStatistics"));
    QFile f(kTimeFile);
    QString date;
    // Reads only the first whitespace-separated token. A missing or unreadable file leaves date
    // empty.
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&f);
        in >> date;
    }
    // An empty file, or text that is not a valid yyyy-MM-dd date, is replaced by today's date,
    // which is also written back to time.txt.
    if (date.isEmpty() || !QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).isValid()) {
        if (!date.isEmpty()) qWarning() << "time.txt holds no date:" << date << "; taking today";
        date = sources().today().toString(QStringLiteral("yyyy-MM-dd"));
        writeLiveDate(date);
    }
    g_liveDate = date;
    // If time.txt held an earlier date, the live file is archived under that date right here, at
    // start.
    SlotCheckDate();
}

QString RecordLog::levelName(int level, int language) {
    // Only levels 2 and 1 have their own texts; every other value, including negatives, takes the
    // third. The chosen text goes through tz with the language.
    const char* zh = level == 2 ? "高级用户" : level == 1 ? "初级用户" : "未登录";
    return tz(zh, language);
}

void RecordLog::InsertRecord(const QString& remarks) {
    QSqlDatabase db = recordDb();
    if (!db.isOpen()) {
        qWarning() << "operation record dropped:" << remarks;
        return;
    }
    // Uses the timeOfDay seam when it is set, otherwise the wall clock. Both give the dotted
    // hh.mm.ss form also used by the marker row.
    const QString time = sources().timeOfDay ? sources().timeOfDay()
                                             : QTime::currentTime().toString(QStringLiteral("hh.mm.ss"));
    QSqlQuery q(db);
    // With bound values, quotes inside remarks cannot break the statement.
    q.prepare(QStringLiteral("INSERT INTO RECORD VALUES(?, ?, ?)"));
    q.addBindValue(time);
    q.addBindValue(levelName(sources().userLevel()));
    q.addBindValue(remarks);
    if (!q.exec()) qWarning() << "operation record dropped:" << remarks << q.lastError().text();
}

void RecordLog::ClearRecord() {
    QSqlDatabase db = recordDb();
    // A closed log is skipped silently, unlike InsertRecord, which logs what it drops.
    if (!db.isOpen()) return;
    QSqlQuery q(db);
    // The table stays and only its rows go, including the marker row.
    if (!q.exec(QStringLiteral("DELETE FROM RECORD"))) qWarning() << "operation log not cleared:" << q.lastError().text();
}

bool RecordLog::SlotCheckDate() {
    const QString today = sources().today().toString(QStringLiteral("yyyy-MM-dd"));
    if (today == g_liveDate) return false;
    const QString name = QLatin1String(Databases::kRecord);
    // database(name, false) fetches the handle without opening it, so only an already open
    // connection gets closed.
    if (QSqlDatabase::contains(name)) QSqlDatabase::database(name, false).close();
    // The archive is named after the date the live file belonged to, not after today. After
    // several days without a check, it still carries the last live date.
    const QString archive = QStringLiteral("%1/%2.db").arg(QDir(QStringLiteral("./RECORD")).absolutePath(), g_liveDate);
    // When the rename fails (an archive of that date exists already) the live log stays and
    // only gains another marker row: nothing is lost.
    if (!QFile::rename(kLive, archive)) qWarning() << "operation log could not be archived as" << archive;
    // The result is ignored; the next recordDb call opens whatever RECORD.db is present.
    makeLogFile(kLive);
    // Pauses only when the wait seam is set.
    if (sources().wait) sources().wait(300);
    // The in-memory date and time.txt move to today even when archiving failed, so the rotation is
    // not retried on every check.
    g_liveDate = today;
    writeLiveDate(today);
    return true;
}

// Today comes first. entryList returns names in ascending order, and yyyy-MM-dd names sort by
// date, so walking the list backwards gives newest first.
QStringList RecordLog::listDays() {
    QStringList days{sources().today().toString(QStringLiteral("yyyy-MM-dd"))};
    QStringList files = QDir(QStringLiteral("./RECORD")).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    for (int i = files.size() - 1; i >= 0; --i) days << QString(files[i]).remove(QStringLiteral(".db"));
    return days;
}

}  // namespace mm
