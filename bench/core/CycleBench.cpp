// The cycle's decision path for one detection of 8 cameras at 1920 x 1080: the newest frame of
// each camera copied in (as the fetch copies it), corrections off, 20 regions judged per camera
// (8 defect with 5 templates, 6 spot, 2 black spot area, 2 white spot count, 2 similarity),
// CheckNG and the output word published. One pass of Run with a manual trigger of the mold
// detection does exactly this; the variant with picture records also draws every camera's OK
// picture into its record slot, as the cycle does after the decision. The cameras' inspections run
// one after the other, and side by side on the machine's cores as the cycle runs them.
//
// The same decision path with motion and angle correction switched on runs for 1, 2, 4 and 8
// cameras: each camera also has a target of 400 x 300 (searched 100 pixels around, turns of up to
// 5 degrees) and an angle-correction area of 800 x 500 beside its 20 judged regions, and every
// picture is brought onto template 0 by the features and by the target before it is judged.
//
// Figures are wall-clock times (the inspections may use both cores), and the CPU time of the
// cycle's thread beside them (the counter process_cpu_ms adds up all threads), printed as ratios
// to a memcpy of one 1920 x 1080 gray image measured in the same run; the least time over
// repetitions counts.

#include "core/CameraStation.h"
#include "core/CycleController.h"
#include "core/WorkFolder.h"
#include "core/publish/MqttPublisher.h"
#include "core/publish/PublishFeed.h"
#include "inspection/TemplateLibrary.h"
#include "io/ControlPort.h"
#include "io/SignalState.h"
#include "params/Databases.h"
#include "params/DetectParams.h"
#include "params/FactoryDefaults.h"
#include "params/SystemParams.h"
#include "records/ImageRecordTable.h"
#include "regions/Circle.h"
#include "regions/ClustomRect.h"
#include "bench/support/LeastTimeReporter.h"

#include <QDir>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int W = 1920;
constexpr int H = 1080;
constexpr int kMaxCameras = 8;
constexpr int kMold = 1;

struct Pictures {
    std::vector<cv::Mat> templates;
    cv::Mat live;
};

// A moulded part: smooth shading, dark holes and bright ribs; the templates and the live picture
// differ by sensor noise only, so every region judges OK and the cycle keeps running.
Pictures pictures() {
    Pictures p;
    cv::Mat base(H, W, CV_8UC1);
    cv::RNG rng(11);
    rng.fill(base, cv::RNG::UNIFORM, 100, 140);
    cv::GaussianBlur(base, base, cv::Size(9, 9), 0);
    for (int k = 0; k < 60; ++k)
        cv::circle(base, cv::Point(rng.uniform(0, W), rng.uniform(0, H)), rng.uniform(8, 30),
                   cv::Scalar(rng.uniform(10, 40)), cv::FILLED);
    for (int k = 0; k < 40; ++k)
        cv::rectangle(base, cv::Rect(rng.uniform(0, W - 60), rng.uniform(0, H - 20), 60, 6),
                      cv::Scalar(rng.uniform(215, 250)), cv::FILLED);
    for (int t = 0; t < 5; ++t) {
        cv::Mat noise(H, W, CV_8UC1);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 6);
        p.templates.push_back(base + noise);
    }
    cv::Mat noise(H, W, CV_8UC1);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 6);
    p.live = base + noise;
    return p;
}

// The camera's regions of the mold detection as the area editor saves them: boxes of 150 x 100
// to 400 x 300, rectangles and circles, with limits that the noise never crosses; with the
// corrections also the target and the angle-correction area.
void writeRegions(int camera, bool corrections) {
    mm::DetectParams params(camera);
    struct F {
        int f, a, b, c;
    } const mix[] = {{0, 3, 25, 100},       {0, 3, 25, 100},       {0, 3, 25, 100},       {0, 3, 25, 100},
                     {0, 3, 25, 100},       {0, 3, 25, 100},       {0, 3, 25, 100},       {0, 3, 25, 100},
                     {1, 12800, 0, 900000}, {1, 12800, 0, 900000}, {1, 12800, 0, 900000}, {1, 12800, 0, 900000},
                     {1, 12800, 0, 900000}, {1, 12800, 0, 900000}, {4, 0, 5, 900000},     {4, 0, 5, 900000},
                     {7, 1, 200, 90000},    {7, 1, 200, 90000},    {6, 0, 0, 0},          {6, 0, 0, 0}};
    const cv::Size sizes[] = {{150, 100}, {200, 150}, {250, 200}, {300, 250}, {400, 300}};
    int x = 10, y = 10, rowHeight = 0;
    for (int i = 0; i < 20; ++i) {
        const cv::Size sz = sizes[i % 5];
        if (x + sz.width > W) {
            x = 10;
            y += rowHeight + 10;
            rowHeight = 0;
        }
        const QRect r(x, std::min(y, H - sz.height), sz.width, sz.height);
        x += sz.width + 10;
        rowHeight = std::max(rowHeight, sz.height);
        mm::ROIInterface* shape = i % 2 == 0 ? static_cast<mm::ROIInterface*>(new mm::ClustomRect(r))
                                             : new mm::Circle(r.center().x(), r.center().y(), r.height() / 2);
        params.appendRegion(kMold, shape, mix[i].a, mix[i].b, mix[i].c, mix[i].f);
    }
    if (corrections) {
        params.appendRegion(kMold, new mm::ClustomRect(QRect(760, 390, 400, 300)), 5, 0, 0, 3);
        params.appendRegion(kMold, new mm::ClustomRect(QRect(560, 290, 800, 500)), 0, 0, 0, 10);
    }
    params.save();
}

