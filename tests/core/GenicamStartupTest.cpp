// Start-up without replay folders while a GigE Vision camera (the Aravis tools' simulator on
// loopback) is on the network: discovery finds it, the technical log names it by its serial
// number, and it is used instead of the simulated cameras.

#include "cameras/CameraRegistry.h"
#include "core/Startup.h"
#include "core/WorkFolder.h"
#include "params/Databases.h"
#include "service/DialogService.h"
#include "service/SystemActions.h"
#include "support/FakeGvCamera.h"
#include "support/TestWorkdir.h"
#include "text/TextTable.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace mm;

namespace {

QStringList* g_log = nullptr;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_log) g_log->append(message);
    if (g_previous) g_previous(type, context, message);
}

}  // namespace

class GenicamStartupTest : public mmtest::WorkdirTest {};

TEST_F(GenicamStartupTest, ACameraOnTheNetworkIsFoundNamedAndUsedInsteadOfTheSimulatedOnes) {
    const QString serial = QStringLiteral("MMST%1").arg(QCoreApplication::applicationPid() % 100000, 5, 10, QLatin1Char('0'));
    mmtest::FakeGvCamera simulator(serial);
    QString why;
    ASSERT_TRUE(simulator.start(&why)) << why.toStdString();

    TextTable::fillTextTables();
    TextTable::setLanguage(0);
    WorkFolder::provision();
    setDialogService(std::make_unique<UnattendedDialogService>());
    setSystemActions(std::make_unique<RecordingSystemActions>());
    QStringList log;
    g_log = &log;
    g_previous = qInstallMessageHandler(collect);

    StartupOptions options;
    options.ioDevice = workdir.file("no-board");
    auto core = std::make_unique<Startup>(options);
    const bool started = core->start();
    qInstallMessageHandler(g_previous);
    g_log = nullptr;
    ASSERT_TRUE(started);

    CameraRegistry& registry = cameraRegistry();
    EXPECT_FALSE(registry.simulation());
    // Found among whatever else the network holds.
    CameraInterface* camera = nullptr;
    for (int c = 0; c < registry.cameraCount(); ++c)
        if (registry.camera(c)->serialNumber() == serial) camera = registry.camera(c);
    ASSERT_TRUE(camera) << log.join('\n').toStdString();
    EXPECT_EQ(camera->iid(), QStringLiteral("genicamcamera_IID"));
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& line) {
        return line.contains(QLatin1String("GenICam camera")) && line.contains(serial);
    })) << log.join('\n').toStdString();

    for (int c = 0; c < registry.cameraCount(); ++c) registry.camera(c)->release();  // before the simulator goes
    core.reset();
    Databases::closeAll();
    setSystemActions(std::make_unique<DryRunSystemActions>());
}
