/*
 * Opens the monitor's SQLite connections by name and restores a parameter file from the default
 * folder when it lacks its table. The bad file is moved aside first, and the repair stops when
 * that move fails, so nothing is ever copied over an existing file. A connection name that is
 * already registered is reused.
 */
#include "params/Databases.h"

#include "params/FactoryDefaults.h"
#include "service/FileCommit.h"

#include <QDebug>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>

namespace mm {

QString Databases::paramFileErrorText() {
    return QStringLiteral("系统参数文件错误，请还原\n参数组或联系供应商！");
}

bool Databases::repairFromDefault(const QString& file, const QString& table, bool* repaired) {
    // A file that already holds the table returns at once and leaves *repaired untouched; from
    // here on *repaired is set even when the repair fails.
    if (sqliteHasTable(file, table)) return true;
    if (repaired) *repaired = true;
    if (QFile::exists(file)) {
        const QString aside = FileCommit::keepAside(file);
        if (!aside.isEmpty())
            qWarning() << file << "is not a usable parameter database; kept aside as" << aside;
        else
            qCritical() << file << "is not a usable parameter database and cannot be moved aside";
    } else {
        qWarning() << file << "is missing; restoring the default copy";
    }
    // The default copy is looked up relative to the working directory, e.g.
    // ./paraGroup/default/PARAM.db.
    const QString source = QStringLiteral("./paraGroup/default/") + file;
    if (QFile::exists(file)) return false;  // the bad file could not be moved: leave it alone
    // Copied under a temporary name first: an interruption never leaves a half copy behind.
    if (!FileCommit::copy(source, file)) {
        qCritical() << "cannot copy" << source << "to" << file;
        return false;
    }
    // Owner read-write, group and others read-only.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // The restored copy counts as usable only when it holds the table too.
    return sqliteHasTable(file, table);
}

namespace {
bool open(const char* connection, const QString& file) {
    // An existing connection is fetched without being opened, so setDatabaseName takes effect
    // before the open below.
    QSqlDatabase db = QSqlDatabase::contains(QLatin1String(connection))
                          ? QSqlDatabase::database(QLatin1String(connection), false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(connection));
    db.setDatabaseName(file);
    if (db.open()) return true;
    qCritical() << "cannot open" << file << db.lastError().text();
    return false;
}
}  // namespace

bool Databases::openParamAndSerial(bool* repaired) {
    // Both files are repaired and opened even when the first fails, because the two results are
    // combined only at the end.
    const bool param = repairFromDefault(QStringLiteral("PARAM.db"), QStringLiteral("sysparam"), repaired) &&
                       open(kParam, QStringLiteral("PARAM.db"));
    const bool serial = repairFromDefault(QStringLiteral("SN.db"), QStringLiteral("sysparam"), repaired) &&
                        open(kSerial, QStringLiteral("SN.db"));
    return param && serial;
}

bool Databases::openRecord() { return open(kRecord, QStringLiteral("RECORD.db")); }

void Databases::closeAll() {
    // Only registered names are fetched, so closing never adds a connection.
    for (const char* name : {kSerial, kParam, kRecord})
        if (QSqlDatabase::contains(QLatin1String(name))) QSqlDatabase::database(QLatin1String(name), false).close();
}

}  // namespace mm
