#pragma once
// The IO lamp panel: one row of 10 input lamps and one of 10 output lamps, green when the bit is
// on and red when it is off (the bit value, not the logical state of the output). It follows the
// signals every 20 ms and repaints only the lamps that changed.

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <array>

namespace mm {

class SignalState;

// One 60 x 60 lamp: a filled circle of 36 px at (12, 0) with its label under it.
class IoLamp : public QAbstractButton {
    Q_OBJECT
public:
    IoLamp(const QString& label, QWidget* parent = nullptr);
    bool on() const { return m_on; }
    void setOn(bool on);
    QSize sizeHint() const override { return QSize(60, 60); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_on = false;
};

class IOStatusWidget_2 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLamps = 10;

    IOStatusWidget_2(const SignalState* signalState, QWidget* parent = nullptr);

    // Default lamp names of inputs and outputs 1..5 for the machine type (0 standard, 1
    // two-colour, 2 turntable); the others are "I-6".."I-10" and "O-6".."O-10".
    static QString lampName(int machineType, bool output, int index);

    IoLamp* inputLamp(int k) const { return m_inputs[size_t(k)]; }
    IoLamp* outputLamp(int k) const { return m_outputs[size_t(k)]; }
    // Lamps repainted because their state changed, since construction.
    int lampChanges() const { return m_changes; }

public slots:
    void refresh();

private:
    const SignalState* m_signals;
    std::array<IoLamp*, kLamps> m_inputs{};
    std::array<IoLamp*, kLamps> m_outputs{};
    QTimer m_timer;
    int m_changes = 0;
};

}  // namespace mm
