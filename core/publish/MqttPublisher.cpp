/*
 * Publishes inspection results and retained messages, including NG pictures, to an MQTT broker
 * from one background thread. Callers hand items over through a mutex-guarded list. The thread
 * moves them into a PublishQueue on disk, where results are appended and retained topics kept by
 * version. Session then sends at most kWindow results at a time with QoS 1 and removes each result
 * from the queue only when the broker acknowledges it, so unacknowledged results stay queued and
 * are sent again after a reconnect. Failed connections are retried after 1, 2, 4 and up to 60
 * seconds. The online topic is set to "1" on connect and to "0" by the goodbye or by the last
 * will.
 */
#include "core/publish/MqttPublisher.h"

#include "core/publish/PublishQueue.h"

#include <QDebug>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

namespace mm {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKeepAliveS = 30;
constexpr int kWindow = 20;          // results on their way at once
constexpr int kLoopTimeoutMs = 100;  // longest wait of the network loop for new hand-overs
constexpr int kGoodbyeMs = 1000;     // longest wait for the broker to take the goodbye

const char* const kOnline = "online";

struct LibInit {
    LibInit() { mosquitto_lib_init(); }
};

void initLibrary() { static LibInit once; }

// Example: id 7 with {"a":1} gives {"seq":7,"a":1}, and with {} it gives {"seq":7}. A payload that
// does not start with '{' is returned unchanged.
QByteArray withSeq(std::int64_t id, const QByteArray& payload) {
    if (!payload.startsWith('{')) return payload;
    const QByteArray rest = payload.mid(1).trimmed();
    QByteArray out = "{\"seq\":" + QByteArray::number(qint64(id));
    if (rest != "}") out += ',';
    return out + payload.mid(1);
}

// Pictures wider than kPictureWidth are scaled down with the same factor on both axes, and alpha
// is dropped from 4-channel images. The result is a JPEG at quality 75, or empty when the image is
// empty or encoding fails.
QByteArray jpegOf(const cv::Mat& picture) {
    if (picture.empty()) return QByteArray();
    cv::Mat small;
    if (picture.cols > MqttPublisher::kPictureWidth) {
        const double f = double(MqttPublisher::kPictureWidth) / picture.cols;
        cv::resize(picture, small, cv::Size(), f, f, cv::INTER_AREA);
    } else {
        small = picture;
    }
    if (small.channels() == 4) cv::cvtColor(small, small, cv::COLOR_BGRA2BGR);
    std::vector<uchar> bytes;
    if (!cv::imencode(".jpg", small, bytes, {cv::IMWRITE_JPEG_QUALITY, 75})) return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

}  // namespace

// The thread's side: the queue, the broker connection and what is on its way.
class MqttPublisher::Session {
public:
    Session(MqttPublisher& owner, const PublishSettings& s, PublishQueue& queue)
        : m_owner(owner), m_s(s), m_queue(queue), m_where(QStringLiteral("%1:%2").arg(s.host).arg(s.port)) {}
    ~Session() { closeConnection(); }

    // Results are gathered and appended in one call. Example: 5 results of which the queue stores
    // 3 add 3 to stored, take 2 off waiting (counted at hand-over) and add 2 to dropped.
    void store(std::vector<Item>& items) {
        std::vector<std::pair<QString, QByteArray>> results;
        for (Item& item : items) {
            const QString topic = m_s.topic(item.leaf);
            if (item.kind == Item::Result) {
                results.emplace_back(topic, std::move(item.payload));
            } else {
                const QByteArray payload = item.kind == Item::Picture ? jpegOf(item.picture) : item.payload;
                // Retained items mark m_retainedDirty only when setRetained reports a change. A
                // picture that fails to encode is logged and not stored.
                if (item.kind == Item::Picture && payload.isEmpty())
                    qWarning().noquote() << "Publisher: the NG picture cannot be encoded";
                else if (m_queue.setRetained(topic, payload))
                    m_retainedDirty = true;
            }
        }
        const int stored = m_queue.append(results);
        m_owner.m_stored += stored;
        m_owner.m_waiting -= int(results.size()) - stored;
        m_owner.m_dropped += int(results.size()) - stored;
        if (stored > 0) m_resultsMore = true;
    }

    bool hasConnection() const { return m_mosq != nullptr; }
    Clock::time_point nextAttempt() const { return m_nextAttempt; }

