/*
 * Shows IO signal levels as round lamps. IoLamp is a custom-painted button that is green when on
 * and red when off, with its label underneath. IOStatusWidget_2 places the input lamps in grid row
 * 0 and the output lamps in row 1, naming them by the machine type. It polls SignalState with a
 * single-shot timer that restarts itself after each refresh. Only lamps whose state changed are
 * repainted, and every change adds one to m_changes.
 */
#include "ui/IOStatusWidget_2.h"

#include "text/TextTable.h"
#include "io/SignalState.h"
#include "params/SystemParams.h"

#include <QGridLayout>
#include <QPainter>

namespace mm {

IoLamp::IoLamp(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setFixedSize(60, 60);
    // The lamp is display-only, so it never takes keyboard focus.
    setFocusPolicy(Qt::NoFocus);
}

void IoLamp::setOn(bool on) {
    // A repaint is scheduled only when the state actually changes.
    if (on == m_on) return;
    m_on = on;
    update();
}

void IoLamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_on ? QColor(Qt::green) : QColor(Qt::red));
    // A 36-pixel circle centred in the 60-pixel width, with the label in the bottom 22 pixels.
    painter.drawEllipse(QRect(12, 0, 36, 36));
    QFont font(QStringLiteral("SimHei"));
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 38, 60, 22), Qt::AlignCenter, text());
}

QString IOStatusWidget_2::lampName(int machineType, bool output, int index) {
    static const char* const inputNames[3][5] = {
        {"开模终", "安全门", "托退终", "保留", "保留"},
        {"开模终", "安全门", "左模", "右模", "保留"},
        {"移左止", "复位键", "启动键", "移右止", "保留"},
    };
    static const char* const outputNames[3][5] = {
        {"合模", "顶针", "警报", "保留", "保留"},
        {"合模", "转模", "警报", "保留", "保留"},
        {"转模", "顶针", "警报", "保留", "保留"},
    };
    // An index out of range gets an empty name.
    if (index < 0 || index >= kLamps) return QString();
    // Every index from 5 up gets a generic name, for example output index 6 becomes "O-7" and
    // input index 6 becomes "I-7".
    if (index >= 5) return QStringLiteral("%1-%2").arg(output ? QLatin1Char('O') : QLatin1Char('I')).arg(index + 1);
    // Machine types other than 1 and 2 use the first row of names.
    const int type = machineType == 1 || machineType == 2 ? machineType : 0;
    return tz(output ? outputNames[type][index] : inputNames[type][index]);
}

IOStatusWidget_2::IOStatusWidget_2(const SignalState* signalState, QWidget* parent)
    : QWidget(parent), m_signals(signalState) {
    setObjectName(QStringLiteral("IOStatusWidget_2"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    // Lamp names are fixed at construction, so a later change of machine type does not rename
    // them.
    const int type = liveParams().machineType;
    for (int k = 0; k < kLamps; ++k) {
        m_inputs[size_t(k)] = new IoLamp(lampName(type, false, k), this);
        m_outputs[size_t(k)] = new IoLamp(lampName(type, true, k), this);
        grid->addWidget(m_inputs[size_t(k)], 0, k);
        grid->addWidget(m_outputs[size_t(k)], 1, k);
    }
    // The timer is single-shot and restarted at the end of refresh, so the next poll is scheduled
    // only after the current one has finished. The first poll runs right after construction.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &IOStatusWidget_2::refresh);
    m_timer.start(1);
}

void IOStatusWidget_2::refresh() {
    // Without a signal source the lamps keep their state, and polling still continues.
    if (m_signals) {
        for (int k = 0; k < kLamps; ++k) {
            // Channel 0 supplies the input levels, and channel 1 the output levels.
            const bool in = m_signals->level(0, k);
            if (m_inputs[size_t(k)]->on() != in) {
                m_inputs[size_t(k)]->setOn(in);
                ++m_changes;
            }
            const bool out = m_signals->level(1, k);
            if (m_outputs[size_t(k)]->on() != out) {
                m_outputs[size_t(k)]->setOn(out);
                ++m_changes;
            }
        }
    }
    m_timer.start(20);
}

}  // namespace mm
