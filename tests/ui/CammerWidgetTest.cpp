// The camera view under a finger: drawing rectangles, circles and polygons, the size rule, the
// region limit, selecting, moving, copying, the parameter panel and its sliders.

#include "ScreenFixture.h"

#include "inspection/IgnoreMaps.h"
#include "regions/Circle.h"
#include "regions/ClustomRect.h"
#include "regions/RePolygon.h"
#include "ui/ComboBox.h"
#include "ui/RegionParamPanel.h"
#include "ui/ZoomState.h"

#include <QPushButton>
#include <QSlider>

using namespace mm;

namespace {

// Each test starts with one station, its view shown at 640x480 and already in edit mode on
// detection 0. Touches go through mmtest::Finger in picture coordinates, and the checks read the
// station's working parameters and masks.
class ViewTest : public mmtest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        makeStations(1);
        view = std::make_unique<CammerWidget>(*stations[0], cycle.get());
        view->resize(640, 480);  // twice the picture
        view->show();
        QApplication::processEvents();
        // Edit mode is switched on only after show() and processEvents(), so the first taps in a
        // test already select and draw instead of only reading pixels.
        view->setEditMode(true, 0);
    }
    void TearDown() override {
        view.reset();
        ScreenTest::TearDown();
    }
    // Drawing and editing change only these working parameters. The saved copy stays as loaded, as
    // the end of the size-rule test checks.
    DetectParams& working() { return stations[0]->workingParams(); }
    int count(int d = 0) { return working().regionCount[d]; }
    // Passing the working masks builds the region's mask along with the row, so tests that read
    // mask[d][i] see a matching mask. The 3, 25 and 100 are the same fixed parameters every test
    // here uses.
    void addRect(int d, const QRect& r, int function = FunctionDefect) {
        ASSERT_TRUE(working().appendRegion(d, new ClustomRect(r), 3, 25, 100, function, &stations[0]->workingMasks()));
    }
    // The stroke ends at the inclusive far pixel, so the drawn rectangle covers w x h pixels. For
    // example, drawRect(40, 210, 40, 20) runs from (40,210) through (60,220) to (79,229).
    void drawRect(int x, int y, int w, int h) {
        view->setDrawTool(CammerWidget::ToolRectangle);
        mmtest::Finger(*view).stroke({QPoint(x, y), QPoint(x + w / 2, y + h / 2), QPoint(x + w - 1, y + h - 1)});
    }
    // The note is compared word for word with what the dialog stub records when the region limit
    // is reached.
    QString limitText() const { return tz("区域总个数到达上限，\n您可以先删除再添加！"); }

    std::unique_ptr<CammerWidget> view;
};

// Each stroke ends at width-1 and height-1, so a case spans exactly width x height pixels. A span
// of 10 on either axis is rejected and 11 is kept.
TEST_F(ViewTest, DrawnShapesNeedElevenPixelsEachWay) {
    struct Case {
        int tool, width, height;
        bool kept;
    };
    const Case cases[] = {
        {CammerWidget::ToolRectangle, 10, 40, false}, {CammerWidget::ToolRectangle, 11, 40, true},
        {CammerWidget::ToolRectangle, 40, 10, false}, {CammerWidget::ToolRectangle, 11, 11, true},
        {CammerWidget::ToolCircle, 10, 30, false},    {CammerWidget::ToolCircle, 30, 11, true},
    };
    for (const Case& c : cases) {
        working().clearRegions(0);
        view->clearSelection();
        view->setDrawTool(c.tool);
        // Only a start and an end point are given; the drawn shape is taken from these two
        // corners.
        mmtest::Finger(*view).stroke({QPoint(50, 60), QPoint(50 + c.width - 1, 60 + c.height - 1)});
        ASSERT_EQ(count(), c.kept ? 1 : 0) << c.tool << " " << c.width << "x" << c.height;
        if (!c.kept) {
            // A rejected shape leaves the tool armed, so the next stroke can try again without
            // choosing the tool.
            EXPECT_EQ(view->drawTool(), c.tool) << "still armed for another try";
            continue;
        }
        ROIInterface* r = working().regions[0][0];
        if (c.tool == CammerWidget::ToolRectangle) {
            EXPECT_EQ(r->bounds, QRect(50, 60, c.width, c.height));
        } else {
            // The largest circle in the drawn rectangle's top-left square.
            EXPECT_EQ(r->shapeType(), ShapeCircle);
            EXPECT_EQ(r->bounds.topLeft(), QPoint(50, 60));
            // The diameter is rounded down to even. For the 30x11 circle, min is 11, 11 / 2 = 5,
            // and the width is 10.
            EXPECT_EQ(r->bounds.width(), 2 * (std::min(c.width, c.height) / 2));
        }
        EXPECT_EQ(view->selectedRegion(), 0) << "the new region is selected";
        EXPECT_EQ(view->drawTool(), CammerWidget::ToolNone);
        // A kept region gets its mask at once, not on save.
        EXPECT_FALSE(stations[0]->workingMasks().mask[0][0].empty());
        EXPECT_TRUE(view->panel()->isVisible());
    }
    EXPECT_TRUE(stations[0]->savedParams().regionCount[0] == 0) << "only the working parameters change";
}

