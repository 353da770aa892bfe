/*
 * Converts inspection records to and from rows of res_report. Times are stored as text in one
 * fixed format with milliseconds, and region details and results as compact JSON arrays; read
 * rejects a row whose times or JSON cannot be parsed. reportQuery builds the exporter's SQL text
 * for a range. statisticsBuckets splits a range into at most 24 buckets, and computeStatistics
 * counts cycles per bucket, a cycle being the run of rows that share one roundStart.
 * addTemperatures gathers temperature readings per camera, detection and region.
 */
#include "records/ReportRows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace mm {

namespace {
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

QString compact(const QJsonArray& a) { return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)); }

QJsonArray toJson(const QVector<int>& v) {
    QJsonArray a;
    for (int x : v) a.append(x);
    return a;
}

// Any element that is not a number fails the whole array. out is cleared first, so on failure it
// holds only the elements read before the bad one.
bool fromJson(const QJsonValue& value, QVector<int>& out) {
    if (!value.isArray()) return false;
    out.clear();
    for (const QJsonValue& x : value.toArray()) {
        if (!x.isDouble()) return false;
        out.push_back(x.toInt());
    }
    return true;
}
}  // namespace

QString reportTime(const QDateTime& t) { return t.toString(kTimeFormat); }

QDateTime parseReportTime(const QString& text) {
    QDateTime t = QDateTime::fromString(text, kTimeFormat);
    // The second parse accepts times stored without milliseconds. An invalid result means the text
    // is in neither form.
    if (!t.isValid()) t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return t;
}

ReportRow ReportRow::fromRecord(const InspectionRecord& record) {
    ReportRow r;
    // A record without a cycle start uses its inspection start, so in computeStatistics it forms a
    // cycle of its own unless another row carries the same time.
    r.roundStart = record.cycleStart.isValid() ? record.cycleStart : record.inspectionStart;
    r.detectStart = record.inspectionStart;
    r.camera = record.camera;
    r.detection = record.detection;
    r.result = record.result;
    r.detail = record.roiDetail;
    r.results = record.roiResult;
    return r;
}

QString ReportRow::detailJson() const {
    QJsonArray a;
    for (const QVector<int>& region : detail) a.append(toJson(region));
    return compact(a);
}

QString ReportRow::resultJson() const { return compact(toJson(results)); }

// Every column is read before any check, so the members are overwritten even when false is
// returned. detail is rebuilt only after the times and both JSON shapes pass.
bool ReportRow::read(const QSqlQuery& q, int first) {
    roundStart = parseReportTime(q.value(first).toString());
    detectStart = parseReportTime(q.value(first + 1).toString());
    camera = q.value(first + 2).toInt();
    detection = q.value(first + 3).toInt();
    const QJsonDocument d = QJsonDocument::fromJson(q.value(first + 4).toString().toUtf8());
    const QJsonDocument r = QJsonDocument::fromJson(q.value(first + 5).toString().toUtf8());
    result = q.value(first + 6).toInt();
    if (!roundStart.isValid() || !detectStart.isValid() || !d.isArray() || !r.isArray()) return false;
    detail.clear();
    for (const QJsonValue& region : d.array()) {
        QVector<int> v;
        if (!fromJson(region, v)) return false;
        detail.push_back(v);
    }
    // Wrapping the array in a QJsonValue lets fromJson's isArray test pass.
    return fromJson(QJsonValue(r.array()), results);
}

// Example: detection 2 with camera -1 appends " and idx_detect = 2"; with both at -1 only the time
// range remains. "between" compares the stored text, which works because the fixed-width,
// zero-padded format sorts in time order.
QString reportQuery(const QDateTime& from, const QDateTime& to, int camera, int detection) {
    QString q = QStringLiteral("select * from res_report where roundstart between '%1' and '%2'")
                    .arg(reportTime(from), reportTime(to));
    if (detection >= 0 && camera >= 0)
        q += QStringLiteral(" and idx_detect = %1 and idx_camera = %2").arg(detection).arg(camera);
    else if (detection >= 0)
        q += QStringLiteral(" and idx_detect = %1").arg(detection);
    else if (camera >= 0)
        q += QStringLiteral(" and idx_camera = %1").arg(camera);
    return q;
}

