// Each figure pairs with the baseline of the same name: the ratio is what counts, because the
// machines are shared.

#include "inspection/BmpIO.h"
#include "inspection/IgnoreMaps.h"
#include "inspection/TemplateLibrary.h"
#include "params/DetectParams.h"
#include "regions/Circle.h"
#include "regions/RePolygon.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <opencv2/imgproc.hpp>

using namespace mm;

namespace {

constexpr int W = 1920;
constexpr int H = 1080;

RePolygon& starPolygon()
{
    // Built once on first use, so no benchmark times its construction; 600 vertices alternate
    // between radius 300 and 220 around (900, 500), giving a 300-pointed star.
    static RePolygon poly = [] {
        RePolygon p;
        for (int i = 0; i < 600; ++i) {
            const double a = i * 2 * M_PI / 600;
            const double r = i % 2 ? 300 : 220;
            p.addPoint(QPoint(int(900 + r * std::cos(a)), int(500 + r * std::sin(a))));
        }
        p.normalize();
        return p;
    }();
    return poly;
}

void Baseline_FillPoly(benchmark::State& state)
{
    const RePolygon& p = starPolygon();
    // Vertices are shifted by the bounds' top-left corner so the fill lands inside a matrix only
    // the size of the bounds.
    std::vector<cv::Point> pts;
    for (int i = 0; i < p.pointCount; ++i)
        pts.emplace_back(p.points[i].x() - p.bounds.left(), p.points[i].y() - p.bounds.top());
    for (auto _ : state) {
        // The matrix is allocated and zeroed inside the loop, so this figure includes the
        // allocation that PolygonMask pays for each fresh mask.
        cv::Mat m = cv::Mat::zeros(p.bounds.height(), p.bounds.width(), CV_8UC1);
        cv::fillPoly(m, std::vector<std::vector<cv::Point>>{pts}, cv::Scalar(255));
        // Keeps the result observable so the fill is not optimised away.
        benchmark::DoNotOptimize(m.data);
    }
}
BENCHMARK(Baseline_FillPoly);

void PolygonMask(benchmark::State& state)
{
    const RePolygon& p = starPolygon();
    for (auto _ : state) {
        cv::Mat m = p.mask();
        benchmark::DoNotOptimize(m.data);
    }
}
BENCHMARK(PolygonMask);

void Baseline_Circle(benchmark::State& state)
{
    for (auto _ : state) {
        // A disc of radius 300 filled into a 600 x 600 matrix, next to AnnulusMask's circle with
        // the same first radius.
        cv::Mat m = cv::Mat::zeros(600, 600, CV_8UC1);
        cv::circle(m, cv::Point(300, 300), 300, cv::Scalar(255), cv::FILLED);
        benchmark::DoNotOptimize(m.data);
    }
}
BENCHMARK(Baseline_Circle);

void AnnulusMask(benchmark::State& state)
{
    const Circle c(900, 500, 300, 120);
    for (auto _ : state) {
        cv::Mat m = c.mask();
        benchmark::DoNotOptimize(m.data);
    }
}
BENCHMARK(AnnulusMask);

void Baseline_InvertImage(benchmark::State& state)
{
    // One full-frame pass per iteration, a scale for the check map of the same frame size.
    const cv::Mat image = cv::Mat::zeros(H, W, CV_8UC1);
    for (auto _ : state) {
        cv::Mat out;
        cv::bitwise_not(image, out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(Baseline_InvertImage);

void CheckMapTenIgnoreAreas(benchmark::State& state)
{
    DetectParams params(0);
    RegionMasks masks;
    // Centres run from x = 150 to 150 + 170 * 9 = 1680 at y = 540, all inside the 1920 x 1080
    // frame.
    for (int i = 0; i < 10; ++i)
        params.appendRegion(0, new Circle(150 + 170 * i, 540, 80, 10), 0, 0, 0, FunctionIgnoreArea, &masks);
    const cv::Mat ignore = cv::Mat::zeros(H, W, CV_8UC1);
    for (auto _ : state) {
        // Only the check map is timed; the regions and their masks are appended once before the
        // loop.
        cv::Mat check = buildCheckMap(ignore, params, 0, &masks);
        benchmark::DoNotOptimize(check.data);
    }
}
BENCHMARK(CheckMapTenIgnoreAreas);

struct TemplateFile {
    // The temporary directory, and the file in it, live as long as the object.
    QTemporaryDir dir;
    QString path;
    TemplateFile()
    {
        path = dir.filePath("template0.bmp");
        cv::Mat m(H, W, CV_8UC1, cv::Scalar(90));
        writeBmpAtomic(imageFromBytes(m.data, W, H, 1), path);
    }
};

void Baseline_QImageLoad(benchmark::State& state)
{
    // Static, so the file is written once per function and not timed.
    static TemplateFile file;
    for (auto _ : state) {
        QImage image(file.path);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(Baseline_QImageLoad);

void CheckedTemplateRead(benchmark::State& state)
{
    static TemplateFile file;
    // Allocated once: W * H bytes for the single-channel copy.
    std::vector<uchar> buffer(size_t(W) * H);
    for (auto _ : state) {
        QImage image;
        readBmpChecked(file.path, &image);
        // The timed path covers the checked read plus the copy into the buffer, where the baseline
        // only decodes.
        copyImageBytes(image, W, H, 1, buffer.data());
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(CheckedTemplateRead);

}  // namespace

BENCHMARK_MAIN();
