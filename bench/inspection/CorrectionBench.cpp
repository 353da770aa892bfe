// The corrections in front of the inspection on 1920 x 1080 gray images, single thread:
//  - the target search of a 400 x 300 target over the whole image, without and with a +-10
//    degree turn, and the same search written step by step (the tests' reference) for comparison;
//  - the angle correction of one live image against a prepared feature reference (features of
//    the live image at the work scale, matching, homography, warp), and its parts: the live
//    features, the matching with the homography, the warp;
//  - the shift and the turn of the position correction.
// Every figure is printed as a ratio to two baselines measured in the same run: a memcpy of the
// image, and cv::matchTemplate (TM_CCOEFF_NORMED) of the 400 x 300 patch over the whole image.

#include "inspection/ImageCorrector.h"
#include "inspection/ShapeSearch.h"
#include "inspection/TargetLocator.h"
#include "tests/inspection/InspectionDrawing.h"
#include "tests/inspection/TargetReference.h"
#include "bench/support/LeastTimeReporter.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int W = 1920;
constexpr int H = 1080;
constexpr int kMargin = 80;
const cv::Rect kTarget(760, 390, 400, 300);

struct Scene {
    cv::Mat templ;
    cv::Mat moved;   // camera moved: everything 17 pixels right, 9 up
    cv::Mat turned;  // turned by 4 degrees about the target centre
    cv::Mat tilted;  // the whole camera turned by 1 degree
    std::vector<mm::RegionInput> regions;
};

const Scene& scene() {
    static const Scene s = [] {
        Scene sc;
        const cv::Mat wide = mmtest::texturedScene(W + 2 * kMargin, H + 2 * kMargin, 42, 2500, 0.8);
        sc.templ = mmtest::view(wide, kMargin, 0, 0, W, H);
        sc.moved = mmtest::view(wide, kMargin, -17, 9, W, H);
        const cv::Point2f centre(float(kTarget.x + kTarget.width / 2),
                                 float(kTarget.y + kTarget.height / 2));
        cv::warpAffine(sc.templ, sc.turned, cv::getRotationMatrix2D(centre, 4.0, 1.0), sc.templ.size(),
                       cv::INTER_LINEAR, cv::BORDER_REFLECT);
        sc.tilted = mmtest::turnedView(wide, kMargin, 1.0, W, H);
        sc.regions = {mmtest::rectRegion(3, kTarget)};
        return sc;
    }();
    return s;
}

mm::InspectionSettings settings(int rotateAngle, bool features) {
    mm::InspectionSettings s;
    s.motionCorrect = true;
    s.angleCorrect = features;
    s.rotateAngle = rotateAngle;
    return s;
}

