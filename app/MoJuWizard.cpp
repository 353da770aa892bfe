#include "app/MoJuWizard.h"

#include "core/CycleController.h"
#include "core/Startup.h"
#include "params/SystemParams.h"
#include "records/TemperatureChartData.h"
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
    if (m_started) buildScreen();

    qApp->installEventFilter(this);
    box->close();
    box->deleteLater();
}

MoJuWizard::~MoJuWizard() {
    if (g_window == this) g_window = nullptr;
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

void MoJuWizard::showCentred(QWidget* screen) {
    screen->move(geometry().center() - screen->rect().center());
    screen->show();
    screen->raise();
    screen->activateWindow();
}

void MoJuWizard::SlotShowStatisticsWidget() {
    if (!m_statistics) m_statistics = new StatisticsWidget(TemperatureChartData::create(), this);
    showCentred(m_statistics);
}

void MoJuWizard::SlotTemperatureChart() {
    if (liveParams().tempWaveform == 0) {
        dialogs().note(QStringLiteral("温度波形图未启用\n请前往高级参数设置"));
        return;
    }
    TemperatureChartData& chartData = TemperatureChartData::create();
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
