// Inspection of one 1920 x 1080 gray image, single thread:
//  - realistic: 20 regions (8 defect with 5 templates, 6 spot, 2 black spot area, 2 white spot
//    count, 2 similarity), boxes 150 x 100 to 400 x 300 with elliptic or polygon masks;
//  - worst: the same 20 functions, every region covering the whole image;
//  - training of the realistic and the worst models;
//  - for comparison, the realistic case written plainly on whole patches with per-pixel loops
//    for the defect band and the similarity sums (the tests' step-by-step form).
// Every figure is printed as a ratio to a memcpy of the image measured in the same run.

#include "inspection/Inspector.h"
#include "inspection/SpotDetection.h"
#include "tests/inspection/InspectionReference.h"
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

// Built once by scene() and shared read-only by every benchmark: five templates, one live image
// carrying faults, two region lists made from the same 20-function mix, and the settings used for
// both training and inspection.
struct Scene {
    std::vector<cv::Mat> templates;
    cv::Mat live;
    std::vector<mm::RegionInput> realistic;
    std::vector<mm::RegionInput> worst;
    mm::InspectionSettings settings;
};

// Makes a region whose mask has the size of its box, 255 inside the shape and 0 outside: either
// the ellipse inscribed in the box, or a five-point polygon that cuts off the top-left corner. For
// a 150 x 100 box the ellipse has centre (75, 50) and semi-axes 75 and 50, and the polygon runs
// (37, 0), (149, 20), (149, 99), (0, 99), (0, 33).
mm::RegionInput region(int function, cv::Rect r, bool ellipse, int a, int b, int c) {
    mm::RegionInput g;
    g.functionCode = function;
    g.paramA = a;
    g.paramB = b;
    g.paramC = c;
    g.rect = r;
    g.mask = cv::Mat::zeros(r.size(), CV_8UC1);
    if (ellipse) {
        cv::ellipse(g.mask, cv::Point(r.width / 2, r.height / 2),
                    cv::Size(r.width / 2, r.height / 2), 0, 0, 360, cv::Scalar(255), -1);
    } else {
        const std::vector<cv::Point> pts = {{r.width / 4, 0}, {r.width - 1, r.height / 5},
                                            {r.width - 1, r.height - 1}, {0, r.height - 1},
                                            {0, r.height / 3}};
        cv::fillPoly(g.mask, std::vector<std::vector<cv::Point>>{pts}, cv::Scalar(255));
    }
    return g;
}

