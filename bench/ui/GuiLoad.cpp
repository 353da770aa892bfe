// The GUI thread's load with the whole main screen: eight replay cameras stream 1920 x 1080
// pictures at 10 frames per second, the IO board simulator plays a moulding machine on a
// pseudo-terminal, the cycle judges every camera twice a machine cycle, and the main screen is
// shown offscreen at 1280 x 800 and refreshed every 100 ms as the program's refresh task does.
//
// Two figures, each run in a fresh process (a phase) and compared here:
// - the GUI thread's busy share: the part of the measured time the thread spends outside its
//   event loop's wait (delivering events), target under 30 %, and its CPU time beside it;
// - the stop latency (delay expiry to the output word handed to the IO thread, and to the board's
//   echo of it), 99th percentile, with the screen shown and without it; target: the screen adds
//   less than 5 ms.
//
//   bench_ui_load [--seconds N]            both phases, then the figures against the targets
//   bench_ui_load --phase shown|hidden     one phase (what the first form runs)
// Options of Google Benchmark (--benchmark_...) are ignored: scripts/bench.sh passes its
// arguments to every benchmark program.

#include "core/CameraStation.h"
#include "core/CycleController.h"
#include "core/LatencyRecord.h"
#include "core/Startup.h"
#include "io/ControlPort.h"
#include "core/WorkFolder.h"
#include "inspection/TemplateLibrary.h"
#include "params/Databases.h"
#include "params/DetectParams.h"
#include "params/SystemParams.h"
#include "regions/ClustomRect.h"
#include "service/DialogService.h"
#include "text/TextTable.h"
#include "ui/MainScreen.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

constexpr int kCameras = 8;
constexpr int W = 1920;
constexpr int H = 1080;
constexpr double kFps = 10;
constexpr double kBusyTarget = 30.0;      // percent
constexpr double kLatencyGrowthMs = 5.0;  // p99 with the screen minus p99 without it

cv::Mat partPicture() {
    cv::Mat m(H, W, CV_8UC1);
    cv::RNG rng(7);
    rng.fill(m, cv::RNG::UNIFORM, 100, 140);
    cv::GaussianBlur(m, m, cv::Size(9, 9), 0);
    cv::rectangle(m, cv::Rect(W / 4, H / 4, W / 2, H / 2), cv::Scalar(50), cv::FILLED);
    cv::circle(m, cv::Point(W / 2, H / 2), 120, cv::Scalar(220), cv::FILLED);
    return m;
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The GUI thread's work: every event it delivers (timers, queued signals, paint and input) passes
// through notify, so the time inside the outermost notify calls is the time the thread spends
// outside its event loop's wait. Beside it the thread's CPU time, which other load on a shared
// machine does not inflate.
class LoadApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth++ > 0) {
            const bool done = QApplication::notify(receiver, event);
            --m_depth;
            return done;
        }
        const qint64 from = m_clock.nsecsElapsed();
        const bool done = QApplication::notify(receiver, event);
        m_busyNs += m_clock.nsecsElapsed() - from;
        --m_depth;
        return done;
    }
    void restart() {
        if (!m_clock.isValid()) m_clock.start();
        m_busyNs = 0;
        m_startNs = m_clock.nsecsElapsed();
        m_cpuStartNs = threadCpuNs();
    }
    double elapsedS() const { return double(m_clock.nsecsElapsed() - m_startNs) / 1e9; }
    double busyPercent() const { return percentOfElapsed(m_busyNs); }
    double cpuPercent() const { return percentOfElapsed(threadCpuNs() - m_cpuStartNs); }

private:
    double percentOfElapsed(qint64 ns) const {
        const qint64 total = m_clock.nsecsElapsed() - m_startNs;
        return total > 0 ? 100.0 * double(ns) / double(total) : 0.0;
    }
    QElapsedTimer m_clock;
    int m_depth = 0;
    qint64 m_busyNs = 0;
    qint64 m_startNs = 0;
    qint64 m_cpuStartNs = 0;
};

