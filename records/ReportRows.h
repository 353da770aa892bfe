#pragma once
// Rows of the result report (table res_report) as the charts and the statistics use them, the
// filter of the statistics screens, and the statistics computed over a filtered range.

#include "records/InspectionRecord.h"

#include <QDateTime>
#include <QMap>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

class QSqlQuery;

namespace mm {

constexpr int kTemperatureFunction = 9;  // region function code of a temperature alarm

struct ReportRow {
    QDateTime roundStart;   // start of the machine cycle
    QDateTime detectStart;  // start of this inspection
    int camera = 0;
    int detection = 0;
    int result = 0;  // 1 OK, 0 NG
    QVector<QVector<int>> detail;
    QVector<int> results;  // per region, 1 OK

    static ReportRow fromRecord(const InspectionRecord& record);
    QString detailJson() const;  // compact JSON, "[[0,121,0,800],[1,121,0,1600]]"
    QString resultJson() const;  // compact JSON, "[0,1]"
    // Reads the columns roundstart, detectstart, idx_camera, idx_detect, roi_detail, roi_result,
    // result (in this order from column `first` on). False when a column cannot be understood.
    bool read(const QSqlQuery& query, int first = 0);
};

// The time format of the report's two time columns and of the range ends.
QString reportTime(const QDateTime& t);
QDateTime parseReportTime(const QString& text);

struct ReportFilter {
    enum Mode { Live = 0, StatisticsSearch = 1, TemperatureSearch = 2 };
    int camera = -1;     // -1: all
    int detection = -1;  // -1: all
    int region = -1;     // region position, -1: all
    int function = -1;   // region function code for the export, -1: all
    int mode = Live;
    QDateTime from;
    QDateTime to;
};

// The report query of one day's part of the range, as handed to the spreadsheet exporter. Only
// numbers and times of our own formatting enter the text.
QString reportQuery(const QDateTime& from, const QDateTime& to, int camera, int detection);

struct StatisticsBucket {
    int ok = 0;
    int ng = 0;
    QString startLabel;  // "MM-dd hh:mm:ss"
    QString endLabel;
};

struct ReportStatistics {
    int cycles = 0;
    int ngCycles = 0;
    double ngRate = 0.0;  // percent; 0 when no cycle matches
    QVector<StatisticsBucket> buckets;
};

// The time buckets of a range: up to 24 of an hour each, else 24 equal parts of the range.
QVector<StatisticsBucket> statisticsBuckets(const QDateTime& from, const QDateTime& to, double* bucketSeconds = nullptr);
// Counts cycles (not regions) of the rows that match the filter, per bucket of the range.
ReportStatistics computeStatistics(const QVector<ReportRow>& rows, const ReportFilter& filter);
// "12.35%": four significant digits.
QString ngRateText(double rate);

struct TemperatureKey {
    int camera = 0;
    int detection = 0;
    int region = 0;
    bool operator<(const TemperatureKey& o) const {
        return camera != o.camera ? camera < o.camera : detection != o.detection ? detection < o.detection : region < o.region;
    }
    bool operator==(const TemperatureKey& o) const {
        return camera == o.camera && detection == o.detection && region == o.region;
    }
};
// Per temperature region: (seconds since 1970, temperature) pairs in time order.
using TemperatureSeries = QMap<TemperatureKey, QVector<QPointF>>;
void addTemperatures(const ReportRow& row, TemperatureSeries& series);

}  // namespace mm
