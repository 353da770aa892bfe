/*
 * Keeps the stored form of the advanced code in a file-local string that load and setAdvancedCode
 * set, and checks login entries against it and against the operator password. Until load runs,
 * isAdvancedEntry compares the entry against the factory code text itself.
 */
#include "params/UserCodes.h"

#include "params/PasswordHash.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace mm {

namespace {
QString& storedAdvancedCode() {
    static QString stored;
    return stored;
}
}  // namespace

void UserCodes::load(const QString& connection) {
    QSqlQuery q(QSqlDatabase::database(connection));
    q.prepare(QStringLiteral("select value from sysparam where name='advancedCode'"));
    if (q.exec() && q.next()) {
        const QString value = q.value(0).toString();
        if (!value.isEmpty()) {
            storedAdvancedCode() = value;
            // A value that isHashedSecret rejects is hashed and rewritten through setAdvancedCode.
            // If that update fails, the plain value stays in memory.
            if (!isHashedSecret(value)) setAdvancedCode(value, connection);  // an older plain entry
            return;
        }
    }
    // This is reached when the query fails, finds no row or reads an empty value.
    storedAdvancedCode() = hashSecret(QString::fromLatin1(kFactoryAdvancedCode));
    QSqlQuery ins(QSqlDatabase::database(connection));
    ins.prepare(QStringLiteral("insert into sysparam values('advancedCode', ?)"));
    ins.addBindValue(storedAdvancedCode());
    if (!ins.exec()) qWarning() << "sysparam: advanced code row not created:" << ins.lastError().text();
}

bool UserCodes::setAdvancedCode(const QString& code, const QString& connection) {
    // An empty code is refused without touching the database.
    if (code.isEmpty()) return false;
    const QString stored = hashSecret(code);
    QSqlQuery q(QSqlDatabase::database(connection));
    q.prepare(QStringLiteral("update sysparam set value=? where name='advancedCode'"));
    q.addBindValue(stored);
    if (!q.exec()) {
        qWarning() << "sysparam: advanced code not stored:" << q.lastError().text();
        return false;
    }
    // Memory is updated only after the database accepted the value, so the two agree.
    storedAdvancedCode() = stored;
    return true;
}

bool UserCodes::isAdvancedEntry(const QString& entry, bool passwordEnabled, const QDateTime& now) {
    QString stored = storedAdvancedCode();
    if (stored.isEmpty()) stored = QString::fromLatin1(kFactoryAdvancedCode);
    if (!passwordEnabled) return secretMatches(stored, entry);
    const QString hour = now.toString(QStringLiteral("MMddhh"));
    // For example, at 09h on 14 March the suffix is "031409": the entry "<code>031409" is cut back
    // to the code. An entry that is the suffix alone or shorter is refused.
    if (entry.size() <= hour.size() || !entry.endsWith(hour)) return false;
    return secretMatches(stored, entry.left(entry.size() - hour.size()));
}

int UserCodes::levelFor(const QString& entry, const SystemParams& params, const QDateTime& now) {
    // The advanced code is checked first, so an entry that matches both gives level 2.
    if (isAdvancedEntry(entry, params.passwordEnabled != 0, now)) return 2;
    if (params.passwordMatches(entry)) return 1;
    return 0;
}

}  // namespace mm
