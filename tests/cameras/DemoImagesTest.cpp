// The demo mold pictures, and two replay cameras streaming them.

#include "cameras/CameraRegistry.h"
#include "cameras/replay/ReplayFamily.h"
#include "support/TestWorkdir.h"
#include "tools/demo-images/DemoImages.h"

#include <opencv2/imgproc.hpp>

using namespace mm;
using namespace mm::demo;

namespace {

// Share of the cavity covered by plastic (bright, saturated pixels).
double plasticShare(const cv::Mat& bgr, const cv::Rect& cav) {
    // Only the cavity crop is converted, so the share below is a fraction of cav.area() pixels,
    // not of the whole picture.
    cv::Mat hsv;
    cv::cvtColor(bgr(cav), hsv, cv::COLOR_BGR2HSV);
    cv::Mat plastic;
    // OpenCV stores 8-bit hue as 0 to 179, so these hue bounds admit every hue; only saturation
    // and value of at least 120 count a pixel as plastic, which keeps bright grey steel out.
    cv::inRange(hsv, cv::Scalar(0, 120, 120), cv::Scalar(180, 255, 255), plastic);
    return double(cv::countNonZero(plastic)) / cav.area();
}

}  // namespace

TEST(DemoImages, ScenesDifferWhereTheyShouldAndRepeatExactly) {
    const cv::Size size(320, 180);
    for (int camera = 0; camera < 2; ++camera) {
        const cv::Rect cav = cavityRect(camera, size);
        const double empty = plasticShare(drawMoldImage(Scene::EmptyMold, camera, size), cav);
        const double good = plasticShare(drawMoldImage(Scene::GoodPart, camera, size), cav);
        const double shortShot = plasticShare(drawMoldImage(Scene::ShortShot, camera, size), cav);
        const double left = plasticShare(drawMoldImage(Scene::PartLeftInMold, camera, size), cav);
        EXPECT_LT(empty, 0.01) << camera;
        EXPECT_GT(good, 0.5) << camera;
        // Short shot must sit between half and 95% of the good part, e.g. good 0.8 allows 0.4 to
        // 0.76.
        EXPECT_LT(shortShot, good * 0.95) << camera;
        EXPECT_GT(shortShot, good * 0.5) << camera;
        EXPECT_GT(left, 0.2) << camera;
        // Outside the cavity the mold looks the same in every scene.
        cv::Mat a = drawMoldImage(Scene::EmptyMold, camera, size), b = drawMoldImage(Scene::GoodPart, camera, size);
        cv::Mat diff;
        cv::absdiff(a, b, diff);
        // Zeroing the cavity leaves only differences outside it; reshape(1) lets countNonZero
        // count every channel value of the three-channel image.
        diff(cav).setTo(0);
        EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0) << camera;
        // Drawn from a fixed seed.
        cv::absdiff(a, drawMoldImage(Scene::EmptyMold, camera, size), diff);
        EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0) << camera;
    }
}

TEST(DemoImages, TwoReplayCamerasStreamTheWrittenSet) {
    mmtest::TestWorkdir workdir;
    std::string error;
    // An empty list with error filled in means the write failed; the assertion prints that error.
    const std::vector<std::string> folders = writeDemoSet("demo", cv::Size(320, 180), &error);
    ASSERT_EQ(folders.size(), 2u) << error;
    ReplayFamily::setSources({QString::fromStdString(folders[0]), QString::fromStdString(folders[1])}, 0);

    CameraRegistry registry;
    // The mask restricts discovery to the replay family, so exactly the two written folders should
    // become cameras.
    registry.driverMask = CameraRegistry::familyBit(QStringLiteral("replaycamera_IID"));
    registry.discover(QStringList());
    ASSERT_EQ(registry.createCameras(false), 2);
    for (int c = 0; c < 2; ++c) {
        auto* cam = registry.camera(c);
        int w = 0, h = 0;
        cam->imageSize(&w, &h);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 180);
        std::vector<uint8_t> frame(cam->frameByteLength());
        // The first picture in name order is the good part: the cavity is brighter than empty steel.
        cam->simulateTrigger();
        ASSERT_TRUE(cam->fetchImage(frame.data()));
        const cv::Rect cav = cavityRect(c, cv::Size(w, h));
        // The frame is read as one 8-bit channel of h by w bytes, and its cavity mean is taken on
        // channel 0.
        const double withPart = cv::mean(cv::Mat(h, w, CV_8UC1, frame.data())(cav))[0];
        cam->simulateTrigger();
        ASSERT_TRUE(cam->fetchImage(frame.data()));
        const double empty = cv::mean(cv::Mat(h, w, CV_8UC1, frame.data())(cav))[0];
        // The cavity with the part must be at least 30 grey levels brighter than the next
        // picture's.
        EXPECT_GT(withPart, empty + 30) << c;
    }
    ReplayFamily::setSources({}, 5.0);
}
