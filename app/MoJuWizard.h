#pragma once
// The main window. It owns the start-up (databases, settings, IO link, cameras, cycle, session)
// and the screens, and wires the screens to what the start-up built.

#include "ui/SettingsHooks.h"

#include <QMainWindow>

#include <memory>

namespace mm {

class MainScreen;
class StatisticsWidget;
class TemperatureChartWidget;
class MqttPublisher;
class PublishFeed;
class Startup;
struct StartupOptions;

class MoJuWizard : public QMainWindow {
    Q_OBJECT
public:
    explicit MoJuWizard(const StartupOptions& options, QWidget* parent = nullptr);
    ~MoJuWizard() override;

    Startup& core() const { return *m_core; }
    bool startedOk() const { return m_started; }
    SettingsHooks& settingsHooks() { return m_settings; }
    // The main screen, or nullptr when the start-up failed.
    MainScreen* mainScreen() const { return m_screen; }
    // The 100 ms refresh: clock, panel titles and camera views.
    void refreshScreens();
    // Opens a screen by its name (AppOptions::screenNames), as its button would.
    void openScreen(const QString& name);

public slots:
    void SlotSystemPara();
    void SlotAdjustArea();
    void SlotShowStatisticsWidget();
    void SlotTemperatureChart();
    void SlotManualTrig(int stage);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildScreen();
    void buildSettingsHooks();
    // Screens that come with later work say so instead of doing nothing.
    void notAvailable(const QString& what);

    // The result screens: windows of their own, made on first use and kept.
    void showCentred(QWidget* screen);
    // Publishing to the plant's broker, when its settings switch it on.
    void startPublishing();

    Startup* m_core;
    std::unique_ptr<MqttPublisher> m_publisher;
    PublishFeed* m_feed = nullptr;
    MainScreen* m_screen = nullptr;
    StatisticsWidget* m_statistics = nullptr;
    TemperatureChartWidget* m_temperatureChart = nullptr;
    bool m_started = false;
    int m_openTab = 0;
    SettingsHooks m_settings;  // the settings tab the next opening shows
};

// The process-wide main window, or nullptr before it exists.
MoJuWizard* mainWindow();

}  // namespace mm
