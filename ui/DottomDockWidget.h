#pragma once
// The bottom bar of the main screen: the IO lamps, the clock with the last machine cycle time,
// the stop latency of the last detections, and the two big buttons "重新取样" and
// "开始检测" / "停止检测".

#include <QWidget>

#include <cstdint>

class QLabel;
class QPushButton;

namespace mm {

class ControlPort;
class CycleController;
class IOStatusWidget_2;
class SignalState;

// Paints the local date and time and "周期%2秒" (the last cycle time in seconds).
class DottomDock_Describe_part1 : public QWidget {
    Q_OBJECT
public:
    explicit DottomDock_Describe_part1(const CycleController* cycle, QWidget* parent = nullptr);
    // "周期%2秒" for a cycle time in tenths of a second.
    static QString cycleText(int tenths);
    QSize sizeHint() const override { return QSize(300, 60); }
    QSize minimumSizeHint() const override { return QSize(200, 60); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const CycleController* m_cycle;
};

class DottomDockWidget : public QWidget {
    Q_OBJECT
public:
    DottomDockWidget(CycleController* cycle, const SignalState* signalState, ControlPort* port,
                     QWidget* parent = nullptr);

    IOStatusWidget_2* lamps() const { return m_lamps; }
    QWidget* describe() const { return m_describe; }
    DottomDock_Describe_part1* describePart1() const { return m_part1; }
    QPushButton* repickButton() const { return m_repick; }
    QPushButton* startStopButton() const { return m_startStop; }
    // The 99th percentile of the stop latency over the cycle's latency window; empty before the
    // first sample, red beyond the stop limit.
    QLabel* latencyLabel() const { return m_latency; }
    // "停机延迟P99 %1毫秒" in the current language for a latency in microseconds.
    static QString latencyText(std::int64_t us);

public slots:
    // Text, "is_running" and style of the start/stop button from the run state.
    void updateStartStop();
    // Shows the latency record's present percentile (called by the screen's periodic refresh;
    // reading it costs nothing, the label changes only with the figure).
    void refreshLatency();

private:
    CycleController* m_cycle;
    IOStatusWidget_2* m_lamps;
    QWidget* m_describe;
    DottomDock_Describe_part1* m_part1;
    QPushButton* m_repick;
    QPushButton* m_startStop;
    QLabel* m_latency;
    std::int64_t m_shownLatencyUs = -1;  // -1: nothing shown
};

}  // namespace mm