// The 50 fixed rectangles sit ten to a row, 30 pixels apart, in five rows 40 pixels apart. The
// last one ends at (294,184), so the strip from y = 205 on stays free for the refused attempts.
TEST_F(ViewTest, FiftyRegionsRefuseDrawingCopyingAndPolygonClosing) {
    for (int k = 0; k < kMaxRegions; ++k) addRect(0, QRect(5 + (k % 10) * 30, 5 + (k / 10) * 40, 20, 20));
    ASSERT_EQ(count(), 50);
    // A yes answer lets the copy get past its question, so the limit note is the only thing that
    // stops it.
    dialogs->answer = true;

    drawRect(40, 210, 40, 20);
    EXPECT_EQ(count(), 50);
    ASSERT_EQ(dialogs->notes.size(), 1);
    EXPECT_EQ(dialogs->notes.last(), limitText());

    // The copy first asks its question and only then meets the limit. That is why questions holds
    // one entry while notes grows to two.
    view->armCopy(true);
    mmtest::Finger(*view).tap(200, 220);
    EXPECT_EQ(dialogs->questions.size(), 1) << "the copy is asked first";
    EXPECT_EQ(count(), 50);
    EXPECT_EQ(dialogs->notes.size(), 2);

    view->setDrawTool(CammerWidget::ToolPolygon);
    mmtest::Finger f(*view);
    // The fourth tap, (102,207), is 2 pixels off the first vertex on each axis, so it tries to
    // close a four-point outline. The limit refuses it and the gathered points are dropped.
    for (QPoint p : {QPoint(100, 205), QPoint(150, 205), QPoint(150, 230), QPoint(102, 207)}) f.tap(p.x(), p.y());
    EXPECT_EQ(count(), 50);
    EXPECT_EQ(dialogs->notes.size(), 3);
    EXPECT_EQ(dialogs->notes.last(), limitText());
    EXPECT_EQ(view->drawPointCount(), 0);
}

// With only defect and spot detection enabled, each click of the function button swaps between the
// two. Starting from defect, four clicks end on defect again.
TEST_F(ViewTest, ChangeFuncAlternatesBetweenTheEnabledFunctions) {
    SystemParams& p = liveParams();
    p.defectEnabled = 1;
    p.spotEnabled = 1;
    p.ignoreAreaEnabled = p.manualLocateEdit = p.blackAreaEnabled = p.whiteAreaEnabled = 0;
    p.similarityEnabled = p.whiteCountEnabled = p.tempAlarmEnabled = p.angleCorrect = 0;
    addRect(0, QRect(40, 40, 60, 60), FunctionDefect);
    mmtest::Finger(*view).tap(70, 70);
    ASSERT_EQ(view->selectedRegion(), 0);
    QPushButton* function = view->panel()->functionButton();
    const int expected[] = {FunctionSpot, FunctionDefect, FunctionSpot, FunctionDefect};
    for (int f : expected) {
        QTest::mouseClick(function, Qt::LeftButton);
        EXPECT_EQ(working().functionCode[0][0], f);
    }
    EXPECT_EQ(function->text(), tz("缺陷检测"));
    // The fifth click switches to spot, which writes its defaults. paramA is 12800 = 50 * 256 + 0,
    // so the band's two ends sit in the two lowest bytes.
    QTest::mouseClick(function, Qt::LeftButton);
    EXPECT_EQ(working().paramA[0][0], 12800) << "spot defaults: gray band 0..50";
    EXPECT_EQ(working().paramB[0][0], 80);
    EXPECT_EQ(working().paramC[0][0], 500);
    EXPECT_TRUE(view->panel()->pageButton()->isVisible()) << "spot detection has two pages";
}