    // A successful call only starts the asynchronous connect; onConnect later confirms or refuses
    // it. Every failure here goes through fail(), which schedules the next attempt.
    void connect() {
        initLibrary();
        const QByteArray id = m_s.effectiveClientId().toUtf8();
        m_mosq = mosquitto_new(id.constData(), true, this);
        if (!m_mosq) {
            qWarning().noquote() << "Publisher: no MQTT client can be made (out of memory?)";
            return fail();
        }
        mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(m_mosq, &Session::onConnect);
        mosquitto_disconnect_callback_set(m_mosq, &Session::onDisconnect);
        mosquitto_publish_callback_set(m_mosq, &Session::onPublish);
        if (!m_s.user.isEmpty()) {
            const QByteArray user = m_s.user.toUtf8(), password = m_s.password.toUtf8();
            // A user with an empty password is passed a null password.
            mosquitto_username_pw_set(m_mosq, user.constData(), password.isEmpty() ? nullptr : password.constData());
        }
        if (m_s.tls) {
            const QByteArray ca = m_s.caFile.toLocal8Bit();
            // Without a CA file, the system certificate folder /etc/ssl/certs is used.
            const int rc = m_s.caFile.isEmpty() ? mosquitto_tls_set(m_mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
                                                : mosquitto_tls_set(m_mosq, ca.constData(), nullptr, nullptr, nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS) {
                qWarning().noquote() << "Publisher: TLS cannot be set up with the CA" << (m_s.caFile.isEmpty() ? "of the system" : m_s.caFile)
                                     << ":" << mosquitto_strerror(rc);
                return fail();
            }
        }
        const QByteArray will = m_s.topic(QString::fromLatin1(kOnline)).toUtf8();
        // The will is the retained "0" on the online topic with QoS 1; the broker publishes it if
        // the connection ends without the goodbye.
        mosquitto_will_set(m_mosq, will.constData(), 1, "0", 1, true);
        const QByteArray host = m_s.host.toUtf8();
        const int rc = mosquitto_connect_async(m_mosq, host.constData(), m_s.port, kKeepAliveS);
        if (rc != MOSQ_ERR_SUCCESS) {
            const QString why = rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno)) : QString::fromUtf8(mosquitto_strerror(rc));
            qWarning().noquote() << "Publisher: the broker" << m_where << "cannot be reached:" << why;
            return fail();
        }
    }

    // One turn of the network loop: sends what may go and waits up to kLoopTimeoutMs for the broker.
    void turn() {
        // Sending starts only after onConnect has accepted the connection.
        if (m_connected) send();
        // The callbacks run inside mosquitto_loop on this thread, so they need no lock to change
        // the session's fields.
        const int rc = mosquitto_loop(m_mosq, kLoopTimeoutMs, 1);
        if (rc != MOSQ_ERR_SUCCESS && !m_lost) {
            const QString why = rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno)) : QString::fromUtf8(mosquitto_strerror(rc));
            qWarning().noquote() << "Publisher: the connection to the broker" << m_where << (m_connected ? "was lost:" : "failed:") << why;
            m_lost = true;
        }
        // m_lost may also come from a callback or from send(); fail() then closes the connection
        // and schedules the next attempt.
        if (m_lost) fail();
    }

    // Ends the connection in order: the machine goes offline on the broker first.
    void goodbye() {
        // Without a connection there is nothing to say goodbye to.
        if (!m_mosq) return;
        if (m_connected) {
            const QByteArray topic = m_s.topic(QString::fromLatin1(kOnline)).toUtf8();
            int mid = 0;
            if (mosquitto_publish(m_mosq, &mid, topic.constData(), 1, "0", 1, true) == MOSQ_ERR_SUCCESS) {
                m_goodbyeMid = mid;
                const auto until = Clock::now() + std::chrono::milliseconds(kGoodbyeMs);
                // onPublish clears m_goodbyeMid when the broker acknowledges the "0". The wait
                // ends then, on a lost connection, on a loop error, or after kGoodbyeMs.
                while (m_goodbyeMid != 0 && !m_lost && Clock::now() < until)
                    if (mosquitto_loop(m_mosq, 50, 1) != MOSQ_ERR_SUCCESS) break;
            }
            mosquitto_disconnect(m_mosq);
            // One more loop turn lets the disconnect go out before the client is destroyed.
            mosquitto_loop(m_mosq, 50, 1);
        }
        closeConnection();
    }

