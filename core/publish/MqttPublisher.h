#pragma once
// Sends the monitor's messages to the plant's MQTT broker from a thread of its own, so that the
// cycle never waits for the network or the disk: the cycle's calls only hand the message over.
//
// Results are sent with QoS 1 in the order they were handed over, each once the ones before it
// are on their way; every result goes through the queue on disk first and leaves it only when the
// broker has acknowledged it, so an unreachable broker, a restart or a killed monitor lose nothing
// (a result whose acknowledgement was lost on the way is sent again: its "seq" tells it apart).
// Retained messages keep only their latest payload and are sent again on every new connection.
// Connection failures and refusals are logged with the broker's reason and retried after a pause
// that doubles from 1 s up to 60 s. The password never reaches the log.

#include "core/publish/PublishSettings.h"

#include <QByteArray>
#include <QString>

#include <opencv2/core.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace mm {

struct PublisherOptions {
    QString queuePath;  // empty: PublishQueue::defaultPath()
    int capacity = 0;   // 0: PublishQueue::kDefaultCapacity
};

class MqttPublisher {
public:
    using Options = PublisherOptions;
    static constexpr int kPictureWidth = 320;  // the retained NG picture is at most this wide

    explicit MqttPublisher(PublishSettings settings, PublisherOptions options = PublisherOptions());
    // Says goodbye to the broker (bounded wait) and ends the thread; what is queued stays on disk.
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Starts the thread; false (logged) when the settings cannot be used.
    bool start();
    const PublishSettings& settings() const { return m_settings; }

    // Hand-over from any thread; never blocks on the network or the disk.
    // A result (QoS 1, queued on disk, in order) under "<prefix>/<machine>/<leaf>"; the payload is
    // a JSON object, into which the sequence number "seq" is put when it is sent.
    void publish(const QString& leaf, QByteArray payload);
    // The retained message of the leaf topic; only the latest one counts.
    void retain(const QString& leaf, QByteArray payload);
    // A retained JPEG of the picture, scaled down to kPictureWidth and encoded on the thread.
    void retainPicture(const QString& leaf, const cv::Mat& picture);

    bool connected() const { return m_connected.load(); }
    // Results stored in the queue on disk since start (for tools that wait for them).
    std::int64_t stored() const { return m_stored.load(); }
    // Results refused because the queue was full, since the queue file was made.
    std::int64_t dropped() const { return m_dropped.load(); }
    // Results handed over or queued and not yet acknowledged by the broker.
    int waiting() const { return m_waiting.load(); }

    // The pause before connection attempt n (1-based) after a failure: 1 s doubling up to 60 s.
    static int backoffSeconds(int attempt);

private:
    struct Item {
        enum Kind { Result, Retained, Picture } kind;
        QString leaf;
        QByteArray payload;
        cv::Mat picture;
    };
    class Session;

    void run();
    void hand(Item item);

    PublishSettings m_settings;
    Options m_options;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_handoff;  // guarded by m_mutex
    bool m_stop = false;         // guarded by m_mutex
    bool m_handoffFull = false;  // guarded by m_mutex: inside an overflow burst of the hand-over
    std::atomic<bool> m_connected{false};
    std::atomic<std::int64_t> m_stored{0};
    std::atomic<std::int64_t> m_dropped{0};
    std::atomic<int> m_waiting{0};
};

}  // namespace mm