int runPhase(LoadApplication& app, bool shown, int seconds) {
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    mm::TextTable::fillTextTables();
    mm::TextTable::setLanguage(0);
    mm::setDialogService(std::make_unique<mm::ScriptedDialogService>());
    mm::WorkFolder::provision();
    if (!mm::Databases::openParamAndSerial()) {
        std::fprintf(stderr, "the parameter databases cannot be opened\n");
        return 1;
    }
    // Every camera: a folder of two pictures of a good part, a region per detection and the same
    // picture as its template, so that every detection judges OK and the machine runs on.
    const cv::Mat part = partPicture();
    QStringList folders;
    for (int c = 0; c < kCameras; ++c) {
        const QString folder = dir.filePath(QStringLiteral("replay%1").arg(c + 1));
        QDir().mkpath(folder);
        for (int k = 1; k <= 2; ++k) cv::imwrite(QStringLiteral("%1/%2.png").arg(folder).arg(k).toStdString(), part);
        folders << folder;
        mm::DetectParams params(c);
        mm::TemplateLibrary templates(c, W, H, mm::kMaxDetections, 10, false);
        for (int d = 0; d < 2; ++d) {
            params.appendRegion(d, new mm::ClustomRect(QRect(W / 4, H / 4, W / 2, H / 2)), 3, 25, 100,
                                mm::FunctionDefect);
            templates.resample(d, part);
        }
        params.save();
    }

    const QString link = dir.filePath(QStringLiteral("ttyIO"));
    QProcess sim;
    sim.start(QStringLiteral(MM_IOBOARD_SIM),
              {"--link", link, "--machine", "--open-ms", "50", "--eject-ms", "50", "--close-ms", "200",
               "--permission-ms", "60000", "--no-stdin"});
    QByteArray simOut;
    QElapsedTimer simWait;
    simWait.start();
    while (!simOut.contains("\"ready\"") && simWait.elapsed() < 20000) {
        sim.waitForReadyRead(50);
        simOut += sim.readAllStandardOutput();
    }
    if (!simOut.contains("\"ready\"")) {
        std::fprintf(stderr, "the IO board simulator did not start\n");
        return 1;
    }

    mm::StartupOptions options;
    options.ioDevice = link;
    options.cameraReplay = folders;
    options.replayFps = kFps;
    int rc = 0;
    {
        mm::Startup core(options);
        if (!core.start() || int(core.stations().size()) != kCameras) {
            std::fprintf(stderr, "start-up failed (%d cameras)\n", int(core.stations().size()));
            return 1;
        }
        mm::liveParams().trigInDelay[0] = 1;
        mm::liveParams().trigInDelay[1] = 1;
        int detections = 0;
        QObject::connect(&core.cycle(), &mm::CycleController::detectionDone, [&detections](int, bool) { ++detections; });

        std::unique_ptr<mm::MainScreen> screen;
        QTimer refreshTask;
        if (shown) {
            mm::MainScreenSources sources;
            sources.cycle = &core.cycle();
            sources.stations = core.stations();
            for (int c = 0; c < kCameras; ++c) sources.supervisions.push_back(core.supervision(c));
            sources.signalState = &core.signalState();
            sources.port = &core.controlPort();
            screen = std::make_unique<mm::MainScreen>(sources);
            screen->resize(1280, 800);
            screen->show();
            QObject::connect(&refreshTask, &QTimer::timeout, screen.get(), &mm::MainScreen::refresh);
            refreshTask.start(100);
        }
        core.startIo();
        app.restart();
        runFor(3000);  // the cameras stream, the machine runs its first cycles
        // The stop latency of the measured time only: a record of its own from now on.
        mm::LatencyRecord measured;
        core.cycle().latency = &measured;
        QObject::connect(&core.controlPort(), &mm::ControlPort::outputsEchoed, &measured, &mm::LatencyRecord::echoSeen,
                         Qt::QueuedConnection);
        app.restart();
        const int detectionsBefore = detections;
        runFor(seconds * 1000);
        core.cycle().latency = &core.latency();
        const double busy = app.busyPercent();
        const double cpu = app.cpuPercent();
        const double elapsed = app.elapsedS();
        refreshTask.stop();
        screen.reset();
        const mm::LatencySummary latency = measured.summary();
        std::printf("phase=%s seconds=%.1f busy_percent=%.1f cpu_percent=%.1f detections=%d latency_samples=%d "
                    "handed_p99_ms=%.3f echo_p99_ms=%.3f handed_median_ms=%.3f echo_max_ms=%.3f\n",
                    shown ? "shown" : "hidden", elapsed, busy, cpu, detections - detectionsBefore, latency.handed.count,
                    double(latency.handed.p99Us) / 1000.0, double(latency.echo.p99Us) / 1000.0,
                    double(latency.handed.medianUs) / 1000.0, double(latency.echo.maxUs) / 1000.0);
        if (detections == detectionsBefore) rc = 1;
    }
    sim.terminate();
    if (!sim.waitForFinished(3000)) sim.kill();
    mm::Databases::closeAll();
    return rc;
}

