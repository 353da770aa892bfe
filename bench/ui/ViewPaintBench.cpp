// One repaint of a camera view: a 1920 x 1080 camera shown in a 640 x 360 panel with four regions
// and their labels over the live picture, rendered offscreen into an image of the panel's size.
// A new picture arrives before every repaint (as while the camera streams); the variant with the
// same picture is the refresh that finds nothing new but is asked to paint anyway (an expose).
// Figures are ratios to a memcpy of one 1920 x 1080 gray image measured in the same run; the
// least time over repetitions counts. Target: a repaint of a new picture at most 10 x.

#include "core/CameraStation.h"
#include "core/WorkFolder.h"
#include "params/Databases.h"
#include "params/FactoryDefaults.h"
#include "params/SystemParams.h"
#include "regions/Circle.h"
#include "regions/ClustomRect.h"
#include "text/TextTable.h"
#include "ui/CammerWidget.h"
#include "bench/support/LeastTimeReporter.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int W = 1920;
constexpr int H = 1080;
constexpr int kPanelWidth = 640;
constexpr int kPanelHeight = 360;
constexpr double kTarget = 10.0;

cv::Mat livePicture(int seed) {
    cv::Mat m(H, W, CV_8UC1);
    cv::RNG rng{uint64_t(seed)};
    rng.fill(m, cv::RNG::UNIFORM, 60, 200);
    cv::rectangle(m, cv::Rect(W / 4, H / 4, W / 2, H / 2), cv::Scalar(40), cv::FILLED);
    return m;
}

struct ViewRig {
    ViewRig() {
        QDir::setCurrent(dir.path());
        mm::TextTable::fillTextTables();
        mm::WorkFolder::provision();
        mm::Databases::openParamAndSerial();
        mm::liveParams() = mm::factorySystemParams();
        mm::liveParams().realtimeRoi = 1;  // regions and labels over the live picture
        station = std::make_unique<mm::CameraStation>(0, W, H);
        mm::DetectParams& p = station->savedParams();
        p.appendRegion(0, new mm::ClustomRect(QRect(200, 150, 400, 300)), 3, 25, 100, mm::FunctionDefect,
                       &station->masks());
        p.appendRegion(0, new mm::ClustomRect(QRect(900, 200, 500, 400)), 3, 25, 100, mm::FunctionDefect,
                       &station->masks());
        p.appendRegion(0, new mm::Circle(700, 800, 150), 12800, 0, 9000, mm::FunctionSpot, &station->masks());
        p.appendRegion(0, new mm::Circle(1500, 800, 120), 0, 50, 900, mm::FunctionBlackArea, &station->masks());
        pictures = {livePicture(1), livePicture(2)};
        station->setRawImage(pictures[0]);
        view = std::make_unique<mm::CammerWidget>(*station, nullptr);
        view->resize(kPanelWidth, kPanelHeight);
        view->show();
        QApplication::processEvents();
        target = QImage(kPanelWidth, kPanelHeight, QImage::Format_ARGB32_Premultiplied);
    }
    ~ViewRig() {
        view.reset();
        station.reset();
        mm::Databases::closeAll();
    }
    void repaint() {
        view->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }

    QTemporaryDir dir;
    std::unique_ptr<mm::CameraStation> station;
    std::unique_ptr<mm::CammerWidget> view;
    std::vector<cv::Mat> pictures;
    QImage target;
};

void BM_MemcpyImage(benchmark::State& state) {
    const cv::Mat src = livePicture(3);
    std::vector<uchar> dst(size_t(W) * H);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data, dst.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

void BM_ViewRepaintNewPicture(benchmark::State& state) {
    ViewRig rig;
    size_t k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.station->setRawImage(rig.pictures[++k % rig.pictures.size()]);
        state.ResumeTiming();
        rig.repaint();
    }
}

// The picture alone, without regions and labels: what the picture's way to the screen costs.
void BM_ViewRepaintPictureOnly(benchmark::State& state) {
    ViewRig rig;
    mm::liveParams().realtimeRoi = 0;
    size_t k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.station->setRawImage(rig.pictures[++k % rig.pictures.size()]);
        state.ResumeTiming();
        rig.repaint();
    }
}

void BM_ViewRepaintSamePicture(benchmark::State& state) {
    ViewRig rig;
    rig.repaint();
    for (auto _ : state) rig.repaint();
}

BENCHMARK(BM_MemcpyImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRepaintNewPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRepaintPictureOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRepaintSamePicture)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    benchmark::Initialize(&argc, argv);
    cv::setNumThreads(1);
    mmbench::LeastTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto base = reporter.ms.find("BM_MemcpyImage");
    if (base == reporter.ms.end() || base->second.wallMs <= 0) return 0;
    std::printf("\nRatio to a memcpy of one 1920 x 1080 image (%.4f ms); target for a repaint of a new picture "
                "into a 640 x 360 panel: at most %.0f x\n",
                base->second.wallMs, kTarget);
    for (const auto& [name, value] : reporter.ms)
        std::printf("  %-28s %9.3f ms %7.1f x\n", name.c_str(), value.wallMs, value.wallMs / base->second.wallMs);
    const auto fresh = reporter.ms.find("BM_ViewRepaintNewPicture");
    if (fresh != reporter.ms.end())
        std::printf("  repaint of a new picture: %.1f x (%s)\n", fresh->second.wallMs / base->second.wallMs,
                    fresh->second.wallMs / base->second.wallMs <= kTarget ? "target met" : "TARGET MISSED");
    return 0;
}