void BM_MemcpyImage(benchmark::State& state) {
    const cv::Mat& src = scene().templ;
    std::vector<uchar> dst(size_t(W) * H);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data, dst.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

void BM_MatchTemplate(benchmark::State& state) {
    const cv::Mat patch = scene().templ(kTarget).clone();
    cv::Mat result;
    for (auto _ : state) {
        cv::matchTemplate(scene().moved, patch, result, cv::TM_CCOEFF_NORMED);
        benchmark::DoNotOptimize(result.data);
    }
}

void searchLoop(benchmark::State& state, int rotateAngle, const cv::Mat& live) {
    mm::TargetLocator locator(0, W, H);
    locator.prepare(0, scene().regions, scene().templ, settings(rotateAngle, false));
    mm::TargetMatch m;
    for (auto _ : state) benchmark::DoNotOptimize(m = locator.find(0, live));
    state.counters["found"] = m.found;
    state.counters["dx"] = locator.targetCenter(0).x - m.position.x - locator.searchRect(0).x;
    state.counters["dy"] = locator.targetCenter(0).y - m.position.y - locator.searchRect(0).y;
    state.counters["angle"] = m.angle;
    state.counters["points0"] = double(locator.model(0).level(0).points.size());
    state.counters["pointsTop"] =
        double(locator.model(0).level(locator.model(0).levelCount() - 1).points.size());
}

void referenceLoop(benchmark::State& state, int rotateAngle, const cv::Mat& live) {
    mm::TargetLocator locator(0, W, H);
    locator.prepare(0, scene().regions, scene().templ, settings(rotateAngle, false));
    mm::TargetMatch m;
    for (auto _ : state) benchmark::DoNotOptimize(m = mmref::find(locator.model(0), live));
    state.counters["found"] = m.found;
    state.counters["angle"] = m.angle;
}

void BM_FindTarget(benchmark::State& state) { searchLoop(state, 0, scene().moved); }
void BM_FindTargetTurning(benchmark::State& state) { searchLoop(state, 10, scene().turned); }
void BM_FindTargetStepByStep(benchmark::State& state) { referenceLoop(state, 0, scene().moved); }
void BM_FindTargetTurningStepByStep(benchmark::State& state) {
    referenceLoop(state, 10, scene().turned);
}

void BM_PrepareTarget(benchmark::State& state) {
    mm::TargetLocator locator(0, W, H);
    for (auto _ : state) locator.prepare(0, scene().regions, scene().templ, settings(10, false));
}

// The angle correction of one live image: features, matching, homography, warp.
void BM_AngleCorrection(benchmark::State& state) {
    mm::ImageCorrector corrector(0, W, H);
    const auto s = settings(0, true);
    corrector.prepareFeatureReference(0, {}, scene().templ, s);
    for (auto _ : state) benchmark::DoNotOptimize(corrector.correctMotion(0, scene().tilted, s).data);
    state.counters["applied"] = corrector.outcome().featureApplied;
    state.counters["pairs"] = corrector.outcome().alignment.pointPairs;
    state.counters["referenceFeatures"] = corrector.features().referenceFeatures(0);
}

// Its parts: the live features alone, the matching with the homography alone, the warp alone.
void BM_AngleCorrectionFeatures(benchmark::State& state) {
    mm::FeatureAligner aligner(0, W, H);
    aligner.prepare(0, {}, scene().templ, settings(0, true));
    cv::detail::ImageFeatures features;
    QString note;
    for (auto _ : state) aligner.liveFeatures(0, scene().tilted, features, &note);
    state.counters["features"] = double(features.keypoints.size());
}

void BM_AngleCorrectionMatch(benchmark::State& state) {
    mm::FeatureAligner aligner(0, W, H);
    aligner.prepare(0, {}, scene().templ, settings(0, true));
    cv::detail::ImageFeatures features;
    QString note;
    aligner.liveFeatures(0, scene().tilted, features, &note);
    mm::Alignment a;
    for (auto _ : state) a = aligner.alignFeatures(0, features);
    state.counters["pairs"] = a.pointPairs;
}

void BM_AngleCorrectionWarp(benchmark::State& state) {
    const cv::Mat h = cv::getRotationMatrix2D(cv::Point2f(W / 2.0f, H / 2.0f), 1.0, 1.0);
    cv::Mat h3 = cv::Mat::eye(3, 3, CV_64F);
    h.copyTo(h3.rowRange(0, 2));
    cv::Mat out;
    for (auto _ : state)
        cv::warpPerspective(scene().tilted, out, h3, scene().tilted.size(), cv::INTER_LINEAR,
                            cv::BORDER_CONSTANT, 0);
}

void BM_ShiftImage(benchmark::State& state) {
    cv::Mat out;
    for (auto _ : state) mm::ImageCorrector::shiftImage(scene().moved, out, 17, -9);
}

void BM_TurnImage(benchmark::State& state) {
    cv::Mat out;
    const cv::Point centre(kTarget.x + kTarget.width / 2, kTarget.y + kTarget.height / 2);
    for (auto _ : state) mm::ImageCorrector::shiftAndTurn(scene().turned, out, 0, 0, -4.0, centre);
}

BENCHMARK(BM_MemcpyImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchTemplate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindTarget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindTargetTurning)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindTargetStepByStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindTargetTurningStepByStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareTarget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AngleCorrection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AngleCorrectionFeatures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AngleCorrectionMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AngleCorrectionWarp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShiftImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurnImage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Single thread, as the corrections run in the GUI thread; no OpenCV worker threads.
    cv::setNumThreads(1);
    mmbench::LeastTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto copy = reporter.ms.find("BM_MemcpyImage");
    const auto match = reporter.ms.find("BM_MatchTemplate");
    if (copy == reporter.ms.end() || match == reporter.ms.end()) return 0;
    std::printf("\nCPU time, ratio to a memcpy of the 1920 x 1080 image (%.4f ms) and to\n"
                "cv::matchTemplate of the 400 x 300 patch over it (%.2f ms):\n",
                copy->second.cpuMs, match->second.cpuMs);
    for (const auto& [name, value] : reporter.ms)
        std::printf("  %-32s %10.3f ms  %9.1f x memcpy  %7.3f x matchTemplate\n", name.c_str(),
                    value.cpuMs, value.cpuMs / copy->second.cpuMs, value.cpuMs / match->second.cpuMs);
    return 0;
}
