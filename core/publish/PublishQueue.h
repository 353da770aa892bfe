#pragma once
// The publisher's store on disk: the results waiting for the broker, in order, and the latest
// retained message of each topic. Bounded: a result beyond the bound is not stored but counted
// (the count survives restarts) and each burst of such results is logged. Committed with full
// synchronisation, so that a killed monitor or a power cut loses nothing that was queued.
//
// Not thread-safe: the publisher's thread opens and uses it alone.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace mm {

class PublishQueue {
public:
    struct Message {
        std::int64_t id = 0;  // increases with every message ever queued: the message's sequence number
        QString topic;
        QByteArray payload;
    };
    struct Retained {
        QString topic;
        QByteArray payload;
        std::int64_t version = 0;  // changes with every new payload of the topic
    };

    static QString defaultPath() { return QStringLiteral("./publish-queue.db"); }
    static constexpr int kDefaultCapacity = 20000;

    explicit PublishQueue(QString path = defaultPath(), int capacity = kDefaultCapacity);
    ~PublishQueue();
    PublishQueue(const PublishQueue&) = delete;
    PublishQueue& operator=(const PublishQueue&) = delete;

    // Opens (and makes) the file; false (logged) when it cannot be used.
    bool open();
    bool isOpen() const { return m_open; }

    // Appends the messages in one transaction; those beyond the bound are counted as dropped.
    // Returns how many were stored.
    int append(const std::vector<std::pair<QString, QByteArray>>& messages);
    // Up to `limit` queued messages with an id above `afterId`, oldest first.
    std::vector<Message> next(std::int64_t afterId, int limit);
    // The broker took message `id`.
    bool remove(std::int64_t id);
    int size() const { return m_size; }
    int capacity() const { return m_capacity; }
    // Results refused because the queue was full, since the file was made.
    std::int64_t dropped() const { return m_dropped; }

    // Replaces the retained message of the topic (marked unsent).
    bool setRetained(const QString& topic, const QByteArray& payload);
    // Retained messages not yet taken by the broker.
    std::vector<Retained> unsentRetained();
    // The broker took this version of the topic's retained message.
    bool retainedSent(const QString& topic, std::int64_t version);
    // Every retained message is to be sent again (after a new connection).
    bool resendRetained();

private:
    bool exec(const char* sql);
    void setMeta(const char* name, std::int64_t value);

    QString m_path;
    QString m_connection;
    int m_capacity;
    bool m_open = false;
    int m_size = 0;
    std::int64_t m_dropped = 0;
    std::int64_t m_burst = 0;  // dropped in the present overflow burst
    std::int64_t m_version = 0;
};

}  // namespace mm
