/*
 * Main window. The constructor shows a splash label, runs Startup, and only when that succeeds
 * builds the main screen and the optional MQTT publishing. The SettingsHooks filled in by
 * buildSettingsHooks are how the settings dialog calls back for applying, camera choice, ordering,
 * counters and the other pages. The cycle's screens flags mark which dialog is open, so none is
 * opened twice. Publishing connects the cycle's judged callback to a PublishFeed, and the
 * destructor clears that callback before deleting the feed.
 */
#include "app/MoJuWizard.h"

#include "cameras/CameraInterface.h"
#include "cameras/CameraRegistry.h"
#include "cameras/CameraSupervision.h"
#include "core/CycleController.h"
#include "core/ProductionCounters.h"
#include "core/SystemControl.h"
#include "text/TextTable.h"
#include "ui/HardwareConfigurationWidget.h"
#include "ui/HelpWidget.h"
#include "ui/IoNameWidget.h"
#include "ui/MultiDetectionIoWidget.h"
#include "ui/SystemParamDialog.h"
#include "ui/WidgetChangeCamera.h"
#include "core/Session.h"
#include "params/SystemParams.h"
#include "core/Startup.h"
#include "params/SystemParams.h"
#include "records/TemperatureChartData.h"
#include "core/publish/MqttPublisher.h"
#include "core/publish/PublishFeed.h"
#include "core/publish/PublishSettings.h"
#include "service/DialogService.h"
#include "ui/Main_MenuBtnWidget.h"
#include "ui/MainScreen.h"
#include "ui/MenuBtnWidget.h"
#include "ui/StatisticsWidget.h"
#include "ui/TemperatureChartWidget.h"

#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>

