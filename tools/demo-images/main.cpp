// Writes the demo mold pictures for two replay cameras:
//   mm-demo-images --out DIR [--width W] [--height H]
// and prints the two folders joined by a comma, ready for --camera-replay.

#include "tools/demo-images/DemoImages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The reason and the usage go to stderr. The result is 2 for bad arguments and 0 when help was
// asked for with no reason.
int usage(const char* why) {
    if (why) std::fprintf(stderr, "mm-demo-images: %s\n", why);
    std::fprintf(stderr, "usage: mm-demo-images --out DIR [--width W] [--height H]\n");
    return why ? 2 : 0;
}

bool readSize(const char* text, int* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The whole text must be a base-10 number from 64 to 8192, so "1920px" fails. Empty text
    // parses as 0 and fails the range check.
    if (!end || *end || v < 64 || v > 8192) return false;
    *value = int(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    int width = 1920, height = 1080;
    for (int i = 1; i < argc; ++i) {
        // An option that needs a value but comes last falls through to the unknown-or-incomplete
        // branch.
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return usage(nullptr);
        if (!std::strcmp(argv[i], "--out") && hasValue) {
            out = argv[++i];
        } else if (!std::strcmp(argv[i], "--width") && hasValue) {
            if (!readSize(argv[++i], &width)) return usage("the width must be 64 to 8192");
        } else if (!std::strcmp(argv[i], "--height") && hasValue) {
            if (!readSize(argv[++i], &height)) return usage("the height must be 64 to 8192");
        } else {
            return usage((std::string("unknown or incomplete option ") + argv[i]).c_str());
        }
    }
    if (out.empty()) return usage("--out is required");
    std::string error;
    // On success the list holds camera1 then camera2, printed joined by a comma. On failure the
    // error names the path that failed.
    const std::vector<std::string> folders = mm::demo::writeDemoSet(out, cv::Size(width, height), &error);
    if (folders.empty()) {
        std::fprintf(stderr, "mm-demo-images: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s,%s\n", folders[0].c_str(), folders[1].c_str());
    return 0;
}