// The stroke zigzags 20 pixels right and 40 pixels up or down per point. Five points are refused
// and six make a polygon. Either way the gathered points are cleared.
TEST_F(ViewTest, FreehandOutlineNeedsSixPoints) {
    for (int points : {5, 6}) {
        working().clearRegions(0);
        // The second argument arms the stroke-drawn outline rather than tap-by-tap vertices.
        view->setDrawTool(CammerWidget::ToolPolygon, true);
        std::vector<QPoint> stroke;
        for (int k = 0; k < points; ++k) stroke.emplace_back(60 + 20 * k, 60 + (k % 2) * 40);
        mmtest::Finger(*view).stroke(stroke);
        ASSERT_EQ(count(), points >= 6 ? 1 : 0) << points;
        EXPECT_EQ(view->drawPointCount(), 0);
    }
    // After the loop, region 0 is the one from the six-point pass, because each pass clears the
    // regions first.
    ASSERT_EQ(working().regions[0][0]->shapeType(), ShapePolygon);
    EXPECT_EQ(static_cast<RePolygon*>(working().regions[0][0])->pointCount, 6);
}

// Tapped vertices gather until a tap lands near the first one. That closing tap ends the outline
// without being added as a vertex.
TEST_F(ViewTest, ClickedOutlineClosesAtItsFirstVertex) {
    view->setDrawTool(CammerWidget::ToolPolygon);
    mmtest::Finger f(*view);
    f.tap(50, 50);
    f.tap(52, 55);  // near the first vertex with one point only: nothing to close, nothing added
    EXPECT_EQ(view->drawPointCount(), 1);
    for (QPoint p : {QPoint(150, 50), QPoint(150, 150), QPoint(50, 150)}) f.tap(p.x(), p.y());
    EXPECT_EQ(view->drawPointCount(), 4);
    EXPECT_EQ(count(), 0);
    // (58,41) is 8 pixels right of and 9 pixels above (50,50).
    f.tap(58, 41);  // within 10 pixels of the first vertex
    ASSERT_EQ(count(), 1);
    auto* polygon = static_cast<RePolygon*>(working().regions[0][0]);
    EXPECT_EQ(polygon->pointCount, 4);
    // The bounds come from the vertices' extremes: 150 - 50 = 100 each way.
    EXPECT_EQ(polygon->bounds, QRect(50, 50, 100, 100));
    EXPECT_EQ(view->drawTool(), CammerWidget::ToolNone);
}

// Detection 1 runs first, then detection 0. SlotOutN writes the output number only while detection
// 0 is edited, and the output box is shown only there.
TEST_F(ViewTest, OutputNumberOnlyForTheProductDetection) {
    liveParams().productNgEjectorPulse = 1;
    for (int d : {1, 0}) {
        view->setEditMode(true, d);
        addRect(d, QRect(40, 40, 60, 60));
        mmtest::Finger(*view).tap(70, 70);
        ASSERT_EQ(view->selectedRegion(), 0);
        working().outputNumber[0] = 0;
        view->SlotOutN(3);
        EXPECT_EQ(working().outputNumber[0], d == 0 ? 3 : 0) << "detection " << d;
        EXPECT_EQ(view->panel()->outputBox()->isVisible(), d == 0);
    }
    // Item 2 reads N4, so the box's labels do not run from N1 at index 0.
    ASSERT_EQ(view->panel()->outputBox()->count(), 9);
    EXPECT_EQ(view->panel()->outputBox()->itemText(2), QStringLiteral("N4"));
}

// Pressing inside the region selects it and starts Moving. A 1-pixel move does nothing. The drag
// of (20,10) then moves the region from (40,40) to (60,50).
TEST_F(ViewTest, FingerSelectsMovesAndResizes) {
    addRect(0, QRect(40, 40, 60, 40));
    mmtest::Finger f(*view);
    f.press(70, 60);
    ASSERT_EQ(view->selectedRegion(), 0);
    EXPECT_EQ(view->dragState(), CammerWidget::Moving);
    f.move(71, 61);  // a tremor
    EXPECT_EQ(working().regions[0][0]->bounds.topLeft(), QPoint(40, 40));
    f.move(90, 70);
    f.release(90, 70);
    EXPECT_EQ(working().regions[0][0]->bounds, QRect(60, 50, 60, 40));
    // Moving against the border keeps the size and the 3-pixel margin.
    f.stroke({QPoint(90, 70), QPoint(20, 20)});
    EXPECT_EQ(working().regions[0][0]->bounds, QRect(3, 3, 60, 40));
    // The bottom-right corner handle resizes.
    f.stroke({QPoint(62, 42), QPoint(82, 52)});
    EXPECT_EQ(working().regions[0][0]->bounds, QRect(3, 3, 80, 50));
    EXPECT_EQ(stations[0]->workingMasks().mask[0][0].cols, 80);
    // A press beside it lets it go.
    f.tap(200, 200);
    EXPECT_EQ(view->selectedRegion(), -1);
    EXPECT_EQ(view->lastSelected(), 0);
    EXPECT_FALSE(view->panel()->isVisible());
}

