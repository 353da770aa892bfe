// The camera view when the camera or the stored regions do not match the start-up picture: a
// replay camera that comes back with another picture size or colour mode, or stops, and region
// rows that reach outside the image. The view keeps showing the last fitting picture and draws
// the regions clamped into the image; nothing it paints or is touched with may fail.

#include "ScreenFixture.h"

#include "cameras/CameraSupervision.h"
#include "cameras/replay/ReplayCamera.h"
#include "cameras/replay/ReplayFamily.h"
#include "params/DetectParams.h"
#include "regions/Circle.h"
#include "regions/ClustomRect.h"
#include "regions/RePolygon.h"

#include <QDir>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

using namespace mm;

namespace {

constexpr int W = 320;
constexpr int H = 240;

// A picture whose gray level tells it apart, with a bright mark at a fifth of its size.
cv::Mat picture(int width, int height, int level) {
    cv::Mat m(height, width, CV_8UC1, cv::Scalar(level));
    cv::rectangle(m, cv::Rect(width / 5, height / 5, width / 5, height / 5), cv::Scalar(255), cv::FILLED);
    return m;
}

class ViewRobustness : public mmtest::ScreenTest {
protected:
    void TearDown() override {
        view.reset();
        station.reset();
        camera.reset();
        ReplayFamily::setSources({}, 5);
        ScreenTest::TearDown();
    }
    // The camera folder holds one picture of the given size; the camera (re)opens on it.
    void putPicture(int width, int height, int level) {
        QDir().mkpath(QStringLiteral("cam"));
        QFile::remove(QStringLiteral("cam/1.png"));
        ASSERT_TRUE(cv::imwrite("cam/1.png", picture(width, height, level)));
    }
    void showView() {
        view = std::make_unique<CammerWidget>(*station, cycle.get());
        view->resize(640, 360);
        view->show();
        QApplication::processEvents();
    }
    // Gray level of the view at an image point.
    int levelAt(int x, int y) {
        const QImage shot = view->grab().toImage();
        return qGray(shot.pixel(view->toView(QPointF(x + 0.5, y + 0.5)).toPoint()));
    }
    // Everything the view does on its own and under a finger, in every screen context.
    void exercise() {
        view->refresh();
        view->grab();
        mmtest::Finger(*view).tap(W / 2, H / 2);
        view->setEditMode(true, 0);
        view->grab();
        mmtest::Finger finger(*view);
        finger.tap(W - 5, H - 5);
        view->setEditMode(false, 0);
        view->resize(200, 120);
        view->grab();
        view->resize(640, 360);
    }

