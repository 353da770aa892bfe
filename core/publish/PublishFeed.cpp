/*
 * Turns the cycle's events into messages for the publisher: a result for each judged detection,
 * and a retained machine state. The constructor wires publishState() to the cycle's stateChanged
 * signal and to a one-second timer, then calls it once. publishState() gathers the state from the
 * cycle and counters and compares it, without time stamp or latency figures, to the last state it
 * sent; it retains a new one only when the two differ. judged() builds and publishes the result,
 * remembers the last NG and its picture, then calls publishState() so the state carries that NG.
 */
#include "core/publish/PublishFeed.h"

#include "core/CameraStation.h"
#include "core/CycleController.h"
#include "core/ProductionCounters.h"
#include "core/publish/MqttPublisher.h"
#include "params/SystemParams.h"
#include "records/InspectionRecord.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace mm {

namespace {

// The median, 99th percentile and maximum are microseconds; they are cast to qint64 before going
// into the JSON number.
QJsonObject figures(const LatencyFigures& f) {
    return {{"count", f.count}, {"medianUs", qint64(f.medianUs)}, {"p99Us", qint64(f.p99Us)}, {"maxUs", qint64(f.maxUs)}};
}

QJsonObject latencyObject(const LatencySummary& s) {
    return {{"handed", figures(s.handed)}, {"echo", figures(s.echo)}, {"echoMissing", s.echoMissing}};
}

// Any mode other than Running or Learning, unknown values included, is reported as "stopped".
QString runName(int runMode) {
    switch (runMode) {
    case CycleController::Running: return QStringLiteral("running");
    case CycleController::Learning: return QStringLiteral("learning");
    default: return QStringLiteral("stopped");
    }
}

// Slots alternate by parity: detection 0 and 2 are "product", 1 and 3 are "mold".
QString kindName(int d) { return d % 2 == 0 ? QStringLiteral("product") : QStringLiteral("mold"); }

// An invalid time gives an empty string in the JSON, not a malformed stamp.
QString stamp(const QDateTime& t) { return t.isValid() ? t.toString(Qt::ISODateWithMs) : QString(); }

}  // namespace

