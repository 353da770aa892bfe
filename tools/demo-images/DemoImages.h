#pragma once
// Draws a plausible set of mold pictures for trying the monitor without a machine: the open mold
// seen from the camera (steel plates, guide pillars, ejector pins, the cavity), empty or holding
// a moulded part, a part with a short shot, or a part left in the mold after ejection. Two
// cameras look at two different cavities. Everything is drawn from a fixed seed, so the same call
// gives the same pictures.

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace mm::demo {

enum class Scene { EmptyMold, GoodPart, ShortShot, PartLeftInMold };

struct DemoPicture {
    Scene scene;
    const char* fileName;  // e.g. "1_good_part.png"
};

// The scenes in the order the files sort in a replay folder: a part appears, is ejected, a short
// shot, a part that stayed in the mold.
const std::vector<DemoPicture>& demoPictures();

// One picture (8-bit BGR) of camera 0 or 1.
cv::Mat drawMoldImage(Scene scene, int camera, cv::Size size);

// Writes camera1/ and camera2/ below folder with one file per scene; returns the folders
// written, empty when something could not be written.
std::vector<std::string> writeDemoSet(const std::string& folder, cv::Size size, std::string* error = nullptr);

// The rectangle of the cavity on camera's pictures of that size, where the part lies.
cv::Rect cavityRect(int camera, cv::Size size);

}  // namespace mm::demo
