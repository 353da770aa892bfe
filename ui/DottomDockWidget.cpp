/*
 * Builds the main screen's bottom bar and keeps its texts in step with the cycle controller. The
 * start/stop button follows stateChanged and its own clicks, while the latency label changes only
 * when refreshLatency is called. The describe column stacks a painted clock and cycle line above
 * the latency label. Every controller use is guarded, so the bar also works with a null
 * controller, showing the stopped state and no latency. The button looks come from one style
 * sheet, in which the is_running property selects the running rule.
 */
#include "ui/DottomDockWidget.h"

#include "core/CycleController.h"
#include "core/LatencyRecord.h"
#include "io/ControlPort.h"
#include "text/TextTable.h"
#include "ui/IOStatusWidget_2.h"
#include "ui/StyleSheets.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariant>

namespace mm {

namespace {

// The %1 placeholder appears four times and %2 twice, so one arg call with two strings fills both
// rules: blue when normal and amber when pressed for the named button.
QString buttonRule(const QString& name, const QString& picture) {
    return QStringLiteral(
               "QPushButton#%1{padding-left: 40px;padding-right: 40px;background-image: url(%2);"
               "background-repeat: no-repeat;background-origin: content;background-position: left;"
               "background-color: #2687F2;font-size:22px;text-align: right;color: #FFFFFF;}"
               "QPushButton#%1:pressed{padding-left: 40px;padding-right: 40px;background-image: url(%2);"
               "background-repeat: no-repeat;background-origin: content;background-position: left;"
               "background-color: #FFC107;font-size:22px;text-align: right;color: #2687F2;}")
        .arg(name, picture);
}

// Matches only while the button's is_running property is true. Its extra property selector lets it
// override the plain rule for the same button.
QString runningRule(const QString& name, const QString& picture) {
    return QStringLiteral(
               "QPushButton#%1[is_running = true]{padding-left: 40px;padding-right: 40px;background-image: url(%2);"
               "background-repeat: no-repeat;background-origin: content;background-position: left;"
               "background-color: #F24C3F;font-size:22px;text-align: right;color: #FFFFFF;}")
        .arg(name, picture);
}

// The painted lines' font and colour; red where the cameras and corrections cannot stop the
// machine in time.
QString latencyStyle(bool late) {
    return QStringLiteral("QLabel#_lab_latency{font-family:SimHei;font-size:16px;color:%1;}")
        .arg(late ? QStringLiteral("#FF0000") : QStringLiteral("#FFFFFF"));
}

}  // namespace

DottomDock_Describe_part1::DottomDock_Describe_part1(const CycleController* cycle, QWidget* parent)
    : QWidget(parent), m_cycle(cycle) {
    setObjectName(QStringLiteral("DottomDock_Describe_part1"));
    // A fixed height of 60 holds the two painted 30-pixel lines.
    setFixedHeight(60);
}

QString DottomDock_Describe_part1::cycleText(int tenths) {
    // No time is shown before the second cycle start has measured one.
    if (tenths < 0) return QStringLiteral("周期");
    // The only placeholder is %2, which arg fills as the lowest one present. The value has one
    // decimal in a field at least 4 wide: 125 tenths give "12.5" and 5 tenths give " 0.5".
    return QStringLiteral("周期%2秒").arg(tenths / 10.0, 4, 'f', 1);
}

void DottomDock_Describe_part1::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont font(QStringLiteral("SimHei"));
    font.setPointSize(12);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter;
    // The clock is read at paint time, so it advances only when the widget is repainted.
    painter.drawText(QRect(0, 0, 200, 30), flags,
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    // TextDontClip lets the cycle text run past its 100-pixel box. A null controller passes -1,
    // which shows the bare label.
    painter.drawText(QRect(0, 30, 100, 30), flags | Qt::TextDontClip, cycleText(m_cycle ? m_cycle->cycleTime() : -1));
}

DottomDockWidget::DottomDockWidget(CycleController* cycle, const SignalState* signalState, ControlPort* port,
                                   QWidget* parent)
    : QWidget(parent), m_cycle(cycle) {
    setObjectName(QStringLiteral("pWgtDottomDock"));
    // Needed so the style sheet's background colour is drawn for this plain QWidget subclass.
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(1);
    layout->setContentsMargins(0, 0, 0, 0);

    m_lamps = new IOStatusWidget_2(signalState, this);
    // The lamps refresh only on sigIOChange, so without a port they stay as first drawn.
    if (port) connect(port, &ControlPort::sigIOChange, m_lamps, &IOStatusWidget_2::refresh);
    layout->addWidget(m_lamps);
    // The stretch pushes the describe column and the two buttons to the right end of the bar.
    layout->addStretch();

    m_describe = new QWidget(this);
    m_describe->setObjectName(QStringLiteral("DottomDock_Describe"));
    // 300 wide where the screen allows; the date line's 200 on a 1280-pixel screen.
    m_describe->setMinimumWidth(200);
    auto* describeLayout = new QVBoxLayout(m_describe);
    describeLayout->setContentsMargins(0, 0, 0, 0);
    describeLayout->setSpacing(0);
    m_part1 = new DottomDock_Describe_part1(cycle, m_describe);
    m_latency = new QLabel(m_describe);
    m_latency->setObjectName(QStringLiteral("_lab_latency"));
    m_latency->setFixedHeight(30);
    // The text never widens the bar beyond the screen; the main screen's tests check it fits.
    m_latency->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_latency->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Starts white to match the initial m_shownLatencyUs of -1, which refreshLatency compares
    // against when deciding whether to swap the colour.
    m_latency->setStyleSheet(latencyStyle(false));
    describeLayout->addStretch();
    describeLayout->addWidget(m_part1);
    describeLayout->addWidget(m_latency);
    describeLayout->addStretch();
    layout->addWidget(m_describe);

    m_repick = new QPushButton(QStringLiteral("重新取样"), this);
    m_repick->setObjectName(QStringLiteral("_btn_repick"));
    m_repick->setFixedSize(200, 80);
    m_repick->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_repick);