private:
    void fail() {
        closeConnection();
        // m_failures is reset only in onConnect, so consecutive failures lengthen the pause.
        const int pause = backoffSeconds(++m_failures);
        m_nextAttempt = Clock::now() + std::chrono::seconds(pause);
        qWarning().noquote() << "Publisher: next connection attempt to" << m_where << "in" << pause << "s";
    }

    // Resets all sending state: m_lastSent goes back to 0 so the next connection sends again from
    // the head of the queue, and the retained messages are marked to go again.
    void closeConnection() {
        if (m_mosq) mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        m_connected = false;
        m_owner.m_connected = false;
        m_lost = false;
        m_inflight.clear();
        m_lastSent = 0;
        m_resultsMore = true;
        m_retainedDirty = true;
        m_goodbyeMid = 0;
    }

    void send() {
        // Example: with 15 in flight the queue is asked for 5 results after m_lastSent.
        if (m_resultsMore && int(m_inflight.size()) < kWindow) {
            const auto batch = m_queue.next(m_lastSent, kWindow - int(m_inflight.size()));
            // An empty batch stops further asks until store() or a new connection sets
            // m_resultsMore again.
            if (batch.empty()) m_resultsMore = false;
            for (const PublishQueue::Message& m : batch) {
                const QByteArray topic = m.topic.toUtf8();
                const QByteArray body = withSeq(m.id, m.payload);
                int mid = 0;
                if (mosquitto_publish(m_mosq, &mid, topic.constData(), body.size(), body.constData(), 1, false) != MOSQ_ERR_SUCCESS) {
                    m_lost = true;
                    return;
                }
                // Keyed by message id, so onPublish can find the queued result once it is
                // acknowledged.
                m_inflight[mid] = {m.id, QString(), 0};
                m_lastSent = m.id;
            }
        }
        if (m_retainedDirty) {
            m_retainedDirty = false;
            // m_retainedDirty is cleared first. A retained topic whose same version is already on
            // its way is skipped rather than sent twice.
            for (const PublishQueue::Retained& r : m_queue.unsentRetained()) {
                bool onWay = false;
                for (const auto& f : m_inflight) onWay = onWay || (f.second.topic == r.topic && f.second.version == r.version);
                if (onWay) continue;
                const QByteArray topic = r.topic.toUtf8();
                int mid = 0;
                if (mosquitto_publish(m_mosq, &mid, topic.constData(), r.payload.size(), r.payload.constData(), 1, true) != MOSQ_ERR_SUCCESS) {
                    m_lost = true;
                    return;
                }
                m_inflight[mid] = {0, r.topic, r.version};
            }
        }
    }

    // obj is the Session passed to mosquitto_new.
    static void onConnect(mosquitto* mosq, void* obj, int rc) {
        auto* self = static_cast<Session*>(obj);
        if (rc != 0) {
            qWarning().noquote() << "Publisher: the broker" << self->m_where << "refused the connection:" << mosquitto_connack_string(rc)
                                 << (self->m_s.user.isEmpty() ? QStringLiteral("(no user name given)")
                                                              : QStringLiteral("(user \"%1\")").arg(self->m_s.user));
            // A refused connection is treated like a lost one, and the next turn calls fail().
            self->m_lost = true;
            return;
        }
        qInfo().noquote() << "Publisher: connected to the broker" << self->m_where << "as" << self->m_s.effectiveClientId();
        self->m_connected = true;
        self->m_owner.m_connected = true;
        self->m_failures = 0;
        // After a connection is accepted, the retained messages are requested again, the results
        // are resent, and online "1" is published without tracking its id.
        self->m_queue.resendRetained();
        self->m_retainedDirty = true;
        self->m_resultsMore = true;
        const QByteArray topic = self->m_s.topic(QString::fromLatin1(kOnline)).toUtf8();
        mosquitto_publish(mosq, nullptr, topic.constData(), 1, "1", 1, true);
    }

    // rc 0 is a disconnect the client asked for. The warning is logged only for an unexpected
    // close of a connection that is not already marked lost.
    static void onDisconnect(mosquitto*, void* obj, int rc) {
        auto* self = static_cast<Session*>(obj);
        if (rc != 0 && self->m_connected && !self->m_lost)
            qWarning().noquote() << "Publisher: the broker" << self->m_where << "closed the connection";
        if (rc != 0) self->m_lost = true;
    }

    // Runs when the broker acknowledges a QoS 1 message.
    static void onPublish(mosquitto*, void* obj, int mid) {
        auto* self = static_cast<Session*>(obj);
        if (mid == self->m_goodbyeMid) self->m_goodbyeMid = 0;
        const auto it = self->m_inflight.find(mid);
        if (it == self->m_inflight.end()) return;
        if (it->second.id > 0) {
            // m_waiting is decreased only when the result was still in the queue.
            if (self->m_queue.remove(it->second.id)) --self->m_owner.m_waiting;
        } else {
            // The retained topic is marked sent for the version that went out.
            self->m_queue.retainedSent(it->second.topic, it->second.version);
        }
        self->m_inflight.erase(it);
    }

    struct OnWay {
        std::int64_t id;  // > 0: a queued result
        QString topic;    // else a retained message of this version
        std::int64_t version;
    };

    MqttPublisher& m_owner;
    const PublishSettings& m_s;
    PublishQueue& m_queue;
    const QString m_where;
    mosquitto* m_mosq = nullptr;
    bool m_connected = false;
    bool m_lost = false;
    int m_failures = 0;
    Clock::time_point m_nextAttempt = Clock::now();
    std::map<int, OnWay> m_inflight;
    std::int64_t m_lastSent = 0;
    bool m_resultsMore = true;
    bool m_retainedDirty = true;
    int m_goodbyeMid = 0;
};