// The step buttons move only the chosen part. X +1 on the top-left corner shrinks the width from
// 60 to 59, while a move button shifts the whole region.
TEST_F(ViewTest, StepAndMoveButtons) {
    addRect(0, QRect(40, 40, 60, 40));
    mmtest::Finger(*view).tap(70, 60);
    RegionParamPanel* panel = view->panel();
    EXPECT_EQ(panel->partButton()->text(), tz("左上点"));
    EXPECT_EQ(panel->stepButton(0)->text(), QStringLiteral("Y -1"));
    QTest::mouseClick(panel->stepButton(3), Qt::LeftButton);  // X +1 on the top-left corner
    EXPECT_EQ(working().regions[0][0]->bounds, QRect(41, 40, 59, 40));
    QTest::mouseClick(panel->moveButton(1), Qt::LeftButton);  // down
    EXPECT_EQ(working().regions[0][0]->bounds, QRect(41, 41, 59, 40));
    // All regions move together in the third mode.
    addRect(0, QRect(150, 150, 20, 20));
    // Two clicks from mode 0 reach mode 2. There, a move shifts every region by one: 41 becomes 42
    // and 150 becomes 151. The function button is hidden in this mode.
    for (int k = 0; k < 2; ++k) QTest::mouseClick(panel->modeButton(), Qt::LeftButton);
    EXPECT_EQ(view->moveMode(), 2);
    EXPECT_EQ(panel->modeButton()->text(), tz("单移/显示"));
    EXPECT_FALSE(panel->functionButton()->isVisible());
    QTest::mouseClick(panel->moveButton(3), Qt::LeftButton);  // right
    EXPECT_EQ(working().regions[0][0]->bounds.left(), 42);
    EXPECT_EQ(working().regions[0][1]->bounds.left(), 151);
    // A circle's first two parts are its radii.
    view->clearSelection();
    working().clearRegions(0);
    ASSERT_TRUE(working().appendRegion(0, new Circle(100, 100, 30, 10), 3, 25, 100, 0, &stations[0]->workingMasks()));
    // One more click leaves the move-all mode before the circle is tapped.
    QTest::mouseClick(panel->modeButton(), Qt::LeftButton);
    mmtest::Finger(*view).tap(100, 100);
    EXPECT_EQ(panel->partButton()->text(), tz("内半径"));
    EXPECT_EQ(panel->stepButton(0)->text(), QStringLiteral("+10"));
    // The circle starts with an inner radius of 10, so +10 gives 20.
    QTest::mouseClick(panel->stepButton(0), Qt::LeftButton);
    EXPECT_EQ(static_cast<Circle*>(working().regions[0][0])->innerRadius, 20);
    QTest::mouseClick(panel->partButton(), Qt::LeftButton);
    QTest::mouseClick(panel->partButton(), Qt::LeftButton);
    EXPECT_EQ(panel->partButton()->text(), tz("圆心"));
    EXPECT_EQ(panel->stepButton(0)->text(), QStringLiteral("Y -1"));
}

