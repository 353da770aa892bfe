/*
 * Drives the production statistics screen: a CameraStatisticsWidget becomes the frame's result
 * page, and ReportStatistics are recomputed from either the day's live rows or the last search's
 * rows. Recomputation runs when the screen is shown, when a selector changes and when a background
 * search ends. search() sets the filter mode, shows the loading page and starts the read;
 * readResFinished reaches finishSearch, which switches to the search rows, recomputes and hides
 * the loading page.
 */
#include "ui/StatisticsWidget.h"

#include "records/TemperatureChartData.h"
#include "ui/CameraStatisticsWidget.h"

#include <QComboBox>

namespace mm {

StatisticsWidget::StatisticsWidget(TemperatureChartData& chartData, QWidget* parent)
    : StatisticsFrame(chartData, QStringLiteral("生产统计"), QStringLiteral(":/Statistics.png"), QStringLiteral("确定"), 1, parent) {
    setObjectName(QStringLiteral("StatisticsWidget"));
    m_page = new CameraStatisticsWidget(this);
    setResultPage(m_page);
    for (QComboBox* box : {cameraBox(), detectionBox(), regionBox()})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &StatisticsWidget::comboxChange);
    connect(&chartData, &TemperatureChartData::readResFinished, this, &StatisticsWidget::finishSearch);
}

void StatisticsWidget::showEvent(QShowEvent* event) {
    StatisticsFrame::showEvent(event);
    // Before any search, showing the screen computes from the day's live rows; while a search
    // runs, finishSearch does this instead.
    if (!m_searched && !chartData().searching()) recompute();
}

void StatisticsWidget::search(const ReportFilter& base) {
    ReportFilter f = base;
    f.mode = ReportFilter::StatisticsSearch;
    showLoading(true);
    chartData().startSearch(f);
}

void StatisticsWidget::finishSearch() {
    // Set before recompute so it picks searchRows and the StatisticsSearch mode; nothing here sets
    // it back, so later selector changes keep using the search rows.
    m_searched = true;
    recompute();
    showLoading(false);
}

void StatisticsWidget::comboxChange(int) {
    // A running search recomputes when it is done.
    if (!chartData().searching()) recompute();
}

void StatisticsWidget::recompute() {
    const ReportFilter f = selectedFilter(m_searched ? ReportFilter::StatisticsSearch : ReportFilter::Live);
    // An invalid range end from selectedFilter leaves the previous statistics on the page
    // unchanged.
    if (!f.from.isValid() || !f.to.isValid()) return;
    m_statistics = computeStatistics(m_searched ? chartData().searchRows() : chartData().dayRows(), f);
    changeLeftInfo();
}

void StatisticsWidget::changeLeftInfo() { m_page->setStatistics(m_statistics); }

}  // namespace mm
