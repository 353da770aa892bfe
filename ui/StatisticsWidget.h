#pragma once
// The production statistics screen ("生产统计"): cycles, NG cycles and NG rate of the chosen
// cameras, detections and regions over a range, per time bucket. Opens on the day's live rows;
// "确定" reads the range from the day files in the background while the loading page shows.

#include "ui/StatisticsFrame.h"

namespace mm {

class CameraStatisticsWidget;

class StatisticsWidget : public StatisticsFrame {
    Q_OBJECT
public:
    explicit StatisticsWidget(TemperatureChartData& chartData, QWidget* parent = nullptr);
    CameraStatisticsWidget* resultPage() const { return m_page; }
    const ReportStatistics& statistics() const { return m_statistics; }

public slots:
    void comboxChange(int index);
    void finishSearch();
    void changeLeftInfo();

protected:
    void search(const ReportFilter& base) override;
    void showEvent(QShowEvent* event) override;

private:
    void recompute();

    CameraStatisticsWidget* m_page = nullptr;
    ReportStatistics m_statistics;
    bool m_searched = false;  // the rows of a search are shown, not the day's live rows
};

}  // namespace mm
