#include "app/MoJuWizard.h"

#include "core/CycleController.h"
#include "core/Startup.h"
#include "text/TextTable.h"

#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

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
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* title = new QLabel(QStringLiteral("Mold Monitor 17.4.0.15"), central);
    title->setAlignment(Qt::AlignCenter);
    m_status = new QLabel(central);
    m_status->setObjectName(QStringLiteral("DottomDock_Describe_part1"));
    layout->addWidget(title, 1);
    layout->addWidget(m_status);
    setCentralWidget(central);
    CycleController& cycle = m_core->cycle();
    connect(&cycle, &CycleController::runPassed, this, [this, &cycle] {
        static const char* modes[] = {"", "检测中", "取样中", "停止中"};
        const int mode = cycle.runMode();
        if (mode == m_shownMode || mode < 1 || mode > 3) return;
        m_shownMode = mode;
        m_status->setText(tz(modes[mode]));
    });
}

bool MoJuWizard::eventFilter(QObject* watched, QEvent* event) {
    // The shared on-screen keyboards hide when a press lands elsewhere; every event passes on.
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace mm