// Each case resets A, B and C and rebuilds the panel, then moves one slider. Only the slider's own
// part may change. On spot, slider 0 writes the low byte of A (0x44 to 0x55) on page one and the
// next byte (0x33 to 0x66) on page two. On temperature, slider 1 writes B's low half as signed 16
// bits (-30 gives 0xFFE2) and B's high half on page two. On defect, slider 2 writes all of C.
TEST_F(ViewTest, SlidersWriteTheirPartOfTheParameter) {
    liveParams().showAllAlgoParams = 1;
    struct Case {
        int function;
        bool secondPage;
        int slider, value;
        int a, b, c;  // expected afterwards, from a = 0x11223344, b = 0x00050006, c = 7
    };
    const Case cases[] = {
        {FunctionSpot, false, 0, 0x55, 0x11223355, 0x00050006, 7},
        {FunctionSpot, true, 0, 0x66, 0x11226644, 0x00050006, 7},
        {FunctionTemperature, false, 1, -30, 0x11223344, 0x0005FFE2, 7},
        {FunctionTemperature, true, 1, 2, 0x11223344, 0x00020006, 7},
        {FunctionDefect, false, 2, 500, 0x11223344, 0x00050006, 500},
    };
    addRect(0, QRect(40, 40, 60, 40));
    mmtest::Finger(*view).tap(70, 60);
    ASSERT_EQ(view->selectedRegion(), 0);
    for (const Case& c : cases) {
        working().functionCode[0][0] = c.function;
        working().paramA[0][0] = 0x11223344;
        working().paramB[0][0] = 0x00050006;
        working().paramC[0][0] = 7;
        // The page is toggled only when it differs; otherwise the panel is rebuilt, so the sliders
        // always start from the values just set.
        if (view->secondPage() != c.secondPage) view->SlotChangeParaShow();
        else view->SlotChangeObject(), view->SlotChangeObject();  // rebuilds the panel from the values
        QSlider* slider = view->panel()->slider(c.slider);
        ASSERT_TRUE(slider->isVisible()) << c.function;
        slider->setValue(c.value);
        EXPECT_EQ(working().paramA[0][0], c.a) << c.function << " " << c.secondPage;
        EXPECT_EQ(working().paramB[0][0], c.b) << c.function << " " << c.secondPage;
        EXPECT_EQ(working().paramC[0][0], c.c) << c.function << " " << c.secondPage;
    }
    EXPECT_EQ(view->panel()->slider(1)->minimum(), 0);
    EXPECT_EQ(view->panel()->slider(2)->maximum(), 1000) << "defect alarm area";
    // Without every parameter only the second slider shows.
    liveParams().showAllAlgoParams = 0;
    view->SlotChangeObject();
    EXPECT_FALSE(view->panel()->slider(0)->isVisible());
    EXPECT_TRUE(view->panel()->slider(1)->isVisible());
    EXPECT_FALSE(view->panel()->slider(2)->isVisible());
}

// The copy keeps size, function and parameters and is centred on the tap: 60x40 around (200,150).
// It becomes the selected region and the original is released.
TEST_F(ViewTest, CopyPutsTheCopyWhereTheFingerTaps) {
    addRect(0, QRect(40, 40, 60, 40), FunctionWhiteArea);
    working().paramB[0][0] = 200;
    mmtest::Finger f(*view);
    f.tap(70, 60);
    dialogs->answer = true;
    view->armCopy(true);
    f.tap(200, 150);
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(working().regions[0][1]->bounds.center(), QPoint(200, 150));
    EXPECT_EQ(working().regions[0][1]->bounds.size(), QSize(60, 40));
    EXPECT_EQ(working().functionCode[0][1], FunctionWhiteArea);
    EXPECT_EQ(working().paramB[0][1], 200);
    EXPECT_EQ(view->selectedRegion(), 1);
    EXPECT_FALSE(working().regions[0][0]->isSelected());
    // Refused: nothing copied.
    dialogs->answer = false;
    view->armCopy(true);
    f.tap(100, 200);
    EXPECT_EQ(count(), 2);
}

// The tap at (80,80) lies in regions 0 and 2 but not in region 1. The next button turns to 2 and
// then wraps back to 0.
TEST_F(ViewTest, NextRegionOffersTheOverlappingOnesInTurn) {
    addRect(0, QRect(40, 40, 100, 100));
    addRect(0, QRect(150, 150, 30, 30));
    addRect(0, QRect(60, 60, 40, 40));
    mmtest::Finger(*view).tap(80, 80);
    ASSERT_EQ(view->selectedRegion(), 0);
    QTest::mouseClick(view->panel()->nextButton(), Qt::LeftButton);
    EXPECT_EQ(view->selectedRegion(), 2);
    QTest::mouseClick(view->panel()->nextButton(), Qt::LeftButton);
    EXPECT_EQ(view->selectedRegion(), 0);
}