struct PhaseFigures {
    bool ok = false;
    double busy = 0, cpu = 0, handedP99 = 0, echoP99 = 0;
    int detections = 0, samples = 0;
};

double field(const QString& line, const QString& name) {
    const QRegularExpression re(name + QStringLiteral("=([-0-9.]+)"));
    const QRegularExpressionMatch m = re.match(line);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

PhaseFigures runChild(const QString& phase, int seconds) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--phase", phase, "--seconds", QString::number(seconds)});
    PhaseFigures f;
    if (!child.waitForFinished((seconds + 120) * 1000)) {
        child.kill();
        child.waitForFinished();
        return f;
    }
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    std::fputs(qPrintable(out), stdout);
    for (const QString& line : out.split('\n')) {
        if (!line.startsWith(QStringLiteral("phase="))) continue;
        f.busy = field(line, QStringLiteral("busy_percent"));
        f.cpu = field(line, QStringLiteral("cpu_percent"));
        f.handedP99 = field(line, QStringLiteral("handed_p99_ms"));
        f.echoP99 = field(line, QStringLiteral("echo_p99_ms"));
        f.detections = int(field(line, QStringLiteral("detections")));
        f.samples = int(field(line, QStringLiteral("latency_samples")));
        f.ok = child.exitCode() == 0;
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    LoadApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    QString phase;
    int seconds = 30;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--phase") && i + 1 < args.size()) phase = args[++i];
        else if (args[i] == QLatin1String("--seconds") && i + 1 < args.size()) seconds = std::max(1, args[++i].toInt());
    }
    if (phase == QLatin1String("shown") || phase == QLatin1String("hidden"))
        return runPhase(app, phase == QLatin1String("shown"), seconds);

    std::printf("GUI thread with 8 replay cameras (%d x %d, %.0f frames/s), the machine on the IO board simulator, "
                "%d s per phase\n",
                W, H, kFps, seconds);
    std::fflush(stdout);
    const PhaseFigures hidden = runChild(QStringLiteral("hidden"), seconds);
    const PhaseFigures shown = runChild(QStringLiteral("shown"), seconds);
    if (!hidden.ok || !shown.ok) {
        std::printf("a phase failed (no figures)\n");
        return 1;
    }
    std::printf("\n  GUI thread busy with the main screen shown at 1280 x 800: %.1f %% (target under %.0f %%: %s)\n",
                shown.busy, kBusyTarget, shown.busy < kBusyTarget ? "met" : "MISSED");
    std::printf("  GUI thread busy without a screen:                        %.1f %%\n", hidden.busy);
    std::printf("  GUI thread CPU time, screen shown / without a screen:    %.1f %% / %.1f %% of the time\n", shown.cpu,
                hidden.cpu);
    const double growth = shown.handedP99 - hidden.handedP99;
    std::printf("  stop latency p99, delay expiry to the word handed over: %.3f ms shown, %.3f ms hidden, "
                "growth %.3f ms (target under %.0f ms: %s)\n",
                shown.handedP99, hidden.handedP99, growth, kLatencyGrowthMs, growth < kLatencyGrowthMs ? "met" : "MISSED");
    std::printf("  stop latency p99, delay expiry to the board's echo:     %.3f ms shown, %.3f ms hidden, growth %.3f ms\n",
                shown.echoP99, hidden.echoP99, shown.echoP99 - hidden.echoP99);
    return 0;
}
