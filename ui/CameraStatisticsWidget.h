#pragma once
// The result page of the statistics screen: the totals on the left (production count, NG count,
// NG rate), the bar chart over the time buckets, and two small charts: the share of OK and NG
// cycles (chartView1) and the NG rate per bucket (chartView2).

#include "records/ReportRows.h"

#include <QWidget>

class QLabel;

namespace QtCharts {
class QChartView;
}

namespace mm {

class Histogram;

class CameraStatisticsWidget : public QWidget {
    Q_OBJECT
public:
    explicit CameraStatisticsWidget(QWidget* parent = nullptr);
    void setStatistics(const ReportStatistics& statistics);
    Histogram* histogram() const { return m_histogram; }

private:
    QLabel* m_total = nullptr;
    QLabel* m_ng = nullptr;
    QLabel* m_rate = nullptr;
    Histogram* m_histogram = nullptr;
    QtCharts::QChartView* m_share = nullptr;
    QtCharts::QChartView* m_rates = nullptr;
};

}  // namespace mm
