#include "app/MoJuWizard.h"

#include "core/CycleController.h"
#include "core/Startup.h"
#include "core/publish/MqttPublisher.h"
#include "core/publish/PublishFeed.h"
#include "core/publish/PublishSettings.h"
#include "service/DialogService.h"
#include "ui/Main_MenuBtnWidget.h"
#include "ui/MainScreen.h"
#include "ui/MenuBtnWidget.h"

#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace mm {

namespace {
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
    QApplication::processEvents();
    qInfo() << "系统正在初始化，请稍后......";

    m_started = m_core->start();
    if (m_started) {
        buildScreen();
        startPublishing();
    }

    qApp->installEventFilter(this);
    box->close();
    box->deleteLater();
}

MoJuWizard::~MoJuWizard() {
    if (g_window == this) g_window = nullptr;
    if (m_feed) {
        m_core->cycle().judged = nullptr;
        delete m_feed;
        m_feed = nullptr;
    }
    m_publisher.reset();
    qApp->removeEventFilter(this);
}

void MoJuWizard::buildScreen() {
    CycleController& cycle = m_core->cycle();
    MainScreenSources sources;
    sources.cycle = &cycle;
    sources.stations = m_core->stations();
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
}

void MoJuWizard::startPublishing() {
    const PublishSettings settings = PublishSettingsStore().load();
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

void MoJuWizard::notAvailable(const QString& what) {
    dialogs().note(QStringLiteral("%1: not available yet").arg(what));
}

void MoJuWizard::SlotSystemPara() { notAvailable(QStringLiteral("系统参数")); }

void MoJuWizard::SlotAdjustArea() {
    if (m_screen) m_screen->SlotAdjustArea();
}

void MoJuWizard::SlotShowStatisticsWidget() { notAvailable(QStringLiteral("生产统计")); }

void MoJuWizard::SlotTemperatureChart() { notAvailable(QStringLiteral("温度波形图")); }

void MoJuWizard::SlotManualTrig(int stage) { m_core->cycle().SlotManualTrig(stage); }

bool MoJuWizard::eventFilter(QObject* watched, QEvent* event) {
    // The shared on-screen keyboards hide when a press lands elsewhere; every event passes on.
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace mm
