#pragma once
// The temperature waveform screen ("温度波形图"): the temperatures of the thermal regions of the
// day, live, or of a searched range ("确认" pauses the live plot and reads in the background).

#include "ui/StatisticsFrame.h"

namespace mm {

class TemperaturePlot;

class TemperatureChartWidget : public StatisticsFrame {
    Q_OBJECT
public:
    explicit TemperatureChartWidget(TemperatureChartData& chartData, QWidget* parent = nullptr);
    TemperaturePlot* plot() const { return m_plot; }

public slots:
    void finishSearch();

protected:
    void search(const ReportFilter& base) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TemperaturePlot* m_plot = nullptr;
    bool m_searched = false;
};

}  // namespace mm