    m_startStop = new QPushButton(this);
    m_startStop->setObjectName(QStringLiteral("_btn_startstop"));
    m_startStop->setFixedSize(200, 80);
    m_startStop->setIconSize(QSize(30, 30));
    m_startStop->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_startStop);

    const QString startStop = QStringLiteral("_btn_startstop");
    // One sheet for the whole bar. The running rule is appended after the start/stop button's
    // plain rule.
    setStyleSheet(baseStyleSheet() + QStringLiteral("QWidget{background-color:#353D45;outline:0px;border:none;}") +
                  buttonRule(startStop, QStringLiteral(":/StartStop.png")) +
                  runningRule(startStop, QStringLiteral(":/Stop.png")) +
                  buttonRule(QStringLiteral("_btn_repick"), QStringLiteral(":/Retrain.png")));

    // Without a controller, neither button reaches the cycle; only the start/stop button's
    // self-update stays connected.
    if (m_cycle) {
        connect(m_repick, &QPushButton::clicked, m_cycle, &CycleController::SlotReTrain);
        connect(m_startStop, &QPushButton::clicked, m_cycle, &CycleController::SlotStartStop);
        connect(m_cycle, &CycleController::stateChanged, this, &DottomDockWidget::updateStartStop);
    }
    // Connected after the controller's slot, so on a click the text is rechecked once the
    // controller has handled it. The early return in updateStartStop makes a repeated call cheap.
    connect(m_startStop, &QPushButton::clicked, this, &DottomDockWidget::updateStartStop);
    // Sets the initial text, property and latency before any signal arrives.
    updateStartStop();
    refreshLatency();
}

QString DottomDockWidget::latencyText(std::int64_t us) {
    // Converts microseconds to milliseconds with one decimal: 12345 µs gives "12.3".
    return tt(TextId::StopLatencyP99).arg(QString::number(double(us) / 1000.0, 'f', 1));
}

void DottomDockWidget::refreshLatency() {
    const LatencyRecord* record = m_cycle ? m_cycle->latency : nullptr;
    // -1 stands for no controller, no record or no samples yet. It equals the initial shown value,
    // so nothing is redrawn until a first sample exists.
    const std::int64_t us = record && record->sampleCount() > 0 ? record->stopP99Us() : -1;
    // An unchanged figure does no style or text work, which keeps the periodic call cheap.
    if (us == m_shownLatencyUs) return;
    // The colour is swapped only when the figure crosses the stop limit, since setStyleSheet
    // re-polishes the label.
    const bool wasLate = m_shownLatencyUs > LatencyRecord::kStopLimitUs;
    const bool late = us > LatencyRecord::kStopLimitUs;
    m_shownLatencyUs = us;
    if (late != wasLate) m_latency->setStyleSheet(latencyStyle(late));
    // A negative figure clears the label.
    m_latency->setText(us < 0 ? QString() : latencyText(us));
}

void DottomDockWidget::updateStartStop() {
    const bool running = m_cycle && m_cycle->runMode() != CycleController::Stopped;
    const QString text = running ? QStringLiteral("停止检测") : QStringLiteral("开始检测");
    // Returns early only when both the text and the property already match, since either could lag
    // behind the run state.
    if (m_startStop->text() == text && m_startStop->property("is_running").toBool() == running) return;
    m_startStop->setText(text);
    m_startStop->setProperty("is_running", running);
    // Unpolishing and polishing makes the style sheet re-evaluate the is_running selector; setting
    // the property alone does not restyle the button.
    m_startStop->style()->unpolish(m_startStop);
    m_startStop->style()->polish(m_startStop);
    m_startStop->update();
}


}  // namespace mm
