/*
 * Runs real MQTT peers for the tests. MqttBroker writes a mosquitto configuration into its folder,
 * launches /usr/sbin/mosquitto on a loopback port and polls with TCP connects until the broker
 * listens. MqttSubscriber runs libmosquitto on its own network thread; it subscribes on each
 * successful connect and stores every message under a mutex. waitFor is the shared polling loop
 * that keeps the Qt event loop running while a test waits. LogCapture installs a process-wide Qt
 * message handler that records each line under a global mutex and passes it on to the handler it
 * replaced, which its destructor restores.
 */
#include "MqttTestPeers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <mosquitto.h>
#include <unistd.h>

namespace mmtest {

namespace {

// Asks the system for an unused loopback port by listening on port 0, and returns 0 if listening
// fails. The server closes on return, so another process may take the port before mosquitto binds
// it; start() retries for that case.
int freePort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
    return server.serverPort();
}

// Shared by every LogCapture: the handler is process-wide, so lines from any thread land here. The
// mutex guards both the appends and the clear in the constructor.
std::mutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previous = nullptr;

void keepLine(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log << text;
    }
    // Chaining to the handler installed before keeps captured lines in the usual output too.
    if (g_previous) g_previous(type, context, text);
}

}  // namespace

// The condition is checked before the limit, so a condition that already holds returns true at
// once, even with a limit of 0.
bool waitFor(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        // Processing events between polls lets queued signals and socket notifications reach
        // objects on this thread, which a plain sleep would starve.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

MqttBroker::MqttBroker(QString dir) : m_dir(std::move(dir)) { QDir().mkpath(m_dir); }

MqttBroker::~MqttBroker() { stop(); }

bool MqttBroker::start(const QStringList& users) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The first start picks a port. A restart keeps m_port so clients reconnect to the same
        // address, and each retry after a failed launch takes a fresh one.
        if (m_port == 0 || attempt > 0) m_port = freePort();
        // Persistence in the test's folder lets a stopped and restarted broker keep persistent
        // sessions and their queued messages.
        QString conf = QStringLiteral("listener %1 127.0.0.1\npersistence true\npersistence_location %2/\n"
                                      "log_dest stderr\nlog_type all\n")
                           .arg(m_port)
                           .arg(m_dir);
        // Started as root the broker would become user mosquitto, who may not enter the test's folder.
        if (::getuid() == 0) conf += QStringLiteral("user root\n");
        if (users.isEmpty()) {
            conf += QStringLiteral("allow_anonymous true\n");
        } else {
            const QString pw = m_dir + QStringLiteral("/passwords");
            // Removing the file first keeps out entries from an earlier start; opening it
            // write-only creates the empty file that mosquitto_passwd -b adds to.
            QFile::remove(pw);
            QFile(pw).open(QIODevice::WriteOnly);
            for (const QString& u : users) {
                // parts[0] is the user name and parts[1] the password, taken from an entry of the
                // form "name:password".
                const QStringList parts = u.split(QLatin1Char(':'));
                if (QProcess::execute(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-b"), pw, parts[0], parts[1]}) != 0)
                    return false;
            }
            conf += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(pw);
        }
        QFile f(m_dir + QStringLiteral("/mosquitto.conf"));
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(conf.toUtf8());
        f.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Appending keeps the output of earlier starts, so log() shows every run of this broker.
        m_process.setStandardOutputFile(m_dir + QStringLiteral("/broker.log"), QIODevice::Append);
        m_process.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), f.fileName()});
        if (!m_process.waitForStarted(20000)) return false;
        // The condition also ends when the process has exited, so a broker that died on a taken
        // port is noticed without waiting the full 30 s.
        const bool up = waitFor(
            [&] {
                if (m_process.state() != QProcess::Running) return true;
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, quint16(m_port));
                return s.waitForConnected(1000);
            },
            30000);
        if (up && m_process.state() == QProcess::Running) return true;
        m_process.waitForFinished(5000);  // the port was taken meanwhile: another one
    }
    return false;
}

void MqttBroker::stop() {
    // Returns at once if the broker was never started or has already ended, so the destructor's
    // call after an explicit stop does nothing.
    if (m_process.state() == QProcess::NotRunning) return;
    // SIGTERM comes first so mosquitto can save its persistence; kill is used only if it has not
    // exited within 30 s.
    m_process.terminate();
    if (!m_process.waitForFinished(30000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString MqttBroker::log() const {
    QFile f(m_dir + QStringLiteral("/broker.log"));
    // If there is no log yet, the open fails and readAll gives an empty string.
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// clean_session is false, so the broker keeps this client id's subscription and its queued QoS 1
// messages across disconnects.
MqttSubscriber::MqttSubscriber(int port, const QString& filter, const QString& clientId) : m_filter(filter.toUtf8()) {
    mosquitto_lib_init();
    m_mosq = mosquitto_new(clientId.toUtf8().constData(), false, this);
    mosquitto_connect_callback_set(m_mosq, &MqttSubscriber::onConnect);
    mosquitto_message_callback_set(m_mosq, &MqttSubscriber::onMessage);
    // Reconnects every 1 s with no growing delay, so the session resumes soon after a broker
    // restart.
    mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
    // The connect only starts here; the network thread started next completes it. The callbacks
    // run on that thread, which is why the shared fields are guarded by m_mutex.
    mosquitto_connect_async(m_mosq, "127.0.0.1", port, 30);
    mosquitto_loop_start(m_mosq);
}

MqttSubscriber::~MqttSubscriber() {
    mosquitto_disconnect(m_mosq);
    // With force set to true, the network thread is stopped even if the disconnect has not
    // completed.
    mosquitto_loop_stop(m_mosq, true);
    mosquitto_destroy(m_mosq);
}

void MqttSubscriber::onConnect(mosquitto* m, void* p, int rc) {
    auto* self = static_cast<MqttSubscriber*>(p);
    // A refused connect leaves m_subscribed false, so waitConnected runs into its limit.
    if (rc != 0) return;
    // Subscribes at QoS 1 on every connect, reconnects included. m_subscribed is set once the
    // request is sent, not when the broker acknowledges it.
    mosquitto_subscribe(m, nullptr, self->m_filter.constData(), 1);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_subscribed = true;
}

void MqttSubscriber::onMessage(mosquitto*, void* p, const mosquitto_message* m) {
    auto* self = static_cast<MqttSubscriber*>(p);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    // The topic and payload are copied because the message is only valid during the callback.
    self->m_messages.push_back({QString::fromUtf8(m->topic), QByteArray(static_cast<const char*>(m->payload), m->payloadlen), m->retain});
}

bool MqttSubscriber::waitConnected() {
    return waitFor([this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_subscribed;
    });
}

std::vector<ReceivedMessage> MqttSubscriber::messages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy so callers can iterate over it while the network thread keeps appending.
    return m_messages;
}

std::vector<ReceivedMessage> MqttSubscriber::messagesOn(const QString& topic) const {
    std::vector<ReceivedMessage> out;
    for (const ReceivedMessage& m : messages())
        if (m.topic == topic) out.push_back(m);
    return out;
}

LogCapture::LogCapture() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.clear();
    // The previous handler is kept for chaining and is restored by the destructor.
    g_previous = qInstallMessageHandler(keepLine);
}

LogCapture::~LogCapture() { qInstallMessageHandler(g_previous); }

QStringList LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log;
}

int LogCapture::count(const QString& part) const {
    int n = 0;
    // Counts lines, not occurrences: a line that contains part twice adds only one.
    for (const QString& l : lines()) n += l.contains(part) ? 1 : 0;
    return n;
}

}  // namespace mmtest
