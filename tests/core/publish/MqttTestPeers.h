#pragma once
// Real MQTT peers for the publisher's tests: a mosquitto broker started on a free loopback port
// in a folder of the test, and a subscriber (libmosquitto) that keeps every message it receives.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace mmtest {

class MqttBroker {
public:
    // dir: where the configuration, the password file and the broker's persistence live.
    explicit MqttBroker(QString dir);
    ~MqttBroker();
    // Starts the broker (on the same port as before when restarted) and waits until it accepts
    // connections. users: "name:password" entries; none: anonymous clients are allowed.
    bool start(const QStringList& users = {});
    // Ends it with SIGTERM (it saves its sessions) and waits for the exit.
    void stop();
    int port() const { return m_port; }
    QString log() const;

private:
    QString m_dir;
    int m_port = 0;
    QProcess m_process;
};

struct ReceivedMessage {
    QString topic;
    QByteArray payload;
    bool retained = false;
};

class MqttSubscriber {
public:
    // A persistent session (the broker keeps what arrives while the subscriber is cut off).
    MqttSubscriber(int port, const QString& filter, const QString& clientId = QStringLiteral("test-subscriber"));
    ~MqttSubscriber();
    bool waitConnected();
    std::vector<ReceivedMessage> messages() const;
    std::vector<ReceivedMessage> messagesOn(const QString& topic) const;

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* m);

    QByteArray m_filter;
    mosquitto* m_mosq = nullptr;
    mutable std::mutex m_mutex;
    std::vector<ReceivedMessage> m_messages;
    bool m_subscribed = false;
};

// Lets events run until done() holds; false after the limit (a failure bound only, never a
// measure).
bool waitFor(const std::function<bool()>& done, int limitMs = 60000);

// Every technical log line from now on, for the test to look into (thread-safe).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    int count(const QString& part) const;
};

}  // namespace mmtest