namespace mm {

namespace {
// Set in the constructor, and cleared in the destructor only while it still points at this window.
MoJuWizard* g_window = nullptr;
}

MoJuWizard* mainWindow() { return g_window; }

MoJuWizard::MoJuWizard(const StartupOptions& options, QWidget* parent)
    : QMainWindow(parent), m_core(new Startup(options, this)) {
    g_window = this;
    setObjectName(QStringLiteral("MoJuWizard"));

    // The window covers the screen; the start-up box is fixed Chinese because the language is
    // not known yet.
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
    auto* box = new QLabel(QStringLiteral("系统正在初始化，请稍后......"), nullptr, Qt::SplashScreen);
    box->setAlignment(Qt::AlignCenter);
    box->resize(420, 120);
    box->show();
    // Lets the splash paint before start() blocks the event loop.
    QApplication::processEvents();
    qInfo() << "系统正在初始化，请稍后......";

    // When start fails, no screen or publishing is built and the window has no central widget.
    // m_started keeps the result.
    m_started = m_core->start();
    if (m_started) {
        buildScreen();
        startPublishing();
    }

    // Installed whether or not start succeeded, and removed in the destructor.
    qApp->installEventFilter(this);
    box->close();
    box->deleteLater();
}

MoJuWizard::~MoJuWizard() {
    if (g_window == this) g_window = nullptr;
    if (m_feed) {
        // The callback holds a raw feed pointer, so it is cleared before the feed is deleted to
        // keep the cycle from calling into freed memory.
        m_core->cycle().judged = nullptr;
        delete m_feed;
        m_feed = nullptr;
    }
    // Reset after the feed, which was given a reference to the publisher.
    m_publisher.reset();
    qApp->removeEventFilter(this);
}

void MoJuWizard::buildScreen() {
    CycleController& cycle = m_core->cycle();
    MainScreenSources sources;
    sources.cycle = &cycle;
    sources.stations = m_core->stations();
    // One supervisor per station, taken by the same index.
    for (size_t c = 0; c < sources.stations.size(); ++c) sources.supervisions.push_back(m_core->supervision(int(c)));
    sources.signalState = &m_core->signalState();
    sources.port = &m_core->controlPort();
    m_screen = new MainScreen(sources, this);
    setCentralWidget(m_screen);

    Main_MenuBtnWidget* menu = m_screen->menu()->mainMenu();
    connect(menu, &Main_MenuBtnWidget::systemParams, this, &MoJuWizard::SlotSystemPara);
    // "区域设置" is the main screen's own (MainScreen::SlotAdjustArea).
    connect(menu, &Main_MenuBtnWidget::statistics, this, &MoJuWizard::SlotShowStatisticsWidget);
    connect(menu, &Main_MenuBtnWidget::temperatureChart, this, &MoJuWizard::SlotTemperatureChart);
    connect(menu, &Main_MenuBtnWidget::manualTrigger, this, &MoJuWizard::SlotManualTrig);
    buildSettingsHooks();
}

void MoJuWizard::startPublishing() {
    const PublishSettings settings = PublishSettingsStore().load();
    // When publishing is disabled or start fails, m_feed stays null and judged is left untouched.
    if (!settings.enabled) return;
    auto publisher = std::make_unique<MqttPublisher>(settings);
    if (!publisher->start()) return;
    m_publisher = std::move(publisher);
    m_feed = new PublishFeed(*m_publisher, m_core->cycle(), &m_core->counters(), &m_core->latency(), this);
    PublishFeed* feed = m_feed;
    m_core->cycle().judged = [feed](int camera, int detection, bool ok) { feed->judged(camera, detection, ok); };
}

void MoJuWizard::refreshScreens() {
    if (m_screen) m_screen->refresh();
}

void MoJuWizard::openScreen(const QString& name) {
    qInfo() << "opening screen" << name;
    // A name maps to its position in this list, so "settings-io" opens tab 2. Other names are only
    // logged. m_openTab goes back to 0 afterwards, so the menu still opens the first tab.
    const QStringList tabs = {QStringLiteral("settings"), QStringLiteral("settings-camera"),
                              QStringLiteral("settings-io"), QStringLiteral("settings-advanced"),
                              QStringLiteral("settings-record")};
    if (tabs.contains(name)) {
        m_openTab = int(tabs.indexOf(name));
        SlotSystemPara();
        m_openTab = 0;
    }
}

void MoJuWizard::notAvailable(const QString& what) {
    dialogs().note(QStringLiteral("%1: not available yet").arg(what));
}

void MoJuWizard::SlotSystemPara() {
    CycleController& cycle = m_core->cycle();
    // Guards against opening a second settings dialog while one is already showing.
    if (cycle.screens.settingsShown) return;
    // The advanced level ends when the settings are opened; the login decides who may enter.
    Session& session = m_core->session();
    // Leaving the advanced level before the login prompt means advanced access has to be proven
    // again for every visit.
    session.leaveAdvancedLevel();
    if (!session.requireLogin()) return;
    // Settings cannot be opened while the cycle is in alarm.
    if (cycle.alarmState() == CycleController::Alarm) return;
    // The dialog edits editParams, a copy refreshed from the newest settings each time it opens.
    copy(editParams(), cycle.newestSettings());
    qInfo() << "settings opened at user level" << session.userLevel();
    cycle.screens.settingsShown = true;
    SystemControl::editInProgress() = true;
    {
        SystemParamDialog dialog(m_settings, this);
        dialog.tabs()->setCurrentIndex(m_openTab);
        dialog.move(geometry().center() - dialog.rect().center());
        dialog.exec();
    }
    SystemControl::editInProgress() = false;
    cycle.screens.settingsShown = false;
}

void MoJuWizard::buildSettingsHooks() {
    SettingsHooks& h = m_settings;
    h.apply = [this] {
        const bool statisticsBefore = m_core->cycle().newestSettings().statisticsEnabled != 0;
        const SettingsApply::Outcome outcome = m_core->applySettings();
        const bool statisticsNow = m_core->cycle().newestSettings().statisticsEnabled != 0;
        // statisticsSwitched is called only when the settings were applied, the switch really
        // changed, and a handler is set.
        if (outcome == SettingsApply::Outcome::Applied && statisticsNow != statisticsBefore && m_settings.statisticsSwitched)
            m_settings.statisticsSwitched(statisticsNow);
        if (m_screen) m_screen->update();
        return outcome;
    };
    h.cameraCount = [this] { return int(m_core->stations().size()); };
    h.currentCamera = [this] {
        const int c = m_screen ? m_screen->currentCamera() : 0;
        // Falls back to camera 0 when there is no screen or the index is out of range.
        return c >= 0 && c < int(m_core->stations().size()) ? c : 0;
    };
    h.switchToCamera = [this](int c) {
        if (m_screen) m_screen->showCamera(c);
    };
    h.thermalCamera = [](int c) {
        CameraInterface* camera = cameraRegistry().camera(c);
        // A missing camera counts as not thermal.
        return camera && camera->cameraKind() == 2;
    };
    h.previewCamera = [this](int c) { m_core->previewCamera(c); };
    h.restoreDefaults = [](int c) { return loadCameraDefaults(cameraRegistry().camera(c), c, &editParams()); };
    h.orderCameras = [this] {
        QStringList serials;
        for (int c = 0; c < cameraRegistry().cameraCount(); ++c)
            if (CameraInterface* camera = cameraRegistry().camera(c)) serials << camera->serialNumber();
        CycleController& cycle = m_core->cycle();
        cycle.screens.orderDialogShown = true;
        WidgetChangeCamera order(cameraRegistry(), m_core->paramStore(), serials, QApplication::activeWindow());
        order.exec();
        cycle.screens.orderDialogShown = false;
    };
    h.clearCounters = [this] {
        // A "no" answer leaves the counters as they are.
        if (!dialogs().question(tz("确定要清零计数吗？"))) return;
        m_core->counters().reset();
    };
    h.requireAdvancedUser = [this] { return m_core->session().requireAdvancedUser(); };
    h.ioNames = [this] {
        CycleController& cycle = m_core->cycle();
        cycle.screens.ioNameDialogShown = true;
        IoNameWidget names(QApplication::activeWindow());
        names.exec();
        cycle.screens.ioNameDialogShown = false;
    };
    h.multiDetection = [] {
        MultiDetectionIoWidget screen(QApplication::activeWindow());
        screen.exec();
    };
    h.hardwarePage = [] {
        // The count reads 0 when the first camera is the simulated one.
        CameraInterface* first = cameraRegistry().camera(0);
        const int count = first && first->cameraKind() == 0 ? 0 : cameraRegistry().cameraCount();
        HardwareConfigurationWidget page(QStringLiteral("./conf.txt"), count, QApplication::activeWindow());
        page.exec();
    };
    h.helpPages = [] {
        HelpWidget help(HelpWidget::folderFor(TextTable::language()), QApplication::activeWindow());
        help.exec();
    };
    h.saveOriginalImages = [this] { return m_core->cycle().saveOriginalImages; };
    h.setSaveOriginalImages = [this](bool on) { m_core->cycle().saveOriginalImages = on; };
}

void MoJuWizard::SlotAdjustArea() {
    if (m_screen) m_screen->SlotAdjustArea();
}

void MoJuWizard::showCentred(QWidget* screen) {
    screen->move(geometry().center() - screen->rect().center());
    screen->show();
    screen->raise();
    screen->activateWindow();
}

void MoJuWizard::SlotShowStatisticsWidget() {
    // Created once and kept as a child of the window; later calls show the same widget again.
    if (!m_statistics) m_statistics = new StatisticsWidget(TemperatureChartData::create(), this);
    showCentred(m_statistics);
}

void MoJuWizard::SlotTemperatureChart() {
    // With the waveform setting off, only a note is shown and no chart is built.
    if (liveParams().tempWaveform == 0) {
        dialogs().note(QStringLiteral("温度波形图未启用\n请前往高级参数设置"));
        return;
    }
    TemperatureChartData& chartData = TemperatureChartData::create();
    // The chart opens only after the day's data has loaded; until then a note is shown instead.
    if (!chartData.dayLoaded()) {
        dialogs().note(QStringLiteral("数据还未加载完成.."));
        return;
    }
    if (!m_temperatureChart) m_temperatureChart = new TemperatureChartWidget(chartData, this);
    showCentred(m_temperatureChart);
}

void MoJuWizard::SlotManualTrig(int stage) { m_core->cycle().SlotManualTrig(stage); }

bool MoJuWizard::eventFilter(QObject* watched, QEvent* event) {
    // The shared on-screen keyboards hide when a press lands elsewhere; every event passes on.
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace mm