QByteArray PublishFeed::resultJson(const JudgedDetection& j) {
    // Camera and detection go out 1-based, and cycleTimeMs comes from tenths of a second, so 37
    // tenths becomes 3700 ms.
    QJsonObject o{{"schema", kSchema},
                  {"machine", j.machine},
                  {"time", stamp(j.time)},
                  {"cycleStart", stamp(j.cycleStart)},
                  {"camera", j.camera + 1},
                  {"detection", j.detection + 1},
                  {"kind", kindName(j.detection)},
                  {"verdict", j.ok ? "OK" : "NG"},
                  {"cycleTimeMs", j.cycleTimeTenths * 100},
                  {"stopLatency", latencyObject(j.latency)}};
    // Only with four slots is a side given: detections 0 and 1 are "left", 2 and 3 are "right".
    if (j.slotCount == 4) o.insert(QStringLiteral("side"), j.detection < 2 ? "left" : "right");
    QJsonArray regions;
    // Without a record, "regions" is still present, as an empty array.
    if (j.record) {
        for (int i = 0; i < j.record->roiResult.size(); ++i) {
            // roiDetail may be shorter than roiResult; such a region carries only its result.
            // Detail {3, 120, 100, 140} gives function 3, value 120 and limits [100, 140].
            const QVector<int> detail = i < j.record->roiDetail.size() ? j.record->roiDetail[i] : QVector<int>();
            QJsonObject r{{"result", j.record->roiResult[i] ? "OK" : "NG"}};
            if (detail.size() >= 2) {
                r.insert(QStringLiteral("function"), detail[0]);
                r.insert(QStringLiteral("value"), detail[1]);
                QJsonArray limits;
                for (int k = 2; k < detail.size(); ++k) limits.append(detail[k]);
                r.insert(QStringLiteral("limits"), limits);
            }
            regions.append(r);
        }
    }
    o.insert(QStringLiteral("regions"), regions);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Totals are summed in qint64, so adding many uint32 camera counters cannot wrap.
QJsonObject PublishFeed::stateObject(const MachineState& s) {
    QJsonArray cameras;
    qint64 total = 0, ng = 0;
    int connected = 0;
    for (size_t c = 0; c < s.cameras.size(); ++c) {
        const CameraState& cs = s.cameras[c];
        cameras.append(QJsonObject{{"camera", int(c) + 1}, {"connected", cs.connected}, {"total", qint64(cs.total)}, {"ng", qint64(cs.ng)}});
        total += cs.total;
        ng += cs.ng;
        connected += cs.connected ? 1 : 0;
    }
    const bool alarm = s.alarmState == CycleController::Alarm;
    // "stopped" is true in alarm and also in Learning, because any mode other than Running counts.
    QJsonObject o{{"schema", kSchema},
                  {"machine", s.machine},
                  {"run", runName(s.runMode)},
                  {"alarm", alarm},
                  {"stopped", alarm || s.runMode != CycleController::Running},
                  {"cameraCount", int(s.cameras.size())},
                  {"camerasConnected", connected},
                  {"total", total},
                  {"ng", ng},
                  {"cameras", cameras},
                  {"cycleTimeMs", s.cycleTimeTenths * 100},
                  {"stopLatency", latencyObject(s.latency)}};
    // lastNg appears only after the first NG since start, because the camera index starts at -1.
    if (s.lastNgCamera >= 0)
        o.insert(QStringLiteral("lastNg"), QJsonObject{{"camera", s.lastNgCamera + 1},
                                                        {"detection", s.lastNgDetection + 1},
                                                        {"time", stamp(s.lastNgTime)}});
    return o;
}

QByteArray PublishFeed::stateJson(const MachineState& s, const QDateTime& time) {
    QJsonObject o = stateObject(s);
    o.insert(QStringLiteral("time"), stamp(time));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

PublishFeed::PublishFeed(MqttPublisher& publisher, CycleController& cycle, ProductionCounters* counters,
                         LatencyRecord* latency, QObject* parent)
    : QObject(parent), m_publisher(publisher), m_cycle(cycle), m_counters(counters), m_latency(latency) {
    // The timer catches changes that raise no signal. The immediate call sends the first state,
    // since an empty m_lastState always differs.
    connect(&m_cycle, &CycleController::stateChanged, this, &PublishFeed::publishState);
    m_poll.setInterval(1000);
    connect(&m_poll, &QTimer::timeout, this, &PublishFeed::publishState);
    m_poll.start();
    publishState();
}

// Without counters the per-camera totals stay 0.
MachineState PublishFeed::gather() const {
    MachineState s;
    s.machine = m_publisher.settings().machine;
    s.runMode = m_cycle.runMode();
    s.alarmState = m_cycle.alarmState();
    const auto& stations = m_cycle.stations();
    for (size_t c = 0; c < stations.size(); ++c) {
        CameraState cs;
        cs.connected = stations[c]->connected;
        if (m_counters) {
            cs.total = m_counters->total(int(c));
            cs.ng = m_counters->ng(int(c));
        }
        s.cameras.push_back(cs);
    }
    s.lastNgCamera = m_lastNgCamera;
    s.lastNgDetection = m_lastNgDetection;
    s.lastNgTime = m_lastNgTime;
    s.cycleTimeTenths = m_cycle.cycleTime();
    // The latency figures change with every cycle; the state carries them but they alone are no
    // reason to send it again.
    return s;
}

void PublishFeed::publishState() {
    MachineState s = gather();
    // The comparison uses the default latency from gather(), so new latency figures or a new time
    // alone never cause a resend. Latency is filled in only after the check.
    const QJsonObject compared = stateObject(s);
    if (compared == m_lastState) return;
    m_lastState = compared;
    if (m_latency) s.latency = m_latency->summary();
    m_publisher.retain(QStringLiteral("state"), stateJson(s, QDateTime::currentDateTime()));
}

void PublishFeed::judged(int camera, int detection, bool ok) {
    const auto& stations = m_cycle.stations();
    // A camera index outside the cycle's stations is ignored, so nothing is published for it.
    if (camera < 0 || camera >= int(stations.size())) return;
    CameraStation& station = *stations[size_t(camera)];
    JudgedDetection j;
    j.machine = m_publisher.settings().machine;
    j.camera = camera;
    j.detection = detection;
    j.slotCount = detectSlotCount();
    j.ok = ok;
    j.time = QDateTime::currentDateTime();
    j.cycleStart = m_cycle.cycleStartTime();
    j.cycleTimeTenths = m_cycle.cycleTime();
    // The pointer to the station's last record is read by resultJson() before this method returns.
    j.record = &station.lastRecord();
    if (m_latency) j.latency = m_latency->summary();
    m_publisher.publish(QStringLiteral("result"), resultJson(j));
    if (!ok) {
        m_lastNgCamera = camera;
        m_lastNgDetection = detection;
        m_lastNgTime = j.time;
        m_publisher.retainPicture(QStringLiteral("ngpicture"), station.displayImage());
    }
    // This sends the state again, because an NG has changed lastNg.
    publishState();
}

}  // namespace mm
