/*
 * Wraps a QCustomPlot with four control buttons and shows one graph per TemperatureKey. Data comes
 * through setSeries for searched ranges or, in live mode, from a one-second timer that polls
 * TemperatureChartData's version and redraws the day's temperatures only when it changed. User
 * selection links legend entries and graphs. While a graph is selected, mouse moves place a tracer
 * and a date and temperature tip on its data, and any change of the x range hides the tip.
 */
#include "ui/TemperaturePlot.h"

#include "records/TemperatureChartData.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcustomplot.h>

namespace mm {

namespace {

const QColor kBackground(38, 46, 52);
const QColor kGrid(112, 112, 112);
// Graph i takes kLines[i % 8], so a ninth series repeats the first colour.
const QColor kLines[] = {QColor(255, 170, 0), QColor(0, 200, 255), QColor(120, 255, 120), QColor(255, 90, 90),
                         QColor(200, 120, 255), QColor(255, 255, 120), QColor(0, 255, 200), QColor(255, 140, 200)};

// Camera and region are shown counting from 1; detection 0 names the product check and any other
// value the cavity check. For example, camera 0, detection 1, region 2 gives "相机:1_模腔检测_区域:3".
QString graphName(const TemperatureKey& k) {
    return QStringLiteral("相机:%1_%2_区域:%3")
        .arg(k.camera + 1)
        .arg(k.detection == 0 ? QStringLiteral("成品检测") : QStringLiteral("模腔检测"))
        .arg(k.region + 1);
}

void styleAxis(QCPAxis* a) {
    a->setBasePen(QPen(Qt::white));
    a->setTickPen(QPen(Qt::white));
    a->setSubTickPen(QPen(Qt::white));
    a->setTickLabelColor(Qt::white);
    a->setLabelColor(Qt::white);
    a->grid()->setPen(QPen(kGrid, 1, Qt::DotLine));
}

}  // namespace

TemperaturePlot::TemperaturePlot(TemperatureChartData& chartData, QWidget* parent) : QWidget(parent), m_data(chartData) {
    setObjectName(QStringLiteral("mCustomPlot"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QHBoxLayout;
    m_liveButton = new QPushButton(QStringLiteral("暂停"), this);
    m_liveButton->setObjectName(QStringLiteral("_btn_live"));
    auto* reset = new QPushButton(QStringLiteral("还原"), this);
    reset->setObjectName(QStringLiteral("_btn_reset"));
    m_zoomButton = new QPushButton(QStringLiteral("区域移动"), this);
    m_zoomButton->setObjectName(QStringLiteral("_btn_zoom"));
    m_legendButton = new QPushButton(QStringLiteral("隐藏标签"), this);
    m_legendButton->setObjectName(QStringLiteral("_btn_legend"));
    for (QPushButton* b : {m_liveButton, reset, m_zoomButton, m_legendButton}) buttons->addWidget(b);
    buttons->addStretch();
    layout->addLayout(buttons);

    m_plot = new QCustomPlot(this);
    m_plot->setBackground(kBackground);
    m_plot->axisRect()->setBackground(kBackground);
    // The date-time ticker reads x as seconds since the epoch, which onMouseMove relies on when it
    // multiplies by 1000 for QDateTime.
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("yyyy-MM-dd\nhh:mm:ss"));
    m_plot->xAxis->setTicker(ticker);
    m_plot->yAxis->setLabel(QStringLiteral("温度°C"));
    styleAxis(m_plot->xAxis);
    styleAxis(m_plot->yAxis);
    m_plot->legend->setVisible(true);
    m_plot->legend->setBrush(QColor(38, 46, 52, 200));
    m_plot->legend->setTextColor(Qt::white);
    // Only legend items are selectable in the legend; clicking one raises selectionChangedByUser,
    // which selectedShow handles.
    m_plot->legend->setSelectableParts(QCPLegend::spItems);
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectLegend | QCP::iSelectPlottables);
    // The tracer and tip are created once and reused, hidden until a graph is selected.
    m_tracer = new QCPItemTracer(m_plot);
    m_tracer->setStyle(QCPItemTracer::tsCircle);
    m_tracer->setPen(QPen(Qt::white));
    m_tracer->setVisible(false);
    m_tip = new QCPItemText(m_plot);
    m_tip->setColor(Qt::white);
    m_tip->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
    m_tip->setVisible(false);
    layout->addWidget(m_plot, 1);

    connect(m_liveButton, &QPushButton::clicked, this, [this] { setLive(!m_live); });
    connect(reset, &QPushButton::clicked, this, [this] {
        m_plot->rescaleAxes();
        m_plot->replot();
    });
    connect(m_zoomButton, &QPushButton::clicked, this, [this] {
        // Toggles between the zoom rectangle and plain dragging; the caption names the mode now in
        // force.
        const bool zoom = m_plot->selectionRectMode() != QCP::srmZoom;
        m_plot->setSelectionRectMode(zoom ? QCP::srmZoom : QCP::srmNone);
        m_zoomButton->setText(zoom ? QStringLiteral("区域放大") : QStringLiteral("区域移动"));
    });
    connect(m_legendButton, &QPushButton::clicked, this, [this] {
        const bool show = !m_plot->legend->visible();
        m_plot->legend->setVisible(show);
        m_legendButton->setText(show ? QStringLiteral("隐藏标签") : QStringLiteral("显示标签"));
        m_plot->replot();
    });
    connect(m_plot, &QCustomPlot::selectionChangedByUser, this, &TemperaturePlot::selectedShow);
    connect(m_plot, &QCustomPlot::mouseMove, this, &TemperaturePlot::onMouseMove);
    connect(m_plot->xAxis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), this, &TemperaturePlot::setRange);
    connect(&m_timer, &QTimer::timeout, this, &TemperaturePlot::realTimeDataSlot);
    // Starting from an empty series leaves the placeholder graph, so the legend has one entry
    // before any data arrives.
    setSeries(TemperatureSeries());
}

