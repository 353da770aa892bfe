// The program on a real X server (Xvfb): the main window is mapped and covers the whole screen,
// judged from outside the program with the X utilities, and the picture it writes at the end
// shows the screen, not an empty window. Skipped with its reason where no X server can start.

#include "support/TestWorkdir.h"
#include "support/VirtualScreen.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using mmtest::programWindows;
using mmtest::TopWindow;
using mmtest::VirtualScreen;
using mmtest::waitUntil;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

int distinctColours(const QImage& picture, int enough) {
    QSet<QRgb> seen;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2) {
            seen.insert(picture.pixel(x, y));
            if (seen.size() >= enough) return int(seen.size());
        }
    return int(seen.size());
}

TEST(ProgramOnXServer, TheMainWindowIsMappedFullScreenAndTheSnapshotShowsTheScreen) {
    mmtest::TestWorkdir workdir;
    VirtualScreen x;
    const QString why = x.start(QSize(kScreenWidth, kScreenHeight));
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();

    const QString shot = workdir.file(QStringLiteral("screen.png"));
    QProcess program;
    program.setProcessEnvironment(x.environment());
    program.setProcessChannelMode(QProcess::MergedChannels);
    // The program ends when the test tells it to; the bound only keeps a failing run from staying.
    program.start(qEnvironmentVariable("MM_BUILD_DIR") + QStringLiteral("/app/mold-monitor"),
                  {"--workdir", workdir.file(QStringLiteral("w")), "--unattended", "--dry-run-system", "--io-device",
                   workdir.file(QStringLiteral("no-board")), "--quit-after", "300", "--snapshot", shot});
    ASSERT_TRUE(program.waitForStarted(10000));

    // A top-level window of the program, mapped, covering the whole root window.
    TopWindow shown;
    const QRect screenRect(0, 0, kScreenWidth, kScreenHeight);
    const bool mapped = waitUntil(
        [&] {
            if (program.state() == QProcess::NotRunning) return true;
            for (const TopWindow& w : programWindows(x)) {
                if (w.geometry != screenRect) continue;
                if (!x.run(QStringLiteral("xwininfo"), {"-id", w.id}).contains(QStringLiteral("Map State: IsViewable")))
                    continue;
                shown = w;
                return true;
            }
            return false;
        },
        120000);
    ASSERT_TRUE(mapped && !shown.id.isEmpty())
        << "no full-screen window of the program was mapped; the program said:\n"
        << program.readAll().toStdString() << "\nwindows:\n"
        << x.run(QStringLiteral("xwininfo"), {"-root", "-children"}).toStdString();
    // The window asked the window manager for the full-screen state, not only for the size.
    const QString state = x.run(QStringLiteral("xprop"), {"-id", shown.id, "_NET_WM_STATE"});
    EXPECT_TRUE(state.contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN"))) << state.toStdString();

    // SIGTERM ends the program the orderly way, which writes the picture of the window.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    const QImage picture(shot);
    ASSERT_FALSE(picture.isNull()) << "no snapshot at " << shot.toStdString();
    EXPECT_EQ(picture.size(), QSize(kScreenWidth, kScreenHeight));
    // The camera panel, titles, buttons and lamps make many colours; a blank window has one or two.
    EXPECT_GE(distinctColours(picture, 16), 16);
}

}  // namespace
