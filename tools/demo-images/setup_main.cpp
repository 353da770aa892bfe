// Prepares the demo run of the monitor:
//   mm-demo-setup --workdir WORK --out DIR [--width W] [--height H] [--part-left-every N]
//                 [--short-shot-every N]
// writes the replay folders of the two demo cameras below DIR, provisions the work folder when it
// is new and gives the demo cameras their regions and templates unless the folder already has
// some (an operator's setup is never overwritten). Prints the two folders joined by a comma,
// ready for --camera-replay; what was done goes to stderr.

#include "core/WorkFolder.h"
#include "params/Databases.h"
#include "tools/demo-images/DemoSetup.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage(const char* why) {
    if (why) std::fprintf(stderr, "mm-demo-setup: %s\n", why);
    std::fprintf(stderr,
                 "usage: mm-demo-setup --workdir WORK --out DIR [--width W] [--height H] [--part-left-every N]\n"
                 "                     [--short-shot-every N]\n"
                 "--part-left-every N: one picture in N of camera 2 shows a part left in the mold (default 10, 0: none)\n"
                 "--short-shot-every N: one picture in N of camera 1 shows a short shot (default 0: none)\n");
    return why ? 2 : 0;
}

bool readInt(const char* text, int low, int high, int* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < low || v > high) return false;
    *value = int(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString workdir, out;
    int width = 1920, height = 1080, every = 10, shortShots = 0;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return usage(nullptr);
        if (!std::strcmp(argv[i], "--workdir") && hasValue) {
            workdir = QString::fromLocal8Bit(argv[++i]);
        } else if (!std::strcmp(argv[i], "--out") && hasValue) {
            out = QString::fromLocal8Bit(argv[++i]);
        } else if (!std::strcmp(argv[i], "--width") && hasValue) {
            if (!readInt(argv[++i], 64, 8192, &width)) return usage("the width must be 64 to 8192");
        } else if (!std::strcmp(argv[i], "--height") && hasValue) {
            if (!readInt(argv[++i], 64, 8192, &height)) return usage("the height must be 64 to 8192");
        } else if (!std::strcmp(argv[i], "--part-left-every") && hasValue) {
            if (!readInt(argv[++i], 0, 100, &every)) return usage("--part-left-every must be 0 to 100");
        } else if (!std::strcmp(argv[i], "--short-shot-every") && hasValue) {
            if (!readInt(argv[++i], 0, 100, &shortShots)) return usage("--short-shot-every must be 0 to 100");
        } else {
            return usage((std::string("unknown or incomplete option ") + argv[i]).c_str());
        }
    }
    if (workdir.isEmpty() || out.isEmpty()) return usage("--workdir and --out are required");

    std::string error;
    const auto folders =
        mm::demo::writeDemoLineUp(QDir(out).absolutePath().toStdString(), cv::Size(width, height), every, shortShots, &error);
    if (folders.empty()) {
        std::fprintf(stderr, "mm-demo-setup: %s\n", error.c_str());
        return 1;
    }
    QString reason;
    if (!mm::WorkFolder::enter(workdir, &reason)) {
        std::fprintf(stderr, "mm-demo-setup: %s\n", qPrintable(reason));
        return 1;
    }
    mm::WorkFolder::provision();
    if (!mm::Databases::openParamAndSerial()) {
        std::fprintf(stderr, "mm-demo-setup: the parameter databases of %s cannot be opened\n", qPrintable(workdir));
        return 1;
    }
    QString message;
    const mm::demo::SetupResult result = mm::demo::prepareDemoWorkFolder(cv::Size(width, height), &message);
    mm::Databases::closeAll();
    std::fprintf(stderr, "mm-demo-setup: %s\n", qPrintable(message));
    if (result == mm::demo::SetupResult::Failed) return 1;
    std::printf("%s,%s\n", folders[0].c_str(), folders[1].c_str());
    return 0;
}
