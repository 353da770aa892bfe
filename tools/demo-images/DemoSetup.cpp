/*
 * Writes the demo's replay folders and gives an empty work folder its first regions and templates.
 * writeDemoLineUp draws one good and one bad picture per camera and writes them as a numbered
 * series: the good picture repeated, the bad one last. prepareDemoWorkFolder first uses
 * cameraSetUp to make sure neither camera has regions or template files. For each camera it then
 * writes a picture to a scratch folder, reads it back through cameraPicture, makes it the template
 * of one detection and appends one defect region from watchedRect.
 */
#include "tools/demo-images/DemoSetup.h"

#include "inspection/TemplateLibrary.h"
#include "params/DetectParams.h"
#include "params/SystemParamStore.h"
#include "params/SystemParams.h"
#include "regions/ClustomRect.h"
#include "tools/demo-images/DemoImages.h"

#include <QDir>
#include <QImage>
#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <filesystem>

namespace mm::demo {

namespace {

// These detection indices are zero-based, while the header and messages count detections from 1.
constexpr int kProductDetection = 0;
constexpr int kMoldDetection = 1;

// The region of a camera: its cavity, widened where a part caught on the cavity edge hangs out.
cv::Rect watchedRect(int camera, cv::Size size) {
    const cv::Rect cav = cavityRect(camera, size);
    // The cavity is widened 10% to the left and top and to 140% overall, so it reaches 30% past
    // the right and bottom edges, where the tilted part of PartLeftInMold is shifted. The
    // intersection clips it to the picture. For camera 1 at 1920x1080, (672,270,576,540) becomes
    // (615,216,806,756).
    const cv::Rect wide(cav.x - cav.width / 10, cav.y - cav.height / 10, cav.width * 14 / 10, cav.height * 14 / 10);
    return wide & cv::Rect(0, 0, size.width, size.height);
}

bool writePicture(const std::filesystem::path& file, const cv::Mat& picture, std::string* error) {
    if (cv::imwrite(file.string(), picture)) return true;
    if (error) *error = "cannot write " + file.string();
    return false;
}

// True when the camera has a region in any detection or a template file of any detection.
bool cameraSetUp(int camera, cv::Size size) {
    // Regions count only when the saved parameters load. A template*.bmp file in any detection's
    // template folder is enough on its own.
    DetectParams params(camera);
    if (params.load(size.width, size.height, nullptr))
        for (int d = 0; d < kMaxDetections; ++d)
            if (params.regionCount[d] > 0) return true;
    for (int d = 0; d < kMaxDetections; ++d)
        if (!QDir(TemplateLibrary::directory(camera, d)).entryList({QStringLiteral("template*.bmp")}, QDir::Files).isEmpty())
            return true;
    return false;
}

// Pictures 01.. of one folder: good ones, the last of every bad one.
bool writeSeries(const std::filesystem::path& dir, int every, const cv::Mat& good, const char* goodName, const cv::Mat& bad,
                 const char* badName, std::string* error) {
    // A period of 0 or less writes one good picture and no bad one. A period of 10 writes 01 to 09
    // good and 10 bad.
    const int count = every > 0 ? every : 1;
    for (int i = 1; i <= count; ++i) {
        const bool isBad = every > 0 && i == count;
        char name[64];
        // The number comes first, in two digits, so the files list in the order of the series.
        std::snprintf(name, sizeof name, "%02d_%s.png", i, isBad ? badName : goodName);
        if (!writePicture(dir / name, isBad ? bad : good, error)) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> writeDemoLineUp(const std::string& folder, cv::Size size, int partLeftEvery, int shortShotEvery,
                                         std::string* error) {
    namespace fs = std::filesystem;
    const fs::path one = fs::path(folder) / "camera1";
    const fs::path two = fs::path(folder) / "camera2";
    for (const fs::path& dir : {one, two}) {
        std::error_code ec;
        fs::remove_all(dir, ec);  // a line-up of an earlier run with another period goes
        fs::create_directories(dir, ec);
        if (ec) {
            if (error) *error = "cannot create " + dir.string() + ": " + ec.message();
            return {};
        }
    }
    // Camera 1 (index 0) pairs the good part with a short shot by shortShotEvery, and camera 2
    // pairs the empty mold with a part left in it by partLeftEvery. The first failure stops both,
    // with error set.
    if (!writeSeries(one, shortShotEvery, drawMoldImage(Scene::GoodPart, 0, size), "good_part",
                     drawMoldImage(Scene::ShortShot, 0, size), "short_shot", error) ||
        !writeSeries(two, partLeftEvery, drawMoldImage(Scene::EmptyMold, 1, size), "empty_mold",
                     drawMoldImage(Scene::PartLeftInMold, 1, size), "part_left_in_mold", error))
        return {};
    return {one.string(), two.string()};
}

cv::Mat cameraPicture(const QString& file, bool colour) {
    // An unreadable file yields a null image, which comes back as an empty Mat.
    const QImage image = QImage(file).convertToFormat(colour ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
    if (image.isNull()) return cv::Mat();
    cv::Mat out(image.height(), image.width(), colour ? CV_8UC4 : CV_8UC1);
    const size_t rowBytes = size_t(image.width()) * (colour ? 4u : 1u);
    // The copy goes row by row because QImage pads each line to 4 bytes, so a gray line can be
    // longer than its width while Mat rows here are packed. Format_RGB32 has 4 bytes per pixel,
    // hence CV_8UC4.
    for (int y = 0; y < image.height(); ++y) std::memcpy(out.ptr(y), image.constScanLine(y), rowBytes);
    return out;
}

SetupResult prepareDemoWorkFolder(cv::Size size, QString* message) {
    // message must not be null. The check runs before anything is written, so an existing setup
    // stays untouched.
    if (cameraSetUp(0, size) || cameraSetUp(1, size)) {
        *message = QStringLiteral("the work folder already holds regions or templates of camera 1 or 2; left as it is");
        return SetupResult::AlreadySetUp;
    }
    SystemParams settings;
    SystemParamStore store;
    store.load(settings);
    // Colour mode applies when colorAsMono is non-zero, and it governs both how the template
    // picture is read back and the TemplateLibrary.
    const bool colour = settings.colorAsMono != 0;

    // The pictures the templates are taken from, drawn as the line-up draws them and read back
    // the way the replay camera reads its files.
    QDir scratch(QDir::current().filePath(QStringLiteral("demo-setup")));
    // The scratch folder lies under the current directory. It is removed only on success, because
    // each failure returns before the removal.
    scratch.mkpath(QStringLiteral("."));
    struct Job {
        int camera, detection;
        Scene scene;
        const char* file;
    } const jobs[] = {{0, kProductDetection, Scene::GoodPart, "good_part.png"},
                      {1, kMoldDetection, Scene::EmptyMold, "empty_mold.png"}};
    for (const Job& job : jobs) {
        const QString file = scratch.filePath(QString::fromLatin1(job.file));
        std::string error;
        if (!writePicture(file.toStdString(), drawMoldImage(job.scene, job.camera, size), &error)) {
            *message = QString::fromStdString(error);
            return SetupResult::Failed;
        }
        // The picture goes through the same PNG write and read as the replay camera's files, so
        // the template matches what the camera will deliver.
        TemplateLibrary templates(job.camera, size.width, size.height, job.detection + 1, 1, colour);
        if (!templates.resample(job.detection, cameraPicture(file, colour))) {
            *message = QStringLiteral("template of camera %1 cannot be written").arg(job.camera + 1);
            return SetupResult::Failed;
        }
        DetectParams params(job.camera);
        // Loading first means the region is appended to whatever is already saved. The load result
        // is not checked.
        params.load(size.width, size.height, nullptr);
        const cv::Rect r = watchedRect(job.camera, size);
        // There is one rectangle region per camera, with filter size and alarm area taken from the
        // system settings.
        params.appendRegion(job.detection, new ClustomRect(QRect(r.x, r.y, r.width, r.height)), settings.filterSize, 25,
                            settings.alarmArea, FunctionDefect);
        if (!params.save()) {
            *message = QStringLiteral("regions of camera %1 cannot be saved").arg(job.camera + 1);
            return SetupResult::Failed;
        }
    }
    scratch.removeRecursively();
    *message = QStringLiteral("demo regions and templates written: camera 1 judges the product against a good part, "
                              "camera 2 the mold cavity against the empty mold");
    return SetupResult::Written;
}

}  // namespace mm::demo
