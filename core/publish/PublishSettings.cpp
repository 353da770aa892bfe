/*
 * Checks, compares and stores the publisher's settings. PublishSettings checks its fields in a
 * fixed order and reports only the first problem. PublishSettingsStore keeps each setting as a
 * name/value row in one SQLite table. Each load or save opens its own uniquely named Connection,
 * which is removed when it goes out of scope. Save creates the file with owner-only rights before
 * SQLite opens it, then writes every row in one transaction. Load starts from the defaults and
 * overwrites only the names it recognises.
 */
#include "core/publish/PublishSettings.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace mm {

namespace {

// A topic level may not hold the wildcards or the separator; the prefix may hold separators.
bool topicLevelOk(const QString& s, bool separatorsAllowed) {
    // The length is counted in UTF-16 units, not in bytes.
    if (s.isEmpty() || s.size() > 100) return false;
    for (const QChar ch : s) {
        if (ch == QLatin1Char('+') || ch == QLatin1Char('#') || ch.unicode() < 0x20) return false;
        if (!separatorsAllowed && ch == QLatin1Char('/')) return false;
    }
    // Only a string that still holds slashes gets this far, so this test matters for the prefix
    // alone: "plant/line1" passes, while "plant//line1", "/plant" and "plant/" fail as empty
    // levels.
    return !s.startsWith(QLatin1Char('/')) && !s.endsWith(QLatin1Char('/')) && !s.contains(QLatin1String("//"));
}

// One connection per use, named uniquely, so that the store can be used from any thread.
class Connection {
public:
    explicit Connection(const QString& path)
        : m_name(QStringLiteral("publish-settings-") + QUuid::createUuid().toString(QUuid::Id128)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        m_open = db.open();
        if (!m_open) qWarning().noquote() << "Publisher: settings file" << path << "cannot be opened:" << db.lastError().text();
    }
    ~Connection() {
        { QSqlDatabase db = QSqlDatabase::database(m_name, false); db.close(); }
        // The handle above lives in its own block, so this method's copy of the connection is gone
        // before removeDatabase runs; callers must likewise drop the copies db() hands out before
        // the Connection is destroyed.
        QSqlDatabase::removeDatabase(m_name);
    }
    bool open() const { return m_open; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
    bool m_open = false;
};

const char* const kCreate = "CREATE TABLE IF NOT EXISTS publishparam (name TEXT PRIMARY KEY, value TEXT NOT NULL)";

}  // namespace

QString PublishSettings::problem() const {
    if (!topicLevelOk(machine, false))
        return QStringLiteral("the machine name must be 1 to 100 characters without '/', '+' or '#'");
    if (!topicLevelOk(prefix, true))
        return QStringLiteral("the topic prefix must be 1 to 100 characters without '+', '#', empty levels or an outer '/'");
    if (host.trimmed().isEmpty()) return QStringLiteral("no broker host is set");
    if (port < 1 || port > 65535) return QStringLiteral("the broker port must be 1 to 65535");
    // The limit is on UTF-8 bytes: 40000 two-byte characters give 80000 bytes and fail.
    if (effectiveClientId().toUtf8().size() > 65535) return QStringLiteral("the client id is too long");
    // With TLS on and no CA file, nothing is checked here.
    if (tls && !caFile.isEmpty() && !QFileInfo(caFile).isReadable())
        return QStringLiteral("the CA file %1 cannot be read").arg(caFile);
    // A user name without a password is accepted.
    if (user.isEmpty() && !password.isEmpty()) return QStringLiteral("a password is set without a user name");
    return QString();
}

QString PublishSettings::effectiveClientId() const {
    // For example, machine "press7" with no client id gives "mold-monitor-press7".
    return clientId.isEmpty() ? QStringLiteral("mold-monitor-") + machine : clientId;
}

// For example, prefix "moldmonitor", machine "press7" and leaf "status" give
// "moldmonitor/press7/status".
QString PublishSettings::topic(const QString& leaf) const { return prefix + QLatin1Char('/') + machine + QLatin1Char('/') + leaf; }

bool PublishSettings::operator==(const PublishSettings& o) const {
    return enabled == o.enabled && machine == o.machine && host == o.host && port == o.port && clientId == o.clientId &&
           user == o.user && password == o.password && tls == o.tls && caFile == o.caFile && prefix == o.prefix;
}

PublishSettingsStore::PublishSettingsStore(QString path) : m_path(std::move(path)) {}

PublishSettings PublishSettingsStore::load() const {
    PublishSettings s;
    // A missing file is not created here, so loading never makes a file.
    if (!QFile::exists(m_path)) return s;
    Connection c(m_path);
    if (!c.open()) return s;
    QSqlQuery q(c.db());
    if (!q.exec(QStringLiteral("SELECT name, value FROM publishparam"))) {
        qWarning().noquote() << "Publisher: settings in" << m_path << "cannot be read:" << q.lastError().text();
        return s;
    }
    // Names missing from the table keep their defaults. A port that is not a number reads as 0,
    // which problem() then reports.
    while (q.next()) {
        const QString name = q.value(0).toString();
        const QString value = q.value(1).toString();
        if (name == QLatin1String("enabled")) s.enabled = value == QLatin1String("1");
        else if (name == QLatin1String("machine")) s.machine = value;
        else if (name == QLatin1String("host")) s.host = value;
        else if (name == QLatin1String("port")) s.port = value.toInt();
        else if (name == QLatin1String("clientId")) s.clientId = value;
        else if (name == QLatin1String("user")) s.user = value;
        else if (name == QLatin1String("password")) s.password = value;
        else if (name == QLatin1String("tls")) s.tls = value == QLatin1String("1");
        else if (name == QLatin1String("caFile")) s.caFile = value;
        else if (name == QLatin1String("prefix")) s.prefix = value;
    }
    return s;
}

bool PublishSettingsStore::save(const PublishSettings& s) const {
    // The password is kept readable for the broker login: only the monitor's user may read the
    // file, from before the first byte is written (SQLite gives its journal the same rights).
    {
        QFile f(m_path);
        // The exists test comes first because opening an existing file WriteOnly would truncate
        // it. The empty file is made only so that its rights can be set before SQLite writes
        // anything.
        if (!f.exists() && !f.open(QIODevice::WriteOnly)) {
            qWarning().noquote() << "Publisher: settings file" << m_path << "cannot be made:" << f.errorString();
            return false;
        }
    }
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    bool ok = false;
    {
        Connection c(m_path);
        if (!c.open()) return false;
        // db and q are declared after c, so they are destroyed before c's destructor removes the
        // connection.
        QSqlDatabase db = c.db();
        QSqlQuery q(db);
        // If the table cannot be made or the transaction cannot begin, the loop below writes
        // nothing and the rollback path is taken.
        ok = q.exec(QString::fromLatin1(kCreate)) && db.transaction();
        const std::pair<const char*, QString> rows[] = {
            {"enabled", s.enabled ? QStringLiteral("1") : QStringLiteral("0")},
            {"machine", s.machine},
            {"host", s.host},
            {"port", QString::number(s.port)},
            {"clientId", s.clientId},
            {"user", s.user},
            {"password", s.password},
            {"tls", s.tls ? QStringLiteral("1") : QStringLiteral("0")},
            {"caFile", s.caFile},
            {"prefix", s.prefix},
        };
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO publishparam (name, value) VALUES (?, ?)"));
        for (const auto& row : rows) {
            if (!ok) break;
            q.addBindValue(QString::fromLatin1(row.first));
            // A null QString would bind as SQL NULL and break the NOT NULL rule, so an empty
            // string is stored instead.
            q.addBindValue(row.second.isNull() ? QStringLiteral("") : row.second);
            ok = q.exec();
        }
        // Either every row is committed or none is: after any failure the rollback runs and ok
        // stays false.
        ok = ok ? db.commit() : (db.rollback(), false);
        if (!ok) qWarning().noquote() << "Publisher: settings cannot be written to" << m_path << ":" << q.lastError().text();
    }
    return ok;
}

}  // namespace mm