// The picture is indexed row first, so at(100, 120) is image point (120,100).
TEST_F(ViewTest, OutsideEditModeAPressOnlyReadsThePixel) {
    cv::Mat picture(240, 320, CV_8UC1, cv::Scalar(0));
    picture.at<uchar>(100, 120) = 77;
    ASSERT_TRUE(stations[0]->setRawImage(picture));
    view->setEditMode(false, 0);
    addRect(0, QRect(100, 80, 60, 60));
    // The tap lies inside the region, yet outside edit mode it only reads the pixel and selects
    // nothing.
    mmtest::Finger(*view).tap(120, 100);
    EXPECT_EQ(view->selectedRegion(), -1);
    EXPECT_EQ(view->readoutPoint(), QPoint(120, 100));
    EXPECT_EQ(view->readoutValue(), 77u);
    // While all cameras are shown the press chooses the camera.
    int chosen = -1;
    QObject::connect(view.get(), &CammerWidget::click, [&chosen](int c) { chosen = c; });
    // With all cameras shown, a press emits click with this station's index.
    view->setAllCamerasShown(true);
    mmtest::Finger(*view).tap(10, 10);
    EXPECT_EQ(chosen, 0);
}

TEST_F(ViewTest, SelectedRegionIsDrawnInMagentaAndAloneInEditMode) {
    addRect(0, QRect(40, 40, 60, 40));
    addRect(0, QRect(200, 150, 60, 40));
    mmtest::Finger(*view).tap(70, 60);
    const QImage shot = view->grab().toImage();
    // (70,40) is on the selected region's top edge and (230,150) on the other region's top edge.
    // In edit mode only the selected one is drawn.
    EXPECT_EQ(QColor(shot.pixel(view->toView(QPointF(70, 40)).toPoint())), QColor(Qt::magenta));
    EXPECT_EQ(QColor(shot.pixel(view->toView(QPointF(230, 150)).toPoint())), QColor(Qt::black)) << "not drawn";
}

// In the 320x240 view, the 1600x1200 picture is shown at a fifth. Ignored points show in cyan only
// inside regions: the block at 500..599 lies in the region and is drawn, while the block at
// 100..199 lies outside every region and stays black.
TEST_F(ViewTest, LargePictureIsThinnedAndShowsIgnoredPointsInEditMode) {
    stations.push_back(std::make_unique<CameraStation>(1, 1600, 1200));
    CammerWidget large(*stations.back(), cycle.get());
    large.resize(320, 240);  // a fifth of the picture
    large.show();
    DetectParams& p = stations.back()->workingParams();
    ASSERT_TRUE(p.appendRegion(0, new ClustomRect(QRect(400, 400, 400, 300)), 3, 25, 100, 0,
                               &stations.back()->workingMasks()));
    cv::Mat ignored = stations.back()->ignoreMaps().map(0);
    ASSERT_FALSE(ignored.empty());
    ignored(cv::Rect(500, 500, 100, 100)).setTo(255);
    ignored(cv::Rect(100, 100, 100, 100)).setTo(255);  // outside every region: not shown
    large.setEditMode(true, 0);
    const QImage shot = large.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(large.toView(QPointF(550, 550)).toPoint())), QColor(Qt::cyan));
    EXPECT_EQ(QColor(shot.pixel(large.toView(QPointF(150, 150)).toPoint())), QColor(Qt::black));
}

// Each enlarge multiplies the scale by 1.2 and moves the offset so the zoom point stays put: 100 -
// 120 = -20. The scale stops at 32.
TEST(Zoom, ScaleStepsCapsAndPoint) {
    ZoomState z;
    const QSizeF view(400, 300);
    z.zoomPoint = QPointF(100, 100);
    z.enlarge(view);
    EXPECT_DOUBLE_EQ(z.scaleX, 1.2);
    EXPECT_DOUBLE_EQ(z.offsetX, 100 - 100 * 1.2) << "the zoom point stays put";
    EXPECT_EQ(z.toScreen(z.toView(QPointF(100, 100))), QPointF(100, 100));
    for (int k = 0; k < 40; ++k) z.enlarge(view);
    EXPECT_DOUBLE_EQ(z.scaleX, 32.0);
    z.reset();
    z.enlarge(view);
    // Going down from 1.2 lands below 1.1, so the zoom resets to 1.
    z.reduce(view);
    EXPECT_FALSE(z.zoomed()) << "below 1.1 is back to 1";
    z.enlarge(view);
    z.enlarge(view);
    z.move(1, 0, view);
    EXPECT_LE(z.offsetX, 0.0) << "the picture keeps covering the view";
    // Moves hold the offset between width * (1 - scale) and 0. At scale 1.44 the far limit is 400
    // * -0.44 = -176.
    for (int k = 0; k < 50; ++k) z.move(-1, 0, view);
    EXPECT_DOUBLE_EQ(z.offsetX, view.width() * (1 - z.scaleX));
}

}  // namespace
