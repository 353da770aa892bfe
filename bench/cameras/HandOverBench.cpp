// The cycle's frame hand-over: taking a 1920 x 1080 frame from a camera (fetchImage) and copying
// the picture into an image-record slot, each as a ratio to one plain memcpy of the frame measured
// in the same run. The machines are shared and noisy; the ratios are what counts.

#include "cameras/GuardedCamera.h"
#include "records/ImageRecordTable.h"

#include <QImage>
#include <QMutex>
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <vector>

using namespace mm;

namespace {

constexpr int W = 1920;
constexpr int H = 1080;

// A driver whose SDK always has a new frame ready: the frame counter and flag are raised without
// copying, so only the hand-over itself is measured.
class ReadyCamera : public CameraInterface {
public:
    explicit ReadyCamera(bool colour) {
        setColorMode(colour);
        allocateFrame(W, H, colour);
        m_connected = 1;
    }
    void markNewFrame() {
        QMutexLocker lock(&m_frameMutex);
        m_newFrame = 1;
    }
    bool open() override { return true; }
    void close() override {}
    bool startGrab() override { return true; }
    void stopGrab() override {}
    bool reconnect() override { return true; }
    int cameraKind() override { return 1; }
};

size_t frameBytes(bool colour) { return size_t(W) * H * (colour ? 4 : 1); }

void Baseline_Memcpy(benchmark::State& state) {
    const bool colour = state.range(0) != 0;
    std::vector<uint8_t> src(frameBytes(colour), 7), dst(frameBytes(colour));
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Baseline_Memcpy)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void FetchImage_Driver(benchmark::State& state) {
    const bool colour = state.range(0) != 0;
    ReadyCamera cam(colour);
    std::vector<uint8_t> dst(frameBytes(colour));
    for (auto _ : state) {
        cam.markNewFrame();
        benchmark::DoNotOptimize(cam.fetchImage(dst.data()));
    }
}
BENCHMARK(FetchImage_Driver)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void FetchImage_Guarded(benchmark::State& state) {
    const bool colour = state.range(0) != 0;
    auto* driver = new ReadyCamera(colour);
    GuardedCamera cam(driver);
    cam.setColorMode(colour);
    std::vector<uint8_t> dst(frameBytes(colour));
    for (auto _ : state) {
        driver->markNewFrame();
        benchmark::DoNotOptimize(cam.fetchImage(dst.data()));
    }
}
BENCHMARK(FetchImage_Guarded)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void SlotCopy(benchmark::State& state) {
    QMutex lock;
    ImageRecordTable table(&lock);
    table.allocate({QSize(W, H)});
    QImage picture(W, H, QImage::Format_RGB32);
    picture.fill(qRgb(10, 20, 30));
    for (auto _ : state) benchmark::DoNotOptimize(table.fillSlot(0, 0, ImageRecordTable::NgSlot, picture));
}
BENCHMARK(SlotCopy)->Arg(1)->Unit(benchmark::kMicrosecond);

// What one camera costs the cycle per judged image: the guarded fetch and the record slot copy.
void HandOver_FetchAndSlot(benchmark::State& state) {
    const bool colour = state.range(0) != 0;
    auto* driver = new ReadyCamera(colour);
    GuardedCamera cam(driver);
    cam.setColorMode(colour);
    std::vector<uint8_t> dst(frameBytes(colour));
    QMutex lock;
    ImageRecordTable table(&lock);
    table.allocate({QSize(W, H)});
    QImage picture(W, H, QImage::Format_RGB32);
    picture.fill(qRgb(10, 20, 30));
    for (auto _ : state) {
        driver->markNewFrame();
        benchmark::DoNotOptimize(cam.fetchImage(dst.data()));
        benchmark::DoNotOptimize(table.fillSlot(0, 0, ImageRecordTable::OkSlot, picture));
    }
}
BENCHMARK(HandOver_FetchAndSlot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Prints every figure as a ratio to the memcpy baseline of the same frame depth.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::cout << "\nratios to one memcpy of the frame (grey = /0, colour = /1; SlotCopy copies a 32-bit picture):\n";
        for (const auto& [name, t] : times) {
            if (name.rfind("Baseline_", 0) == 0) continue;
            const std::string arg = name.substr(name.rfind('/'));
            const auto base = times.find("Baseline_Memcpy" + arg);
            if (base == times.end() || base->second <= 0) continue;
            std::cout << "  " << name << ": " << t / base->second << "\n";
        }
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