const Scene& scene() {
    // The fixed seed below makes the same scene on every run. The first call to scene() in each
    // benchmark comes before its timed loop, so building the scene is never timed.
    static const Scene s = [] {
        Scene sc;
        // A moulded part: smooth shading, a few dark holes and bright ribs.
        cv::Mat base(H, W, CV_8UC1);
        cv::RNG rng(11);
        rng.fill(base, cv::RNG::UNIFORM, 100, 140);
        // Blurring the uniform 100 to 140 noise gives the smooth shading that the holes and ribs
        // are drawn on.
        cv::GaussianBlur(base, base, cv::Size(9, 9), 0);
        for (int k = 0; k < 60; ++k)
            cv::circle(base, cv::Point(rng.uniform(0, W), rng.uniform(0, H)), rng.uniform(8, 30),
                       cv::Scalar(rng.uniform(10, 40)), -1);
        for (int k = 0; k < 40; ++k)
            cv::rectangle(base, cv::Rect(rng.uniform(0, W - 60), rng.uniform(0, H - 20), 60, 6),
                          cv::Scalar(rng.uniform(215, 250)), -1);
        // Each template is the base plus its own small noise. The live image gets wider noise, so
        // it differs a little from every template even away from the faults.
        for (int t = 0; t < 5; ++t) {
            cv::Mat noise(H, W, CV_8UC1);
            rng.fill(noise, cv::RNG::UNIFORM, 0, 6);
            sc.templates.push_back(base + noise);
        }
        cv::Mat noise(H, W, CV_8UC1);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 8);
        sc.live = base + noise;
        // A few faults: a short shot, a speck, a stain.
        cv::circle(sc.live, cv::Point(300, 260), 9, cv::Scalar(250), -1);
        cv::rectangle(sc.live, cv::Rect(900, 500, 14, 10), cv::Scalar(0), -1);
        cv::circle(sc.live, cv::Point(1500, 800), 4, cv::Scalar(255), -1);

        // Region i takes size sizes[i % 5], so every size appears four times among the 20 regions.
        const cv::Size sizes[] = {{150, 100}, {200, 150}, {250, 200}, {300, 250}, {400, 300}};
        // function, paramA, paramB, paramC in the order of the realistic mix
        struct F {
            int f, a, b, c;
        } const mix[] = {{0, 3, 25, 100}, {0, 3, 25, 100}, {0, 3, 25, 100}, {0, 3, 25, 100},
                         {0, 3, 25, 100}, {0, 3, 25, 100}, {0, 3, 25, 100}, {0, 3, 25, 100},
                         {1, 12800, 80, 50000},  {1, 12800, 80, 50000},  {1, 12800, 80, 50000},
                         {1, 12800, 80, 50000},  {1, 12800, 80, 50000},  {1, 12800, 80, 50000},
                         {4, 0, 5, 100},     {4, 0, 5, 100},     {7, 1, 200, 100},
                         {7, 1, 200, 100},   {6, 0, 80, 0},      {6, 0, 80, 0}};
        // Boxes go left to right with 10 px gaps and wrap to a new row when the next one would
        // pass W. With this mix, row one holds regions 0 to 6 at y 10. Region 7 (250 wide) would
        // end at 1880 + 250 > 1920, so it wraps to y 10 + 300 + 10 = 320. Region 13 ends exactly
        // at 1920 and still fits, and the third row starts at y 630.
        int x = 10, y = 10, rowHeight = 0;
        for (int i = 0; i < 20; ++i) {
            const cv::Size sz = sizes[i % 5];
            if (x + sz.width > W) {
                x = 10;
                y += rowHeight + 10;
                rowHeight = 0;
            }
            // Clamping y keeps a box inside the image if rows ever run past the bottom edge. With
            // this mix the last row ends at 930, so the clamp does not act.
            const cv::Rect r(x, std::min(y, H - sz.height), sz.width, sz.height);
            x += sz.width + 10;
            rowHeight = std::max(rowHeight, sz.height);
            // Even regions get ellipse masks and odd ones get polygons.
            sc.realistic.push_back(region(mix[i].f, r, i % 2 == 0, mix[i].a, mix[i].b, mix[i].c));
            sc.worst.push_back(region(mix[i].f, cv::Rect(0, 0, W, H), true, mix[i].a, mix[i].b,
                                      mix[i].c));
            // region() drew an ellipse into the whole-image mask; filling it with 255 makes every
            // worst-case region check all pixels.
            sc.worst.back().mask.setTo(255);
        }
        sc.settings.filterSize = 3;
        sc.settings.minSpot = 3;
        sc.settings.alarmArea = 100;
        sc.settings.diffAmplify = 0;
        return sc;
    }();
    return s;
}

// Every template is marked valid and counted, so training uses all five.
mm::TemplateSet templates() {
    mm::TemplateSet t;
    t.images = scene().templates;
    t.valid.assign(t.images.size(), 1);
    t.total = int(t.images.size());
    return t;
}

