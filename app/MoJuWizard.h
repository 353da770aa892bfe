#pragma once
// The main window. It owns the start-up (databases, settings, IO link, cameras, cycle, session)
// and the screens, and wires the screens to what the start-up built.

#include <QMainWindow>

class QLabel;

namespace mm {

class Startup;
struct StartupOptions;

class MoJuWizard : public QMainWindow {
    Q_OBJECT
public:
    explicit MoJuWizard(const StartupOptions& options, QWidget* parent = nullptr);
    ~MoJuWizard() override;

    Startup& core() const { return *m_core; }
    bool startedOk() const { return m_started; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildScreen();

    Startup* m_core;
    QLabel* m_status = nullptr;
    bool m_started = false;
    int m_shownMode = 0;
};

// The process-wide main window, or nullptr before it exists.
MoJuWizard* mainWindow();

}  // namespace mm
