#pragma once
// The temperature waveform plot (object "mCustomPlot"): one graph per temperature region, live
// (redrawn every second from the day's series while "实时") or paused, with buttons to reset the
// view, switch between dragging and zooming by rectangle and show or hide the legend; a tracer
// on the selected graph tells date and temperature under the pointer.

#include "records/ReportRows.h"

#include <QTimer>
#include <QWidget>

class QCustomPlot;
class QCPItemText;
class QCPItemTracer;
class QCPRange;
class QPushButton;

namespace mm {

class TemperatureChartData;

class TemperaturePlot : public QWidget {
    Q_OBJECT
public:
    explicit TemperaturePlot(TemperatureChartData& chartData, QWidget* parent = nullptr);
    // Draws the series (one graph per key), the axes fitted to them.
    void setSeries(const TemperatureSeries& series);
    void setLive(bool live);
    bool live() const { return m_live; }
    QCustomPlot* plot() const { return m_plot; }
    // The names of the graphs, in order.
    QStringList graphNames() const;

public slots:
    void realTimeDataSlot();
    void selectedShow();
    void setRange(const QCPRange& range);

private:
    void onMouseMove(QMouseEvent* event);

    TemperatureChartData& m_data;
    QCustomPlot* m_plot = nullptr;
    QCPItemTracer* m_tracer = nullptr;
    QCPItemText* m_tip = nullptr;
    QPushButton* m_liveButton = nullptr;
    QPushButton* m_zoomButton = nullptr;
    QPushButton* m_legendButton = nullptr;
    QTimer m_timer;
    bool m_live = false;
    int m_shownVersion = -1;
};

}  // namespace mm