void BM_MemcpyImage(benchmark::State& state) {
    const cv::Mat& src = scene().live;
    std::vector<uchar> dst(size_t(W) * H);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data, dst.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

// Training runs once, before the timed loop, with an all-zero ignore map; only inspect() is timed.
// The counters read the result of the last timed run and look at the first 20 region values, which
// matches both region lists here.
void inspectLoop(benchmark::State& state, const std::vector<mm::RegionInput>& regions) {
    const Scene& sc = scene();
    mm::Inspector inspector(0, W, H);
    inspector.trainRegionModels(0, regions, templates(), cv::Mat::zeros(H, W, CV_8UC1),
                                sc.settings);
    mm::InspectionRecord record;
    for (auto _ : state)
        benchmark::DoNotOptimize(inspector.inspect(0, sc.live, regions, sc.settings, &record));
    int values = 0;
    for (int i = 0; i < 20; ++i) values += inspector.result().regionValue[size_t(i)] != 0;
    state.counters["regions_with_value"] = values;
    state.counters["verdict_ok"] = inspector.result().verdictOk ? 1 : 0;
}

// The same judging written plainly on whole patches (the step-by-step form the tests compare
// with): what the kept buffers, row bands and fused passes save.
void plainLoop(benchmark::State& state, const std::vector<mm::RegionInput>& regions) {
    const Scene& sc = scene();
    mm::Inspector inspector(0, W, H);
    inspector.trainRegionModels(0, regions, templates(), cv::Mat::zeros(H, W, CV_8UC1),
                                sc.settings);
    // The check map comes from the trained inspector, so the plain form judges the same pixels:
    // each region's mask is ANDed with it below.
    const cv::Mat& check = inspector.checkMap(0);
    for (auto _ : state) {
        cv::Mat alarm = cv::Mat::zeros(H, W, CV_8UC1);
        int total = 0;
        for (size_t i = 0; i < regions.size(); ++i) {
            const mm::RegionInput& g = regions[i];
            const cv::Mat p = sc.live(g.rect).clone();
            cv::Mat e;
            cv::bitwise_and(g.mask, check(g.rect), e);
            cv::Mat px = cv::Mat::zeros(p.size(), CV_8UC1);
            int k = sc.settings.minSpot;
            int value = 0;
            // Defect regions use the trained model's band, and their blobs use the filter size as
            // the kernel. Function 6 scores the patch against the same rect of every template,
            // with kernel 1. All other functions take their band from spotBand() and use minSpot.
            if (g.functionCode == 0) {
                mm::DefectModel& dm = inspector.defectModel(0, int(i));
                px = mmref::bandPixels(p, e, dm.lower(), dm.upper());
                k = sc.settings.filterSize;
            } else if (g.functionCode == 6) {
                std::vector<cv::Mat> patches;
                for (const cv::Mat& t : sc.templates) patches.push_back(t(g.rect));
                value = int(mmref::score(p, e, patches));
                k = 1;
            } else {
                const mm::GrayBandBounds band = mm::spotBand(g.functionCode, g.paramA, g.paramB);
                px = mmref::spotPixels(p, e, band.lo, band.hi, g.functionCode, g.paramA);
            }
            const mmref::Blobs blobs = mmref::blobs(px, k, g.rect.tl());
            // Blobs are ORed into the alarm image through a view on the region's rect, so
            // overlapping regions add up rather than overwrite one another.
            cv::Mat window = alarm(g.rect);
            cv::bitwise_or(window, blobs.opened, window);
            total += value + blobs.value;
        }
        benchmark::DoNotOptimize(total);
    }
}

void BM_InspectRealistic(benchmark::State& state) { inspectLoop(state, scene().realistic); }
void BM_PlainRealistic(benchmark::State& state) { plainLoop(state, scene().realistic); }
void BM_InspectWorst(benchmark::State& state) { inspectLoop(state, scene().worst); }

// The template set and the ignore map are built before the loop, so each iteration times training
// alone. The same inspector is retrained every time.
void trainLoop(benchmark::State& state, const std::vector<mm::RegionInput>& regions) {
    const Scene& sc = scene();
    mm::Inspector inspector(0, W, H);
    const mm::TemplateSet t = templates();
    const cv::Mat ignore = cv::Mat::zeros(H, W, CV_8UC1);
    for (auto _ : state) inspector.trainRegionModels(0, regions, t, ignore, sc.settings);
}

void BM_TrainRealistic(benchmark::State& state) { trainLoop(state, scene().realistic); }
void BM_TrainWorst(benchmark::State& state) { trainLoop(state, scene().worst); }

// The memcpy baseline is registered like the others, and main() divides every figure by it.
BENCHMARK(BM_MemcpyImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectRealistic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectWorst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRealistic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrainRealistic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrainWorst)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Single thread, as the inspection runs in the GUI thread; no OpenCV worker threads.
    cv::setNumThreads(1);
    mmbench::LeastTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto base = reporter.ms.find("BM_MemcpyImage");
    // Without a measured, positive memcpy time (for example when a benchmark filter leaves it out)
    // the ratio table is skipped rather than divided by zero.
    if (base == reporter.ms.end() || base->second.cpuMs <= 0) return 0;
    std::printf("\nCPU time, ratio to a memcpy of the 1920 x 1080 image (%.4f ms):\n", base->second.cpuMs);
    for (const auto& [name, value] : reporter.ms)
        std::printf("  %-24s %10.3f ms  %8.1f x\n", name.c_str(), value.cpuMs, value.cpuMs / base->second.cpuMs);
    return 0;
}