// Example: attempts 1 to 6 wait 1, 2, 4, 8, 16 and 32 s, and attempt 7 or later waits 60 s.
int MqttPublisher::backoffSeconds(int attempt) {
    if (attempt <= 1) return 1;
    if (attempt >= 7) return 60;
    return std::min(60, 1 << (attempt - 1));
}

MqttPublisher::MqttPublisher(PublishSettings settings, Options options)
    : m_settings(std::move(settings)), m_options(std::move(options)) {
    // An empty queue path or a capacity of zero or less falls back to the queue's defaults.
    if (m_options.queuePath.isEmpty()) m_options.queuePath = PublishQueue::defaultPath();
    if (m_options.capacity <= 0) m_options.capacity = PublishQueue::kDefaultCapacity;
}

MqttPublisher::~MqttPublisher() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_stop is set under the mutex so that run's wait predicate cannot miss it. run then
        // stores what is left in the hand-over and says goodbye before the join returns.
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

// Refuses to start when the settings report a problem. A second call while the thread runs starts
// nothing new and returns true.
bool MqttPublisher::start() {
    const QString problem = m_settings.problem();
    if (!problem.isEmpty()) {
        qWarning().noquote() << "Publisher: not started:" << problem;
        return false;
    }
    if (m_thread.joinable()) return true;
    qInfo().noquote() << "Publisher: publishing under" << m_settings.topic(QStringLiteral("#")) << "to" << m_settings.host
                      << "port" << m_settings.port << (m_settings.tls ? "with TLS" : "without TLS");
    m_thread = std::thread([this] { run(); });
    return true;
}

void MqttPublisher::hand(Item item) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The thread stores the hand-over in batches; should it stall, the hand-over keeps no more
        // than the queue could, and says so once.
        if (item.kind == Item::Result && int(m_handoff.size()) >= m_options.capacity) {
            ++m_dropped;
            if (!m_handoffFull) qWarning().noquote() << "Publisher: the publisher's thread takes no results; further results are dropped and counted";
            m_handoffFull = true;
            return;
        }
        m_handoffFull = false;
        if (item.kind == Item::Result) ++m_waiting;
        m_handoff.push_back(std::move(item));
    }
    m_wake.notify_one();
}

void MqttPublisher::publish(const QString& leaf, QByteArray payload) { hand({Item::Result, leaf, std::move(payload), cv::Mat()}); }

void MqttPublisher::retain(const QString& leaf, QByteArray payload) { hand({Item::Retained, leaf, std::move(payload), cv::Mat()}); }

void MqttPublisher::retainPicture(const QString& leaf, const cv::Mat& picture) {
    // Scaled down here, because the caller's buffer is reused for the next picture.
    cv::Mat small;
    if (picture.cols > kPictureWidth) {
        const double f = double(kPictureWidth) / picture.cols;
        cv::resize(picture, small, cv::Size(), f, f, cv::INTER_NEAREST);
    } else {
        small = picture.clone();
    }
    hand({Item::Picture, leaf, QByteArray(), small});
}

void MqttPublisher::run() {
    PublishQueue queue(m_options.queuePath, m_options.capacity);
    if (!queue.open()) {
        qWarning().noquote() << "Publisher: stopped, the queue on disk cannot be used";
        return;
    }
    // Results left on disk from an earlier run count as waiting, and the queue's own drops are
    // added to m_dropped.
    m_dropped += queue.dropped();
    m_waiting += queue.size();
    Session session(*this, m_settings, queue);
    std::vector<Item> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The thread sleeps here only when it has no connection and nothing to store, until
            // the next attempt or a wake. With a connection, turn's 100 ms loop paces it instead.
            if (!session.hasConnection() && !m_stop && m_handoff.empty())
                m_wake.wait_until(lock, session.nextAttempt(), [this] { return m_stop || !m_handoff.empty(); });
            // The loop ends only with the hand-over empty, so the last items handed in are stored
            // before the goodbye.
            if (m_stop && m_handoff.empty()) break;
            batch.assign(std::make_move_iterator(m_handoff.begin()), std::make_move_iterator(m_handoff.end()));
            m_handoff.clear();
        }
        if (!batch.empty()) session.store(batch);
        batch.clear();
        // The thread either turns the existing connection or, once the backoff has passed, starts
        // a new one.
        if (session.hasConnection())
            session.turn();
        else if (Clock::now() >= session.nextAttempt())
            session.connect();
    }
    session.goodbye();
}

}  // namespace mm