    std::unique_ptr<ReplayCamera> camera;
    std::unique_ptr<CameraStation> station;
    std::unique_ptr<CammerWidget> view;
};

TEST_F(ViewRobustness, ACameraBackWithAnotherSizeOrStoppedKeepsTheLastFittingPicture) {
    ASSERT_NO_FATAL_FAILURE(putPicture(W, H, 60));
    ReplayFamily::setSources({workdir.file(QStringLiteral("cam"))}, 0);  // frames only when stepped
    CameraInfo info;
    info.index = 0;
    camera = std::make_unique<ReplayCamera>(info);
    ASSERT_TRUE(camera->open());
    ASSERT_TRUE(camera->startGrab());
    station = std::make_unique<CameraStation>(0, camera.get());
    ASSERT_EQ(station->width(), W);
    ASSERT_EQ(station->height(), H);
    showView();
    ASSERT_TRUE(camera->stepFrame());
    ASSERT_TRUE(station->fetchFrame());
    EXPECT_EQ(levelAt(10, 10), 60);
    EXPECT_EQ(levelAt(W / 5 + 5, H / 5 + 5), 255);

    // The camera comes back larger, smaller, and in colour: every such frame is skipped and the
    // view keeps the last picture of the start-up size.
    struct Case {
        int width, height;
        bool colour;
    };
    for (const Case& c : {Case{2 * W, 2 * H, false}, Case{W / 2, H / 2, false}, Case{W, H / 2, false},
                          Case{W, H, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.colour ? " colour" : " gray"));
        ASSERT_NO_FATAL_FAILURE(putPicture(c.width, c.height, 200));
        camera->setColorMode(c.colour);
        ASSERT_TRUE(camera->reconnect());
        ASSERT_TRUE(camera->stepFrame());
        EXPECT_FALSE(station->fetchFrame()) << "a frame that does not fit was taken";
        EXPECT_EQ(station->rawImage().cols, W);
        EXPECT_EQ(station->rawImage().rows, H);
        ASSERT_NO_FATAL_FAILURE(exercise());
        EXPECT_EQ(levelAt(10, 10), 60);
        camera->setColorMode(false);
    }

    // Back at its start-up size the camera's frames are shown again.
    ASSERT_NO_FATAL_FAILURE(putPicture(W, H, 100));
    ASSERT_TRUE(camera->reconnect());
    ASSERT_TRUE(camera->stepFrame());
    ASSERT_TRUE(station->fetchFrame());
    EXPECT_EQ(levelAt(10, 10), 100);

    // The camera stops: no frame, and the view goes on showing and taking touches.
    camera->close();
    EXPECT_FALSE(camera->stepFrame());
    EXPECT_FALSE(station->fetchFrame());
    ASSERT_NO_FATAL_FAILURE(exercise());
    EXPECT_EQ(levelAt(10, 10), 100);

    // Its pictures are gone as well: the supervision finds it lost, cannot bring it back, and
    // the view shows the loss over the last picture.
    CameraSupervision supervision(camera.get(), 0);
    supervision.grabbing = true;
    supervision.record = [](const QString&) {};
    supervision.tick();  // takes the frame count of the time before
    ASSERT_TRUE(QFile::remove(QStringLiteral("cam/1.png")));
    EXPECT_FALSE(camera->reconnect());
    supervision.tick();
    ASSERT_FALSE(supervision.connected());
    view->setSupervision(&supervision);
    view->TimerFPS();
    EXPECT_TRUE(view->cameraLost());
    ASSERT_NO_FATAL_FAILURE(exercise());
    EXPECT_LT(levelAt(10, 10), 100) << "the loss is shown over the picture";
    view->setSupervision(nullptr);
}

TEST_F(ViewRobustness, RegionRowsReachingOutsideTheImageAreShownClamped) {
    // Rows saved for a larger camera: partly outside, wholly outside, and a polygon across.
    {
        DetectParams params(0);
        auto* polygon = new RePolygon;
        for (const QPoint& p : {QPoint(-50, 100), QPoint(200, -40), QPoint(900, 120), QPoint(250, 700)})
            polygon->addPoint(p);
        ASSERT_TRUE(params.appendRegion(0, new ClustomRect(QRect(250, 180, 200, 150)), 3, 25, 100, FunctionDefect));
        ASSERT_TRUE(params.appendRegion(0, new ClustomRect(QRect(500, 400, 100, 80)), 3, 25, 100, FunctionDefect));
        ASSERT_TRUE(params.appendRegion(0, new Circle(300, 220, 90), 3, 25, 100, FunctionDefect));
        ASSERT_TRUE(params.appendRegion(0, polygon, 3, 25, 100, FunctionDefect));
        ASSERT_TRUE(params.save());
    }
    liveParams().realtimeRoi = 1;  // the regions are drawn over the live picture
    station = std::make_unique<CameraStation>(0, W, H);
    ASSERT_TRUE(station->setRawImage(picture(W, H, 60)));
    const DetectParams& loaded = station->savedParams();
    ASSERT_EQ(loaded.regionCount[0], 4);
    // Row coordinates are clamped into [3, W - 3] and [3, H - 3].
    const QPoint farCorner(W - 3, H - 3);
    for (int i = 0; i < 4; ++i) {
        const QRect b = loaded.regions[0][i]->bounds.normalized();
        EXPECT_TRUE(QRect(0, 0, W, H).contains(b)) << "region " << i + 1 << " at " << b.x() << "," << b.y() << " "
                                                   << b.width() << "x" << b.height();
    }
    // The first rectangle keeps its top-left corner; its far corner comes to the clamping limit.
    EXPECT_EQ(loaded.regions[0][0]->bounds.topLeft(), QPoint(250, 180));
    EXPECT_EQ(loaded.regions[0][0]->bounds.bottomRight(), farCorner);

    showView();
    ASSERT_NO_FATAL_FAILURE(exercise());
    // The clamped rectangle's outline is drawn along its right edge, inside the view.
    const QImage shot = view->grab().toImage();
    const QPoint edge = view->toView(QPointF(farCorner.x() + 0.5, 210.5)).toPoint();
    bool outline = false;
    for (int dx = -2; dx <= 2 && !outline; ++dx)
        outline = QColor(shot.pixel(edge + QPoint(dx, 0))) == QColor(Qt::darkBlue);
    EXPECT_TRUE(outline) << "no outline at the clamped right edge";
    // Selecting and nudging them in the editor keeps them inside.
    view->setEditMode(true, 0);
    for (int i = 0; i < 4; ++i) {
        mmtest::Finger(*view).tap(loaded.regions[0][i]->bounds.center().x(), loaded.regions[0][i]->bounds.center().y());
        for (int k = 0; k < 5; ++k) view->SlotMoveR();
        view->SlotAdd10();
    }
    DetectParams& working = station->workingParams();
    for (int i = 0; i < working.regionCount[0]; ++i)
        EXPECT_TRUE(QRect(0, 0, W, H).contains(working.regions[0][i]->bounds.normalized())) << i + 1;
    view->grab();
}

}  // namespace