QStringList TemperaturePlot::graphNames() const {
    QStringList names;
    for (int i = 0; i < m_plot->graphCount(); ++i) names << m_plot->graph(i)->name();
    return names;
}

void TemperaturePlot::setSeries(const TemperatureSeries& series) {
    m_plot->clearGraphs();
    m_tracer->setGraph(nullptr);
    // The tracer and tip referred to the old graphs, so they stay hidden until the next mouse move
    // over a selected graph.
    m_tracer->setVisible(false);
    m_tip->setVisible(false);
    if (series.isEmpty()) {
        // The placeholder has no data and no pen set here; the loop below then adds nothing.
        m_plot->addGraph()->setName(QStringLiteral("相机:0_没有检测_区域:0"));
    }
    int i = 0;
    for (auto it = series.constBegin(); it != series.constEnd(); ++it, ++i) {
        QCPGraph* g = m_plot->addGraph();
        g->setName(graphName(it.key()));
        g->setPen(QPen(kLines[i % 8], 2));
        g->setSelectable(QCP::stWhole);
        QVector<double> keys, values;
        keys.reserve(it.value().size());
        values.reserve(it.value().size());
        for (const QPointF& p : it.value()) {
            keys << p.x();
            values << p.y();
        }
        // The true flag declares the keys already sorted, so each point list must be in ascending
        // x order.
        g->setData(keys, values, true);
    }
    // Both axes are fitted to all graphs on every call, so each live redraw discards any zoom or
    // drag.
    m_plot->rescaleAxes();
    m_plot->replot();
}

void TemperaturePlot::setLive(bool live) {
    m_live = live;
    m_liveButton->setText(live ? QStringLiteral("实时") : QStringLiteral("暂停"));
    if (live) {
        // -1 forces the immediate poll to redraw even when the version has not changed since the
        // last live period, as long as the data's version is not -1.
        m_shownVersion = -1;
        realTimeDataSlot();
        // Polls every 1000 ms; pausing only stops the timer and leaves the last series on screen.
        m_timer.start(1000);
    } else {
        m_timer.stop();
    }
}

void TemperaturePlot::realTimeDataSlot() {
    const int version = m_data.temperatureVersion();
    // An unchanged version redraws nothing, so a zoom survives between polls until new data
    // arrives.
    if (version == m_shownVersion) return;
    m_shownVersion = version;
    setSeries(m_data.dayTemperatures());
}

void TemperaturePlot::selectedShow() {
    // A graph chosen in the legend is selected in the plot too, and the other way round.
    for (int i = 0; i < m_plot->graphCount(); ++i) {
        QCPGraph* g = m_plot->graph(i);
        QCPPlottableLegendItem* item = m_plot->legend->itemWithPlottable(g);
        // A graph selected in either place becomes selected in both, over its whole data range;
        // nothing is deselected here.
        if ((item && item->selected()) || g->selected()) {
            if (item) item->setSelected(true);
            g->setSelection(QCPDataSelection(g->data()->dataRange()));
        }
    }
    m_plot->replot();
}

void TemperaturePlot::setRange(const QCPRange&) {
    // Any x range change, whether by drag, zoom or rescale, hides the tip; the tracer stays until
    // the next mouse move.
    if (m_tip->visible()) m_tip->setVisible(false);
}

void TemperaturePlot::onMouseMove(QMouseEvent* event) {
    QCPGraph* selected = nullptr;
    // The first selected graph in index order is traced.
    for (int i = 0; i < m_plot->graphCount() && !selected; ++i)
        if (m_plot->graph(i)->selected()) selected = m_plot->graph(i);
    if (!selected || selected->data()->isEmpty()) {
        // Hides and replots only when the tracer was showing, avoiding a replot on every idle
        // mouse move.
        if (m_tracer->visible()) {
            m_tracer->setVisible(false);
            m_tip->setVisible(false);
            m_plot->replot();
        }
        return;
    }
    m_tracer->setGraph(selected);
    m_tracer->setGraphKey(m_plot->xAxis->pixelToCoord(event->pos().x()));
    // Without interpolation the tracer snaps to the data point nearest the cursor key, so the tip
    // shows a recorded value rather than a point between two samples.
    m_tracer->setInterpolating(false);
    m_tracer->setVisible(true);
    m_tracer->updatePosition();
    const QPointF at = m_tracer->position->coords();
    m_tip->position->setCoords(at);
    // x is in seconds, so it is multiplied by 1000 for fromMSecsSinceEpoch.
    m_tip->setText(QStringLiteral("日期:%1\n温度:%2")
                       .arg(QDateTime::fromMSecsSinceEpoch(qint64(at.x() * 1000.0)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                       .arg(at.y()));
    m_tip->setVisible(true);
    m_plot->replot();
}

}  // namespace mm
