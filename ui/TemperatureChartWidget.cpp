/*
 * Places a TemperaturePlot in the frame and switches it between the live day view and searched
 * ranges. search() stops the live updates, marks the filter as a temperature search, shows the
 * loading page and starts the read. readTempFinished reaches finishSearch, which passes the
 * searched series, narrowed to the selected region, to the plot. Hiding the screen restores live
 * mode, so the next showing starts live again.
 */
#include "ui/TemperatureChartWidget.h"

#include "records/TemperatureChartData.h"
#include "ui/TemperaturePlot.h"

namespace mm {

TemperatureChartWidget::TemperatureChartWidget(TemperatureChartData& chartData, QWidget* parent)
    : StatisticsFrame(chartData, QStringLiteral("温度波形图"), QStringLiteral(":/TemperatureChart.png"), QStringLiteral("确认"), 2,
                      parent) {
    setObjectName(QStringLiteral("TemperatureChartWidget"));
    noFolderText = QStringLiteral("请先选择导出路径");
    m_plot = new TemperaturePlot(chartData, this);
    setResultPage(m_plot);
    connect(&chartData, &TemperatureChartData::readTempFinished, this, &TemperatureChartWidget::finishSearch);
}

void TemperatureChartWidget::showEvent(QShowEvent* event) {
    StatisticsFrame::showEvent(event);
    // Opened anew, the screen shows the day live.
    if (!m_searched && !chartData().searching()) m_plot->setLive(true);
}

void TemperatureChartWidget::hideEvent(QHideEvent* event) {
    m_plot->setLive(false);
    m_searched = false;
    // Only the mode of the shared filter is reset; its other fields stay as they were.
    ReportFilter f = chartData().filter();
    f.mode = ReportFilter::Live;
    chartData().setFilter(f);
    StatisticsFrame::hideEvent(event);
}

void TemperatureChartWidget::search(const ReportFilter& base) {
    m_plot->setLive(false);
    ReportFilter f = base;
    f.mode = ReportFilter::TemperatureSearch;
    showLoading(true);
    chartData().startSearch(f);
}

void TemperatureChartWidget::finishSearch() {
    m_searched = true;
    TemperatureSeries series = chartData().searchTemperatures();
    const ReportFilter f = selectedFilter(ReportFilter::TemperatureSearch);
    // Region -1 (all) keeps every series. Region 2 keeps only keys whose region is 2, across all
    // cameras and detections; erase returns the next iterator, so no entry is skipped.
    if (f.region >= 0)
        for (auto it = series.begin(); it != series.end();) it = it.key().region == f.region ? std::next(it) : series.erase(it);
    m_plot->setSeries(series);
    showLoading(false);
}

}  // namespace mm
