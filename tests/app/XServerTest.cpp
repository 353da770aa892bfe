// The program on a real X server (Xvfb): the main window is mapped and covers the whole screen,
// judged from outside the program with the X utilities, and the picture it writes at the end
// shows the screen, not an empty window. Skipped with its reason where no X server can start.

#include "support/TestWorkdir.h"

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

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

bool waitUntil(const std::function<bool()>& done, int deadlineMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > deadlineMs) return false;
        QThread::msleep(20);
    }
    return true;
}

// An Xvfb of its own: it picks a free display and tells its number on standard output.
class VirtualScreen {
public:
    ~VirtualScreen() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Empty when the server runs, else why it does not.
    QString start() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return QStringLiteral("Xvfb is not installed (scripts/install-deps.sh installs it)");
        for (const char* tool : {"xwininfo", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QStringLiteral("%1 is not installed (x11-utils)").arg(QLatin1String(tool));
        m_process.start(xvfb, {"-displayfd", "1", "-screen", "0",
                               QStringLiteral("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight), "-nolisten", "tcp",
                               "-noreset"});
        if (!m_process.waitForStarted(10000)) return QStringLiteral("Xvfb did not start: ") + m_process.errorString();
        QByteArray out;
        const bool told = waitUntil(
            [&] {
                m_process.waitForReadyRead(50);
                out += m_process.readAllStandardOutput();
                return out.contains('\n') || m_process.state() == QProcess::NotRunning;
            },
            30000);
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (!told || !ok) {
            return QStringLiteral("Xvfb gave no display: ") +
                   QString::fromLocal8Bit(m_process.readAllStandardError()).left(300);
        }
        m_display = QStringLiteral(":%1").arg(number);
        return QString();
    }
    QString display() const { return m_display; }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("XAUTHORITY"));
        return env;
    }
    // Output of an X utility run against this server.
    QString run(const QString& tool, const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(tool, args);
        if (!p.waitForFinished(20000)) return QString();
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

private:
    QProcess m_process;
    QString m_display;
};

struct TopWindow {
    QString id;
    QRect geometry;
};

// The program's top-level windows as the X server lists them (id, name, class, geometry).
QList<TopWindow> programWindows(const VirtualScreen& x) {
    QList<TopWindow> out;
    const QString tree = x.run(QStringLiteral("xwininfo"), {"-root", "-children"});
    static const QRegularExpression line(
        QString::fromLatin1(R"re((0x[0-9a-f]+) (?:"[^"]*"|\(has no name\)): \("([^"]*)" "([^"]*)"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))re"));
    auto it = line.globalMatch(tree);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!m.captured(2).contains(QStringLiteral("mold-monitor"), Qt::CaseInsensitive)) continue;
        out.append({m.captured(1), QRect(m.captured(6).toInt(), m.captured(7).toInt(), m.captured(4).toInt(),
                                         m.captured(5).toInt())});
    }
    return out;
}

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
    const QString why = x.start();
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
