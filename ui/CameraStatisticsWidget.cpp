/*
 * Builds a statistics page on a grid: a fixed 300 px left column spanning both rows with the total
 * labels and an OK/NG pie chart, a histogram at the top right and an NG-rate line chart below it.
 * The constructor only creates the widgets. setStatistics fills them from a ReportStatistics and
 * can be called again; each call replaces the chart series and axes rather than adding to them.
 */
#include "ui/CameraStatisticsWidget.h"

#include "text/TextTable.h"
#include "ui/Histogram.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QValueAxis>

namespace mm {

using namespace QtCharts;

namespace {

// A large bold number label that shows "0" until setStatistics sets it; the object name lets the
// label be found or styled by name.
QLabel* value(const QString& name, const QString& color, QWidget* parent) {
    auto* l = new QLabel(QStringLiteral("0"), parent);
    l->setObjectName(name);
    l->setStyleSheet(QStringLiteral("color: %1; font: bold 28pt 'SimHei';").arg(color));
    return l;
}

// Each call makes a fresh chart, which the QChartView takes ownership of; the legend is hidden and
// the height is fixed at 300.
QChartView* chartView(const QString& name, QWidget* parent) {
    auto* chart = new QChart;
    chart->setBackgroundBrush(QColor(38, 46, 52));
    chart->setTitleBrush(Qt::white);
    chart->legend()->setVisible(false);
    auto* view = new QChartView(chart, parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(300);
    return view;
}

}  // namespace

CameraStatisticsWidget::CameraStatisticsWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CameraStatisticsWidget"));
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* left = new QWidget(this);
    left->setFixedWidth(300);
    auto* l = new QVBoxLayout(left);
    auto* title = new QLabel(tz("总计"), left);
    title->setStyleSheet(QStringLiteral("font: bold 20pt 'SimHei'; color: #FFFFFF;"));
    l->addWidget(title);
    m_total = value(QStringLiteral("totalCount"), QStringLiteral("#F2803F"), left);
    m_ng = value(QStringLiteral("totalNGCount"), QStringLiteral("#FF3030"), left);
    m_rate = value(QStringLiteral("totalNGRate"), QStringLiteral("#FFFFFF"), left);
    // Each caption goes directly above its value label.
    for (const auto& [caption, label] : {std::pair<QString, QLabel*>{tz("生产总数"), m_total}, {tz("NG总数"), m_ng}, {tz("NG率"), m_rate}}) {
        l->addWidget(new QLabel(caption, left));
        l->addWidget(label);
    }
    l->addStretch();
    m_share = chartView(QStringLiteral("chartView1"), left);
    m_share->chart()->setTitle(QStringLiteral("OK / NG"));
    l->addWidget(m_share);
    // The left column spans both grid rows, beside the histogram and the rate chart.
    layout->addWidget(left, 0, 0, 2, 1);

    m_histogram = new Histogram(this);
    m_histogram->setMinimumHeight(480);
    layout->addWidget(m_histogram, 0, 1);
    m_rates = chartView(QStringLiteral("chartView2"), this);
    m_rates->chart()->setTitle(tz("NG率"));
    layout->addWidget(m_rates, 1, 1);
}

void CameraStatisticsWidget::setStatistics(const ReportStatistics& s) {
    m_total->setText(QString::number(s.cycles));
    m_ng->setText(QString::number(s.ngCycles));
    m_rate->setText(ngRateText(s.ngRate));
    m_histogram->setBuckets(s.buckets);

    QChart* share = m_share->chart();
    // removeAllSeries deletes the previous series, so only one pie exists at a time.
    share->removeAllSeries();
    auto* pie = new QPieSeries;
    // The OK slice is the cycles that were not NG: 100 cycles with 5 NG gives 95.
    pie->append(QStringLiteral("OK"), s.cycles - s.ngCycles)->setBrush(QColor(0, 200, 0));
    pie->append(QStringLiteral("NG"), s.ngCycles)->setBrush(QColor(220, 0, 0));
    for (QPieSlice* slice : pie->slices()) {
        // Gives labels such as "OK 95"; a slice of zero hides its label so that no text sits on an
        // empty wedge.
        slice->setLabel(QStringLiteral("%1 %2").arg(slice->label()).arg(int(slice->value())));
        slice->setLabelColor(Qt::white);
        slice->setLabelVisible(slice->value() > 0);
    }
    share->addSeries(pie);

    QChart* rates = m_rates->chart();
    rates->removeAllSeries();
    // New axes are made on every call, so the old ones are detached and deleted first to keep them
    // from piling up.
    for (QAbstractAxis* a : rates->axes()) {
        rates->removeAxis(a);
        delete a;
    }
    auto* line = new QLineSeries;
    line->setName(tz("NG率"));
    // Starting at 1 gives an all-zero series a y range of 0 to 1.1 instead of an empty one.
    double top = 1.0;
    for (int i = 0; i < s.buckets.size(); ++i) {
        const StatisticsBucket& b = s.buckets[i];
        // A bucket with 45 OK and 5 NG gives 10.0; an empty bucket gives 0 rather than dividing by
        // zero.
        const double rate = b.ok + b.ng > 0 ? b.ng * 100.0 / (b.ok + b.ng) : 0.0;
        top = std::max(top, rate);
        line->append(i, rate);
    }
    rates->addSeries(line);
    auto* x = new QValueAxis;
    // Points sit at the bucket index; the range stays at least 0..1 with zero or one bucket.
    x->setRange(0, std::max(1, s.buckets.size() - 1));
    x->setLabelFormat(QStringLiteral("%d"));
    x->setLabelsColor(Qt::white);
    auto* y = new QValueAxis;
    // 10 % headroom above the highest rate: a top of 10 gives an axis up to 11.
    y->setRange(0, top * 1.1);
    y->setLabelFormat(QStringLiteral("%.1f%%"));
    y->setLabelsColor(Qt::white);
    rates->addAxis(x, Qt::AlignBottom);
    rates->addAxis(y, Qt::AlignLeft);
    line->attachAxis(x);
    line->attachAxis(y);
}

}  // namespace mm