// The monitor without screens and without a board, with the cameras fed by the benchmark.
struct Rig {
    Rig(int okImageKeep, int cameras = kMaxCameras, bool corrections = false) {
        QDir::setCurrent(dir.path());
        mm::WorkFolder::provision();
        mm::Databases::openParamAndSerial();
        mm::liveParams() = mm::factorySystemParams();
        mm::liveParams().inputTimeout = 0;
        if (corrections) {
            mm::liveParams().motionCorrect = 0;  // 0 is on
            mm::liveParams().angleCorrect = 1;
            mm::liveParams().rotateAngle = 5;
            mm::liveParams().maxOffset = 100;
        }
        mm::StartupCopies& copies = mm::startupCopies();
        copies.templateCount = 5;
        copies.okImageKeep = okImageKeep;
        copies.ngImageKeep = 100;
        copies.detectSlotCount = 2;
        copies.cameraCount = cameras;
        const Pictures p = pictures();
        live = p.live;
        for (int c = 0; c < cameras; ++c) {
            writeRegions(c, corrections);
            mm::TemplateLibrary library(c, W, H, 2, 5, false);
            library.resample(kMold, p.templates[0]);
            for (size_t t = 1; t < p.templates.size(); ++t) library.addTemplate(kMold, p.templates[t]);
        }
        signalState = std::make_unique<mm::SignalState>(mm::IoSignalSettings::from(mm::liveParams()));
        port = std::make_unique<mm::ControlPort>(QStringLiteral("no-board"));
        table = std::make_unique<mm::ImageRecordTable>();
        table->allocate(std::vector<QSize>(size_t(cameras), QSize(W, H)));
        cycle = std::make_unique<mm::CycleController>(*port, *signalState, *table);
        std::vector<mm::CameraStation*> list;
        for (int c = 0; c < cameras; ++c) {
            stations.push_back(std::make_unique<mm::CameraStation>(c, W, H));
            list.push_back(stations.back().get());
        }
        cycle->setStations(list);
        QObject::connect(cycle.get(), &mm::CycleController::detectionDone, cycle.get(),
                         [this](int, bool ok) { ++(ok ? detectionsOk : detectionsNg); });
        cycle->start();
    }
    ~Rig() {
        cycle.reset();
        stations.clear();
        port.reset();
        mm::Databases::closeAll();
    }
    // One detection: the frames copied in, then the pass of Run that judges them and decides.
    void detection() {
        for (auto& s : stations) s->setRawImage(live);
        cycle->SlotManualTrig(kMold);
        cycle->Run();
    }

    QTemporaryDir dir;
    cv::Mat live;
    std::unique_ptr<mm::SignalState> signalState;
    std::unique_ptr<mm::ControlPort> port;
    std::unique_ptr<mm::ImageRecordTable> table;
    std::unique_ptr<mm::CycleController> cycle;
    std::vector<std::unique_ptr<mm::CameraStation>> stations;
    int detectionsOk = 0, detectionsNg = 0;
};

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_MemcpyImage(benchmark::State& state) {
    const cv::Mat src = pictures().live;
    std::vector<uchar> dst(size_t(W) * H);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data, dst.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

// Every result handed to a publisher whose broker does not answer (a loopback port where nothing
// listens): the results go to its queue on disk on its own thread.
struct BrokerDown {
    explicit BrokerDown(mm::CycleController& cycle) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        mm::PublishSettings s;
        s.enabled = true;
        s.machine = QStringLiteral("bench");
        s.host = QStringLiteral("127.0.0.1");
        s.port = probe.serverPort();
        probe.close();
        publisher = std::make_unique<mm::MqttPublisher>(s);
        publisher->start();
        feed = std::make_unique<mm::PublishFeed>(*publisher, cycle, nullptr, nullptr);
        mm::PublishFeed* f = feed.get();
        cycle.judged = [f](int c, int d, bool ok) { f->judged(c, d, ok); };
    }
    std::unique_ptr<mm::MqttPublisher> publisher;
    std::unique_ptr<mm::PublishFeed> feed;
};

