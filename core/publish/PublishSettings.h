#pragma once
// Where and how the monitor publishes its results to the plant's MQTT broker. Off by default.
//
// The settings live in PUBLISH.db in the work folder, apart from the parameter databases, because
// they belong to the machine rather than to a mold's parameter group and because the broker
// password has to be kept readable (the broker wants it in the clear): the file is made readable by
// the monitor's user only and the password is never written to any log.

#include <QString>

namespace mm {

struct PublishSettings {
    bool enabled = false;
    QString machine;       // the machine's name in the topics and messages
    QString host;
    int port = 1883;
    QString clientId;      // empty: "mold-monitor-" + machine
    QString user;          // empty: no login
    QString password;
    bool tls = false;
    QString caFile;        // certificate authority of the broker's certificate (TLS)
    QString prefix = QStringLiteral("moldmonitor");

    // Empty when the settings can be used, else one sentence naming the first problem (never
    // containing the password).
    QString problem() const;
    QString effectiveClientId() const;
    // "<prefix>/<machine>/<leaf>"
    QString topic(const QString& leaf) const;
    bool operator==(const PublishSettings& o) const;
    bool operator!=(const PublishSettings& o) const { return !(*this == o); }
};

class PublishSettingsStore {
public:
    static QString defaultPath() { return QStringLiteral("./PUBLISH.db"); }
    explicit PublishSettingsStore(QString path = defaultPath());

    // The stored settings; the defaults (off) when the file is missing or unreadable (logged).
    PublishSettings load() const;
    // Writes every value in one transaction; false (logged) when the file refused.
    bool save(const PublishSettings& settings) const;

private:
    QString m_path;
};

}  // namespace mm