// Example: a 90-minute range gives ceil(1.5) = 2 buckets of 3600 s, the last one ending at to. A
// 30-hour range gives n = 30, capped to 24 buckets of 4500 s each. A zero or reversed span gives n
// ≤ 0, so the loop adds nothing.
QVector<StatisticsBucket> statisticsBuckets(const QDateTime& from, const QDateTime& to, double* bucketSeconds) {
    QVector<StatisticsBucket> out;
    if (!from.isValid() || !to.isValid()) return out;
    const double span = from.msecsTo(to) / 1000.0;
    int n = int(std::ceil(span / 3600.0));
    double length = 3600.0;
    if (n > 24) {
        n = 24;
        length = span / 24.0;
    }
    if (bucketSeconds) *bucketSeconds = length;
    const QString format = QStringLiteral("MM-dd hh:mm:ss");
    for (int i = 0; i < n; ++i) {
        StatisticsBucket b;
        b.startLabel = from.addMSecs(qint64(i * length * 1000.0)).toString(format);
        // The last bucket ends at to itself, so a partial final hour shows the real end rather
        // than a full hour.
        b.endLabel = (i == n - 1 ? to : from.addMSecs(qint64((i + 1) * length * 1000.0))).toString(format);
        out.push_back(b);
    }
    return out;
}

ReportStatistics computeStatistics(const QVector<ReportRow>& rows, const ReportFilter& f) {
    ReportStatistics s;
    double length = 3600.0;
    s.buckets = statisticsBuckets(f.from, f.to, &length);
    const int n = s.buckets.size();
    if (n == 0) return s;
    // Walked in time order, as the rows of a cycle must follow each other.
    QVector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorted by roundStart, then camera, then detection. The stable sort keeps input order among
    // equal keys, so rows of one cycle become contiguous.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const ReportRow& x = rows[a];
        const ReportRow& y = rows[b];
        if (x.roundStart != y.roundStart) return x.roundStart < y.roundStart;
        return x.camera != y.camera ? x.camera < y.camera : x.detection < y.detection;
    });
    QDateTime lastCycle;
    int cycleBucket = -1;
    bool cycleNg = false;
    for (int i : order) {
        const ReportRow& row = rows[i];
        if ((f.camera >= 0 && row.camera != f.camera) || (f.detection >= 0 && row.detection != f.detection)) continue;
        // The bucket comes from detectStart, not roundStart. Example: 5400 s after from with 3600
        // s buckets gives floor(1.5) = 1. Rows before from or past the last bucket are skipped.
        const double seconds = f.from.msecsTo(row.detectStart) / 1000.0;
        const int g = int(std::floor(seconds / length));
        if (g < 0 || g >= n) continue;
        for (int r = 0; r < row.results.size(); ++r) {
            if (f.region >= 0 && r != f.region) continue;
            // Only a region result of 0 is NG; any other value counts as OK.
            const bool ng = row.results[r] == 0;
            // A new cycle begins when roundStart differs from the last counted row. Rows rejected
            // by the filter or with no results never open or break a cycle.
            if (!lastCycle.isValid() || row.roundStart != lastCycle) {
                lastCycle = row.roundStart;
                cycleBucket = g;
                cycleNg = ng;
                ++s.cycles;
                if (ng) {
                    ++s.ngCycles;
                    ++s.buckets[g].ng;
                } else {
                    ++s.buckets[g].ok;
                }
            } else if (ng && !cycleNg) {
                // One NG region makes the whole cycle NG, counted where the cycle was counted.
                cycleNg = true;
                ++s.ngCycles;
                // The cycle moves from ok to ng in the bucket where it was first counted, which
                // can be earlier than this row's bucket.
                --s.buckets[cycleBucket].ok;
                ++s.buckets[cycleBucket].ng;
            }
        }
    }
    // Example: 3 NG cycles out of 8 give 37.5.
    s.ngRate = s.cycles > 0 ? s.ngCycles * 100.0 / s.cycles : 0.0;
    return s;
}

// Four significant digits: 12.3456 becomes "12.35%", 100 becomes "100%" and 0 becomes "0%".
QString ngRateText(double rate) { return QString::number(rate, 'g', 4) + QLatin1Char('%'); }

void addTemperatures(const ReportRow& row, TemperatureSeries& series) {
    // Seconds since the epoch as a double, so the milliseconds survive as a fraction.
    const double t = row.detectStart.toMSecsSinceEpoch() / 1000.0;
    for (int r = 0; r < row.detail.size(); ++r) {
        const QVector<int>& d = row.detail[r];
        // The region index r is the position in detail, and d[1] is the temperature. Points are
        // appended in call order, so the series is in time order only when rows arrive in time
        // order.
        if (d.size() < 2 || d[0] != kTemperatureFunction) continue;
        series[TemperatureKey{row.camera, row.detection, r}].push_back(QPointF(t, d[1]));
    }
}

}  // namespace mm
