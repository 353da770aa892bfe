#pragma once
// The main window. It owns the controller (databases, settings, timers, cycle state) and the
// screens, and shows what the controller holds.

#include <QMainWindow>

class QLabel;

namespace mm {

class CycleController;

class MoJuWizard : public QMainWindow {
    Q_OBJECT
public:
    explicit MoJuWizard(QWidget* parent = nullptr);
    ~MoJuWizard() override;

    CycleController* cycle() const { return m_controller; }
    bool startedOk() const { return m_started; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildScreen();

    CycleController* m_controller;
    QLabel* m_status = nullptr;
    bool m_started = false;
    int m_shownMode = 0;
};

// The process-wide main window, or nullptr before it exists.
MoJuWizard* mainWindow();

}  // namespace mm
