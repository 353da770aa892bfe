/*
 * Keeps the publisher's results and retained messages in an SQLite file, so they outlive a
 * restart. open() must succeed before the other calls. It creates an outbox of results ordered by
 * an autoincrement id, a table with one retained payload per topic (with a version and a sent
 * flag), and a meta table holding the dropped count. Results are appended up to a capacity, read
 * in id order after a given id, and deleted one by one once acknowledged. m_size caches the outbox
 * count, so the capacity check needs no query.
 */
#include "core/publish/PublishQueue.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace mm {

// Each instance gets its own Qt connection name, so two queues never share a connection. Capacity
// is clamped to at least 1.
PublishQueue::PublishQueue(QString path, int capacity)
    : m_path(std::move(path)),
      m_connection(QStringLiteral("publish-queue-") + QUuid::createUuid().toString(QUuid::Id128)),
      m_capacity(capacity < 1 ? 1 : capacity) {}

PublishQueue::~PublishQueue() {
    if (QSqlDatabase::contains(m_connection)) {
        { QSqlDatabase db = QSqlDatabase::database(m_connection, false); db.close(); }
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool PublishQueue::exec(const char* sql) {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (q.exec(QString::fromLatin1(sql))) return true;
    qWarning().noquote() << "Publisher: queue" << m_path << ":" << q.lastError().text();
    return false;
}

bool PublishQueue::open() {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    if (!db.open()) {
        qWarning().noquote() << "Publisher: queue" << m_path << "cannot be opened:" << db.lastError().text();
        return false;
    }
    // WAL with full synchronisation: a commit is on the disk before append() returns.
    m_open = exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=FULL") &&
             exec("CREATE TABLE IF NOT EXISTS outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, topic TEXT NOT NULL, "
                  "payload BLOB NOT NULL)") &&
             exec("CREATE TABLE IF NOT EXISTS retained (topic TEXT PRIMARY KEY, payload BLOB NOT NULL, "
                  "version INTEGER NOT NULL, sent INTEGER NOT NULL)") &&
             exec("CREATE TABLE IF NOT EXISTS publishmeta (name TEXT PRIMARY KEY, value INTEGER NOT NULL)");
    if (!m_open) return false;
    QSqlQuery q(db);
    // The count, the dropped total and the highest version are restored, so after a restart the
    // capacity check is right and new versions keep rising. On an empty retained table MAX yields
    // NULL, which reads as 0.
    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM outbox")) && q.next()) m_size = q.value(0).toInt();
    if (q.exec(QStringLiteral("SELECT value FROM publishmeta WHERE name='dropped'")) && q.next())
        m_dropped = q.value(0).toLongLong();
    if (q.exec(QStringLiteral("SELECT MAX(version) FROM retained")) && q.next()) m_version = q.value(0).toLongLong();
    if (m_size > 0) qInfo().noquote() << "Publisher:" << m_size << "queued results from before wait for the broker";
    return true;
}

void PublishQueue::setMeta(const char* name, std::int64_t value) {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO publishmeta (name, value) VALUES (?, ?)"));
    q.addBindValue(QString::fromLatin1(name));
    q.addBindValue(qint64(value));
    // The result is not checked; a failure leaves the stored dropped count behind.
    q.exec();
}

int PublishQueue::append(const std::vector<std::pair<QString, QByteArray>>& messages) {
    if (!m_open || messages.empty()) return 0;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // All inserts and the dropped count share one transaction. With capacity 100, size 98 and five
    // messages, two are stored and three are refused.
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO outbox (topic, payload) VALUES (?, ?)"));
    int stored = 0;
    std::int64_t refused = 0;
    for (const auto& m : messages) {
        if (m_size >= m_capacity) {
            ++refused;
            continue;
        }
        q.addBindValue(m.first);
        q.addBindValue(m.second);
        if (!q.exec()) {
            qWarning().noquote() << "Publisher: a result cannot be queued:" << q.lastError().text();
            ++refused;
            continue;
        }
        ++m_size;
        ++stored;
    }
    if (refused > 0) {
        // Only the first refusal of a burst is logged, while m_burst still counts every refusal in
        // that burst.
        if (m_burst == 0)
            qWarning().noquote() << QStringLiteral("Publisher: the queue is full (%1 results wait for the broker); "
                                                   "further results are dropped and counted")
                                        .arg(m_capacity);
        m_burst += refused;
        m_dropped += refused;
        setMeta("dropped", m_dropped);
    }
    if (!db.commit()) {
        qWarning().noquote() << "Publisher: queued results cannot be committed:" << db.lastError().text();
        db.rollback();
        return 0;
    }
    return stored;
}

// afterId lets the caller read past messages already in flight without removing them; if the query
// fails, the list is empty.
std::vector<PublishQueue::Message> PublishQueue::next(std::int64_t afterId, int limit) {
    std::vector<Message> out;
    if (!m_open || limit <= 0) return out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT id, topic, payload FROM outbox WHERE id > ? ORDER BY id LIMIT ?"));
    q.addBindValue(qint64(afterId));
    q.addBindValue(limit);
    if (!q.exec()) return out;
    while (q.next()) out.push_back({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toByteArray()});
    return out;
}

bool PublishQueue::remove(std::int64_t id) {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("DELETE FROM outbox WHERE id = ?"));
    q.addBindValue(qint64(id));
    if (!q.exec()) return false;
    // The count drops only when a row was really deleted, so a repeated acknowledgement cannot
    // make it drift.
    if (q.numRowsAffected() > 0) --m_size;
    // The end of a burst is logged once, when there is room again.
    if (m_burst > 0 && m_size < m_capacity) {
        qWarning().noquote() << "Publisher: the queue takes results again;" << m_burst << "were dropped while it was full,"
                             << m_dropped << "in all";
        m_burst = 0;
    }
    return true;
}

bool PublishQueue::setRetained(const QString& topic, const QByteArray& payload) {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // The row for the topic is replaced by a new, higher version marked unsent.
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO retained (topic, payload, version, sent) VALUES (?, ?, ?, 0)"));
    q.addBindValue(topic);
    q.addBindValue(payload);
    q.addBindValue(qint64(++m_version));
    return q.exec();
}

std::vector<PublishQueue::Retained> PublishQueue::unsentRetained() {
    std::vector<Retained> out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // Ordered by version, so the oldest pending topic comes first.
    if (!q.exec(QStringLiteral("SELECT topic, payload, version FROM retained WHERE sent = 0 ORDER BY version"))) return out;
    while (q.next()) out.push_back({q.value(0).toString(), q.value(1).toByteArray(), q.value(2).toLongLong()});
    return out;
}

bool PublishQueue::retainedSent(const QString& topic, std::int64_t version) {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // Matching the version means an acknowledgement for an older payload cannot mark a newer
    // replacement as sent.
    q.prepare(QStringLiteral("UPDATE retained SET sent = 1 WHERE topic = ? AND version = ?"));
    q.addBindValue(topic);
    q.addBindValue(qint64(version));
    return q.exec();
}

// Marks every topic's latest payload unsent, so unsentRetained() returns all of them again.
bool PublishQueue::resendRetained() { return exec("UPDATE retained SET sent = 0"); }

}  // namespace mm
