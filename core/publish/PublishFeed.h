#pragma once
// Feeds the publisher from the cycle: one result message for every judged detection, and the
// machine's state (retained) whenever it changes, with the last NG picture.
//
// Topics under "<prefix>/<machine>/": "result" (QoS 1), "state" (retained), "ngpicture" (retained
// JPEG) and "online" (retained "1"/"0", also the connection's will). The fields are described in
// docs/publish-schema.json; kSchema is their version.

#include "core/LatencyRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <vector>

namespace mm {

class CameraStation;
class CycleController;
class MqttPublisher;
class ProductionCounters;
struct InspectionRecord;

// What one result message says, gathered from the cycle.
struct JudgedDetection {
    QString machine;
    int camera = 0;     // 0-based
    int detection = 0;  // 0-based slot
    int slotCount = 2;
    bool ok = true;
    QDateTime time;
    QDateTime cycleStart;
    int cycleTimeTenths = 0;  // the cycle's length, 0.1 s
    const InspectionRecord* record = nullptr;
    LatencySummary latency;
};

struct CameraState {
    bool connected = true;
    std::uint32_t total = 0;
    std::uint32_t ng = 0;
};

struct MachineState {
    QString machine;
    int runMode = 1;
    int alarmState = 0;
    std::vector<CameraState> cameras;
    int lastNgCamera = -1;  // 0-based; -1: none since start
    int lastNgDetection = -1;
    QDateTime lastNgTime;
    int cycleTimeTenths = 0;
    LatencySummary latency;
};

class PublishFeed : public QObject {
    Q_OBJECT
public:
    static constexpr int kSchema = 1;

    PublishFeed(MqttPublisher& publisher, CycleController& cycle, ProductionCounters* counters, LatencyRecord* latency,
                QObject* parent = nullptr);

    static QByteArray resultJson(const JudgedDetection& j);
    // The state without its time stamp (compared to tell a change) and with it.
    static QJsonObject stateObject(const MachineState& s);
    static QByteArray stateJson(const MachineState& s, const QDateTime& time);

    // Publishes the state when it differs from the last one published.
    void publishState();
    // Camera c's detection d was judged (the cycle's hook).
    void judged(int camera, int detection, bool ok);

private:
    MachineState gather() const;

    MqttPublisher& m_publisher;
    CycleController& m_cycle;
    ProductionCounters* m_counters;
    LatencyRecord* m_latency;
    QJsonObject m_lastState;
    int m_lastNgCamera = -1;
    int m_lastNgDetection = -1;
    QDateTime m_lastNgTime;
    QTimer m_poll;  // catches what changes without a signal: camera connections, counters
};

}  // namespace mm
