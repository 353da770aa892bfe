#pragma once
// The demo run's cameras and their setup. The replay cameras play their folders in a loop
// whatever the machine does, so the demo gives each camera one job: camera 1 looks at the moving
// mold half and judges the product (detection 1) against a good part; camera 2 looks at the fixed
// half and judges the mold cavity (detection 2) against the empty mold. Camera 1 always sees a
// good part; camera 2 sees the empty mold, and in one picture of every few a part that stayed in
// the mold, which withholds the clamp permission and raises the alarm.

#include <opencv2/core.hpp>

#include <QString>

#include <string>
#include <vector>

namespace mm::demo {

// Writes camera1/ and camera2/ below folder for the replay cameras: one picture in every
// partLeftEvery of camera 2 shows a part left in the mold, one in every shortShotEvery of camera
// 1 a short shot (0: never). Returns the folders, empty with a reason in *error when something
// could not be written.
std::vector<std::string> writeDemoLineUp(const std::string& folder, cv::Size size, int partLeftEvery,
                                         int shortShotEvery = 0, std::string* error = nullptr);

enum class SetupResult { Written, AlreadySetUp, Failed };

// In the current work folder (provisioned, PARAM.db open as the monitor opens it): a defect
// region around the cavity and the good part as template for camera 1's product detection, and
// the same around the cavity with the empty mold as template for camera 2's mold-cavity
// detection. A folder where either camera already has a region or a template file is left as it
// is. *message says what was done.
SetupResult prepareDemoWorkFolder(cv::Size size, QString* message);

// The picture as the replay camera delivers it: 8-bit gray, or 32-bit in colour mode.
cv::Mat cameraPicture(const QString& file, bool colour);

}  // namespace mm::demo
