#include "app/MoJuWizard.h"

#include "app/AppOptions.h"
#include "app/CycleController.h"
#include "app/SystemControl.h"
#include "text/TextTable.h"
#include "io/ControlPort.h"
#include "params/SystemParams.h"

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

MoJuWizard::MoJuWizard(QWidget* parent) : QMainWindow(parent), m_controller(new CycleController(this)) {
    g_window = this;
    setController(m_controller);
    setObjectName(QStringLiteral("MoJuWizard"));

    // 1. Window size and the start-up box (fixed Chinese: the language is not known yet).
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
    auto* box = new QLabel(QStringLiteral("系统正在初始化，请稍后......"), nullptr, Qt::SplashScreen);
    box->setAlignment(Qt::AlignCenter);
    box->resize(420, 120);
    box->show();
    QApplication::processEvents();
    qInfo() << "系统正在初始化，请稍后......";

    // 2.-5., 11.-13., 17. and 20. live in the controller.
    m_started = m_controller->start();

    // 8. The IO board link with every output idle; the clamp is allowed until a cycle says
    // otherwise. Every output change is followed by one pass of Run, and every pass feeds the IO
    // thread's heartbeat.
    const QString ioDevice = appOptions().ioDevice.isEmpty() ? SerialLink::deviceForPort(startupCopies().ioPort)
                                                             : appOptions().ioDevice;
    auto* port = new ControlPort(ioDevice, this);
    setControlPort(port);
    port->setOutput(0, true);
    port->publishOutputs();
    connect(port, &ControlPort::sigIOChange, m_controller, [this] { m_controller->runTimer.start(1); });
    connect(m_controller, &CycleController::runPassed, port, &ControlPort::feed);
    buildScreen();

    qApp->installEventFilter(this);
    const int cameras = startupCopies().cameraCount;
    SystemControl::hooks().record(tz("程序启动，相机数%1").arg(cameras));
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
    connect(m_controller, &CycleController::runPassed, this, [this] {
        static const char* modes[] = {"", "检测中", "取样中", "停止中"};
        const int mode = m_controller->runMode;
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