// helpers: threads that inspect beside the cycle's own (-1: the cycle's choice, one less than the
// cores).
void detectionLoop(benchmark::State& state, int okImageKeep, int helpers, int cameras = kMaxCameras,
                   bool corrections = false, bool publishing = false) {
    Rig rig(okImageKeep, cameras, corrections);
    std::unique_ptr<BrokerDown> down;
    if (publishing) down = std::make_unique<BrokerDown>(*rig.cycle);
    if (helpers >= 0) rig.cycle->setInspectionHelpers(helpers);
    rig.detection();  // the first pass builds the kept buffers
    const double cpuBefore = processCpuMs();
    for (auto _ : state) rig.detection();
    // All threads' CPU time: what the wall time comes to on an otherwise idle machine is about
    // this divided by the cores, or the cycle thread's CPU time if that is larger.
    state.counters["process_cpu_ms"] = (processCpuMs() - cpuBefore) / double(std::max<int64_t>(state.iterations(), 1));
    // The clamp output at its idle level: the detection allowed the mold to close.
    const bool clampAllowed = ((rig.port->desiredOutputs() & 1u) != 0) == (mm::liveParams().outInitState[0] != 0);
    state.counters["detections_ok"] = rig.detectionsOk;
    state.counters["detections_ng"] = rig.detectionsNg;
    state.counters["clamp_allowed"] = clampAllowed ? 1 : 0;
    if (down) {
        state.counters["published_waiting"] = down->publisher->waiting();
        rig.cycle->judged = nullptr;
    }
    if (corrections) {
        int featureApplied = 0, targetApplied = 0;
        for (const auto& station : rig.stations) {
            featureApplied += station->inspector().correction().featureApplied ? 1 : 0;
            targetApplied += station->inspector().correction().targetApplied ? 1 : 0;
        }
        state.counters["angle_corrected"] = featureApplied;
        state.counters["target_corrected"] = targetApplied;
    }
}

// The cameras judged one after the other, and side by side on the machine's cores.
void BM_Detection8CamerasOneByOne(benchmark::State& state) { detectionLoop(state, 0, 0); }
void BM_Detection8Cameras(benchmark::State& state) { detectionLoop(state, 0, -1); }
void BM_Detection8CamerasWithRecords(benchmark::State& state) { detectionLoop(state, 100, -1); }
// The same with every result published while the broker is down: the decision time must not change.
void BM_Detection8CamerasPublishingBrokerDown(benchmark::State& state) { detectionLoop(state, 0, -1, kMaxCameras, false, true); }

// Motion and angle correction on, the cameras side by side on the cores as the cycle runs them.
void BM_DetectionCorrected1Camera(benchmark::State& state) { detectionLoop(state, 0, -1, 1, true); }
void BM_DetectionCorrected2Cameras(benchmark::State& state) { detectionLoop(state, 0, -1, 2, true); }
void BM_DetectionCorrected4Cameras(benchmark::State& state) { detectionLoop(state, 0, -1, 4, true); }
void BM_DetectionCorrected8Cameras(benchmark::State& state) { detectionLoop(state, 0, -1, 8, true); }

BENCHMARK(BM_MemcpyImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Detection8CamerasOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Detection8Cameras)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Detection8CamerasWithRecords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Detection8CamerasPublishingBrokerDown)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DetectionCorrected1Camera)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DetectionCorrected2Cameras)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DetectionCorrected4Cameras)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DetectionCorrected8Cameras)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type >= QtWarningMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    benchmark::Initialize(&argc, argv);
    cv::setNumThreads(1);
    // On a loaded machine the wall time of the side-by-side variant suffers most; its CPU time of
    // the cycle's thread is what the wall time would be with the other core free.
    mmbench::LeastTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto base = reporter.ms.find("BM_MemcpyImage");
    if (base == reporter.ms.end() || base->second.wallMs <= 0) return 0;
    const double memcpyMs = base->second.wallMs;
    std::printf("\nRatio to a memcpy of one 1920 x 1080 image (%.4f ms); target for one detection of 8 cameras: "
                "at most 75 x; with motion and angle correction within 300 ms (8 cameras) and 80 ms (1 camera)\n"
                "  %-34s %12s %9s %12s %9s\n",
                memcpyMs, "", "wall", "", "CPU", "");
    for (const auto& [name, value] : reporter.ms)
        std::printf("  %-34s %9.3f ms %7.1f x %9.3f ms %7.1f x\n", name.c_str(), value.wallMs, value.wallMs / memcpyMs,
                    value.cpuMs, value.cpuMs / memcpyMs);
    return 0;
}
