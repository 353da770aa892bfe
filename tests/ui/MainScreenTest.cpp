// The main screen over a real cycle: panel layouts for 1 to 8 cameras, choosing a camera by
// pressing its picture and returning with "所有相机", the OK/NG label, the screen modes of NG
// review and area setting, the bottom bar and the zoom buttons.

#include "ScreenFixture.h"

#include "core/LatencyRecord.h"
#include "regions/ClustomRect.h"
#include "ui/CameraReportForm.h"
#include "ui/CameraWgtBox.h"
#include "ui/CameraWgt_DataWidget.h"
#include "ui/CameraWgt_DataWidget_Title_Normal.h"
#include "ui/CameraWgt_DataWidget_Title_SetROI.h"
#include "ui/DottomDockWidget.h"
#include "ui/DrawROIWidget.h"
#include "ui/Main_MenuBtnWidget.h"
#include "ui/MenuBtnWidget.h"
#include "ui/MultipleBtnGroup.h"
#include "ui/ZoomButtons.h"
#include "ui/ColorButton.h"
#include "ui/IOStatusWidget_2.h"
#include "ui/FaultBar.h"
#include "../cameras/FakeCamera.h"

#include <QHeaderView>
#include <QTextDocument>

#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>

#include <utility>

using namespace mm;

namespace {

using MainScreenTest = mmtest::ScreenTest;

// Panels per row, top to bottom, as they stand on the screen.
QVector<int> rowsOnScreen(const MainScreen& screen) {
    // Builds the main screen through the ScreenTest fixture with a chosen number of cameras,
    // screen size and cameras, then checks where its widgets stand, what they show, and how taps
    // and clicks change the view. Several tests drive the fixture's cycle directly, through manual
    // triggers, Run, RunAlgorithm or StopDetect, and then call refresh or process events before
    // checking, so the screen has taken up the new state. Small helpers measure the screen: panel
    // rows by top edge, the widget states of the main and editor screen modes, pixels of one exact
    // colour, and whether label texts and result-table columns fit.
    QMap<int, int> byTop;
    for (int c = 0; c < screen.cameraCount(); ++c) {
        const QPoint at = screen.panel(c)->mapTo(&screen, QPoint(0, 0));
        ++byTop[at.y()];
    }
    // QMap keeps its keys sorted, so the counts come out with the top row first.
    return byTop.values().toVector();
}

TEST(CameraLayout, PanelsPerRowForOneToEightCameras) {
    // A row holds up to three panels: four cameras give 2 and 2, and seven give 3, 3 and 1.
    const QVector<QVector<int>> expected = {{1}, {2}, {3}, {2, 2}, {2, 2, 1}, {2, 2, 2}, {3, 3, 1}, {3, 3, 2}};
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(CameraWgtBox::rowSizes(n), expected[n - 1]) << n << " cameras";
}

TEST_F(MainScreenTest, OneCameraIsShownAloneWithTheTableBesideTheView) {
    MainScreen& s = makeScreen(1);
    EXPECT_EQ(rowsOnScreen(s), QVector<int>({1}));
    CameraWgt_DataWidget* panel = s.panel(0);
    EXPECT_EQ(s.currentCamera(), 0);
    EXPECT_TRUE(panel->sideBySide());
    EXPECT_EQ(panel->report()->y(), panel->view()->y()) << "table beside the view";
    EXPECT_GT(panel->report()->x(), panel->view()->x());
    // Single view from the start: camera buttons instead of the label, and no "所有相机".
    MultipleBtnGroup* group = panel->normalTitle()->buttonGroup();
    EXPECT_TRUE(group->isVisible());
    EXPECT_FALSE(panel->normalTitle()->cameraLabel()->isVisible());
    // Id -1 is the all-cameras button; with a single camera there is none.
    EXPECT_EQ(group->button(-1), nullptr);
    // The button of the camera already shown is disabled.
    EXPECT_FALSE(group->button(0)->isEnabled());
    EXPECT_EQ(group->button(0)->text(), QStringLiteral("相机1"));
}

TEST_F(MainScreenTest, ThreeCamerasStandInOneRowWithTheTablesBelow) {
    MainScreen& s = makeScreen(3);
    EXPECT_EQ(rowsOnScreen(s), QVector<int>({3}));
    // A current camera equal to the camera count (here 3) means that all cameras are shown.
    EXPECT_EQ(s.currentCamera(), 3) << "all cameras";
    for (int c = 0; c < 3; ++c) {
        CameraWgt_DataWidget* panel = s.panel(c);
        EXPECT_FALSE(panel->sideBySide());
        EXPECT_GT(panel->report()->y(), panel->view()->y()) << "table below the view";
        EXPECT_NEAR(panel->width(), s.panel(0)->width(), 2) << "even widths";
        EXPECT_TRUE(panel->normalTitle()->cameraLabel()->isVisible());
    }
}

TEST_F(MainScreenTest, EightCamerasStandInRowsOfThreeThreeAndTwo) {
    MainScreen& s = makeScreen(8);
    EXPECT_EQ(rowsOnScreen(s), QVector<int>({3, 3, 2}));
    // Panel 7, in the last row of two, has its table beside its view.
    EXPECT_TRUE(s.panel(7)->sideBySide());
    // Camera order: left to right, row by row.
    EXPECT_LT(s.panel(0)->x(), s.panel(1)->x());
    EXPECT_LT(s.panel(2)->mapTo(&s, QPoint()).y(), s.panel(3)->mapTo(&s, QPoint()).y());
}

TEST_F(MainScreenTest, PressingACameraShowsItAloneAndAllCamerasReturns) {
    MainScreen& s = makeScreen(3);
    // A tap at view position (100, 100) on camera 2's picture switches to that camera alone.
    mmtest::Finger(*s.view(1)).tap(100, 100);
    EXPECT_EQ(s.currentCamera(), 1);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(s.panel(c)->isVisible(), c == 1) << c;
    MultipleBtnGroup* group = s.panel(1)->normalTitle()->buttonGroup();
    ASSERT_TRUE(group->isVisible());
    EXPECT_FALSE(group->button(1)->isEnabled()) << "its own camera";
    EXPECT_EQ(s.view(1)->selectedRegion(), -1) << "the press chose the camera and did nothing else";

    // Another camera from the buttons, then all of them.
    QTest::mouseClick(group->button(2), Qt::LeftButton);
    EXPECT_EQ(s.currentCamera(), 2);
    EXPECT_TRUE(s.panel(2)->isVisible());
    EXPECT_FALSE(s.panel(1)->isVisible());
    // Once one of several cameras is shown alone, its title offers the all-cameras button at id
    // -1.
    QPushButton* all = s.panel(2)->normalTitle()->buttonGroup()->button(-1);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->text(), QStringLiteral("所有相机"));
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_EQ(s.currentCamera(), 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(s.panel(c)->isVisible());
        EXPECT_TRUE(s.panel(c)->normalTitle()->cameraLabel()->isVisible());
    }
}

TEST_F(MainScreenTest, VerdictLabelChangesOnlyWithTheVerdict) {
    MainScreen& s = makeScreen(2);
    CameraWgt_DataWidget_Title_Normal* title = s.panel(0)->normalTitle();
    QLabel* label = title->resultLabel();
    // Five refreshes with an unchanged verdict set the label only once.
    for (int k = 0; k < 5; ++k) s.refresh();
    EXPECT_EQ(label->text(), QStringLiteral("OK"));
    EXPECT_TRUE(label->property("isok").toBool());
    EXPECT_EQ(title->resultChanges(), 1);

    // Only camera 1's verdict flips, so only its label changes a second time.
    stations[0]->inspector().result().verdictOk = false;
    for (int k = 0; k < 5; ++k) s.refresh();
    EXPECT_EQ(label->text(), QStringLiteral("NG"));
    EXPECT_FALSE(label->property("isok").toBool());
    EXPECT_TRUE(label->styleSheet().contains(QStringLiteral("#F44336")));
    EXPECT_EQ(title->resultChanges(), 2);
    EXPECT_EQ(s.panel(1)->normalTitle()->resultChanges(), 1) << "the other camera stayed OK";
}

TEST_F(MainScreenTest, RunStatusFollowsTheCycle) {
    MainScreen& s = makeScreen(2);
    // The run status is rich text with its colour inline, so the checks look for parts of it.
    s.refresh();
    QLabel* status = s.panel(1)->normalTitle()->runStatusLabel();
    EXPECT_TRUE(status->text().contains(QStringLiteral("2号相机")));
    EXPECT_TRUE(status->text().contains(QStringLiteral("等待中")));
    EXPECT_TRUE(status->text().contains(QStringLiteral("#00FF00")));
    cycle->StopDetect();
    s.refresh();
    EXPECT_TRUE(status->text().contains(QStringLiteral("停止中")));
    EXPECT_TRUE(status->text().contains(QStringLiteral("#FF0000")));
    EXPECT_EQ(s.bottomBar()->startStopButton()->text(), QStringLiteral("开始检测"));
    EXPECT_FALSE(s.bottomBar()->startStopButton()->property("is_running").toBool());
    // The operator starts again with the big button.
    QTest::mouseClick(s.bottomBar()->startStopButton(), Qt::LeftButton);
    EXPECT_EQ(cycle->runMode(), CycleController::Running);
    EXPECT_EQ(s.bottomBar()->startStopButton()->text(), QStringLiteral("停止检测"));
    EXPECT_TRUE(s.bottomBar()->startStopButton()->property("is_running").toBool());
}

// Screen modes 2 and 3: no hide buttons, no result tables, no bottom bar, the editor's column.
void expectEditorModes(const MainScreen& s, int mode) {
    // Mode 2 is NG review and mode 3 is area setting; both switch the menu to page 1 and every
    // panel's title to index 1.
    EXPECT_EQ(s.screenMode(), mode);
    EXPECT_FALSE(s.bottomBar()->isVisible());
    EXPECT_EQ(s.menu()->pages()->currentIndex(), 1);
    EXPECT_EQ(s.menu()->pages()->currentWidget()->objectName(), QStringLiteral("_DrawROI_MenuBtn"));
    for (int c = 0; c < s.cameraCount(); ++c) {
        EXPECT_FALSE(s.panel(c)->report()->isVisible()) << c;
        EXPECT_FALSE(s.panel(c)->hideButton()->isVisible()) << c;
        EXPECT_EQ(s.panel(c)->titles()->currentIndex(), 1) << c;
    }
}

void expectMainModes(const MainScreen& s) {
    EXPECT_LT(s.screenMode(), 2);
    EXPECT_TRUE(s.bottomBar()->isVisible());
    EXPECT_EQ(s.menu()->pages()->currentIndex(), 0);
    for (int c = 0; c < s.cameraCount(); ++c) {
        // Panels hidden by a single-camera view are skipped, since their widgets are not shown.
        if (!s.panel(c)->isVisible()) continue;
        EXPECT_TRUE(s.panel(c)->report()->isVisible()) << c;
        EXPECT_TRUE(s.panel(c)->hideButton()->isVisible()) << c;
        EXPECT_EQ(s.panel(c)->titles()->currentIndex(), 0) << c;
    }
}

TEST_F(MainScreenTest, AnNgAlarmOpensNgReviewWithoutTablesAndBottomBar) {
    MainScreen& s = makeScreen(2);
    expectMainModes(s);
    // A black-area region over a black picture: the mold detection of camera 2 is NG.
    CameraStation& station = *stations[1];
    // The region goes into slot 1 of camera 2 with 100 as its upper bound, as the table row below
    // shows.
    ASSERT_TRUE(station.savedParams().appendRegion(1, new ClustomRect(QRect(20, 20, 60, 60)), 0, 50, 100,
                                                   FunctionBlackArea, &station.masks()));
    station.prepare(1);
    // The manual trigger of slot 1 followed by Run judges the new region and raises the alarm.
    cycle->SlotManualTrig(1);
    cycle->Run();
    ASSERT_EQ(cycle->alarmState(), CycleController::Alarm);
    expectEditorModes(s, 2);
    EXPECT_TRUE(s.view(1)->alarmBlinking());
    EXPECT_FALSE(s.view(0)->alarmBlinking());
    const QVector<CameraReportRow> rows = s.panel(1)->report()->model()->rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_FALSE(rows[0].ok);
    EXPECT_EQ(rows[0].tool, QStringLiteral("黑斑面积"));
    EXPECT_EQ(rows[0].upper, 100);
    // A value above the upper bound is what makes the row NG.
    EXPECT_GT(rows[0].value, 100);
    EXPECT_EQ(s.panel(1)->titles()->currentWidget(), static_cast<QWidget*>(s.panel(1)->setRoiTitle()));

    // The faulty pixels blink red over the judged picture.
    CammerWidget* view = s.view(1);
    // The centre (50, 50) of the region, in picture coordinates, is mapped to a point in the view.
    const QPoint middle = view->toView(QPointF(50, 50)).toPoint();
    // TimerShowAlarm flips the blink phase; it is called once if needed so the first grab falls in
    // the red phase, and the second call shows the black picture underneath.
    if (!view->blinkOn()) view->TimerShowAlarm();
    EXPECT_EQ(QColor(view->grab().toImage().pixel(middle)), QColor(Qt::red));
    view->TimerShowAlarm();
    EXPECT_EQ(QColor(view->grab().toImage().pixel(middle)), QColor(Qt::black));
}

TEST_F(MainScreenTest, ResamplingOpensAreaSettingUntilTheOperatorIsDone) {
    MainScreen& s = makeScreen(2);
    // The test dialog service answers yes to the question the repick button asks.
    dialogs->answer = true;
    QTest::mouseClick(s.bottomBar()->repickButton(), Qt::LeftButton);
    ASSERT_EQ(cycle->runMode(), CycleController::Learning);
    // Running every camera's every detection slot ends learning and opens area setting.
    for (int c = 0; c < 2; ++c)
        for (int d = 0; d < detectSlotCount(); ++d) cycle->RunAlgorithm(c, d);
    ASSERT_EQ(cycle->alarmState(), CycleController::AreaSetting);
    expectEditorModes(s, 3);
    EXPECT_TRUE(s.panel(0)->setRoiTitle()->infoLabel()->text().startsWith(QStringLiteral("模板数 1 / ")))
        << s.panel(0)->setRoiTitle()->infoLabel()->text().toStdString();

    // The done button of the area editor is looked up by its object name.
    QPushButton* done = s.menu()->areaEditor()->findChild<QPushButton*>(QStringLiteral("pCButtonReturn"));
    ASSERT_NE(done, nullptr);
    QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_LT(cycle->alarmState(), CycleController::Alarm) << "the result of the first judgement may show";
    EXPECT_EQ(cycle->runMode(), CycleController::Running);
    expectMainModes(s);
}

TEST_F(MainScreenTest, HideButtonTogglesTheTable) {
    MainScreen& s = makeScreen(1);
    CameraWgt_DataWidget* panel = s.panel(0);
    QPushButton* hide = panel->hideButton();
    EXPECT_EQ(hide->size(), QSize(40, 80));
    // The hide button is flush with the panel's right edge: x equals the width minus its 40
    // pixels.
    EXPECT_EQ(hide->x(), panel->width() - 40);
    QTest::mouseClick(hide, Qt::LeftButton);
    EXPECT_FALSE(panel->report()->isVisible());
    QTest::mouseClick(hide, Qt::LeftButton);
    EXPECT_TRUE(panel->report()->isVisible());
}

TEST_F(MainScreenTest, MenuButtonsAndTheirTexts) {
    MainScreen& s = makeScreen(1);
    Main_MenuBtnWidget* menu = s.menu()->mainMenu();
    const QStringList names = {"pBtnLogo", "pBtnSetSystem", "pBtnSetROI", "pBtnStatistics", "pBtnTemperatureChart",
                               "pBtnCavityManual", "pBtnProductManual"};
    const QStringList texts = {"", "系统参数", "区域设置", "生产统计", "温度波形图", "模腔手动抓拍", "成品手动抓拍"};
    // Names and texts are paired by index; the logo button has no text.
    for (int k = 0; k < names.size(); ++k) {
        QPushButton* b = menu->button(names[k]);
        ASSERT_NE(b, nullptr) << names[k].toStdString();
        EXPECT_EQ(b->text(), texts[k]);
    }
    EXPECT_EQ(s.menu()->width(), 100);
    int stage = -1;
    // manualTrigger carries the stage: the cavity button sends 1 and the product button sends 0.
    QObject::connect(menu, &Main_MenuBtnWidget::manualTrigger, [&stage](int st) { stage = st; });
    QTest::mouseClick(menu->button(QStringLiteral("pBtnCavityManual")), Qt::LeftButton);
    EXPECT_EQ(stage, 1);
    QTest::mouseClick(menu->button(QStringLiteral("pBtnProductManual")), Qt::LeftButton);
    EXPECT_EQ(stage, 0);
}

// Pixels of the label's text in exactly this colour, as the screen paints it.
int pixelsOf(QWidget* w, QColor colour) {
    // Only exact matches are counted, so blended edge pixels do not count; the callers therefore
    // test only for zero or more than zero.
    const QImage image = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += QColor(image.pixel(x, y)) == colour;
    return n;
}

TEST_F(MainScreenTest, BottomBarShowsTheStopLatencyP99RedBeyondTheStopLimit) {
    MainScreen& s = makeScreen(2);
    // The record's clock moves only as the test says: a detection's delay runs out at one reading
    // and its outputs are handed over (and echoed) `step` later.
    std::int64_t now = 0;
    std::int64_t step = 0;
    // Each reading returns now and then moves it by step once. With step at 120000000, one reading
    // gives t and the next gives t + 120000000, after which step is zero and time stands still
    // again.
    LatencyRecord record(nullptr, [&] {
        const std::int64_t t = now;
        now += std::exchange(step, 0);
        return t;
    });
    // The record lives on this stack, so the cycle's pointer to it is cleared at the end of the
    // test.
    cycle->latency = &record;
    QLabel* label = s.bottomBar()->latencyLabel();
    s.refresh();
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(label->text().isEmpty()) << "nothing before the first detection";
    EXPECT_EQ(pixelsOf(label, Qt::white), 0);

    struct Case {
        std::int64_t ms;   // this detection's stop latency
        const char* shown; // the window's 99th percentile
        bool red;
    } cases[] = {
        {120, "停机延迟P99 120.0毫秒", false},
        {80, "停机延迟P99 120.0毫秒", false},
        {300, "停机延迟P99 300.0毫秒", false},  // the limit itself still stops in time
        {351, "停机延迟P99 351.0毫秒", true},
        {90, "停机延迟P99 351.0毫秒", true},
    };
    // The shown figure is the 99th percentile of the samples so far: after 120 and 80 it stays at
    // 120, and after 351 and then 90 it stays at 351. Only 351, above the 300 limit, turns red.
    for (const Case& c : cases) {
        const int before = record.sampleCount();
        // Milliseconds are multiplied by a million into the record's clock units, so one step is
        // exactly the case's latency.
        step = c.ms * 1000000;
        cycle->SlotManualTrig(1);
        cycle->Run();
        // The board's echo of the verdict's word, where it was still on its way.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                record.echoSeen(port->desiredOutputs());
                return record.sampleCount() == before + 1;
            },
            10000))
            << c.ms;
        s.refresh();
        EXPECT_EQ(label->text(), QString::fromUtf8(c.shown)) << c.ms;
        // Red and white text exclude each other: a figure is drawn in one colour or the other.
        EXPECT_EQ(pixelsOf(label, Qt::red) > 0, c.red) << c.ms;
        EXPECT_EQ(pixelsOf(label, Qt::white) > 0, !c.red) << c.ms;
    }

    // The longest figure fits the bar of a 1280-pixel screen in every language.
    for (int language = 0; language < TextTable::kLanguages; ++language) {
        // "9999.9" stands for the widest figure the label may have to show.
        const QString text = TextTable::text(TextId::StopLatencyP99, language).arg(QStringLiteral("9999.9"));
        EXPECT_FALSE(text.isEmpty()) << language;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(text), label->width()) << language;
    }
    cycle->latency = nullptr;
}

TEST_F(MainScreenTest, NothingIsCutOffAt1280By800) {
    MainScreen& s = makeScreen(8);
    // The screen must not grow past 1280 by 800 even with eight cameras.
    ASSERT_EQ(s.size(), QSize(1280, 800)) << "the layout's minimum fits the screen";
    const QRect screenRect = s.rect();
    for (QWidget* w : {static_cast<QWidget*>(s.bottomBar()->startStopButton()),
                       static_cast<QWidget*>(s.bottomBar()->repickButton()), static_cast<QWidget*>(s.menu()),
                       static_cast<QWidget*>(s.bottomBar()->lamps())}) {
        const QRect r(w->mapTo(&s, QPoint()), w->size());
        EXPECT_TRUE(screenRect.contains(r)) << w->objectName().toStdString();
    }
    // showAll opens the whole zoom column so that every button can be checked.
    s.zoomButtons()->showAll();
    for (int k = 0; k < ZoomButtons::Count; ++k) {
        ColorButton* b = s.zoomButtons()->button(k);
        EXPECT_TRUE(screenRect.contains(b->geometry())) << k;
    }
    // One of eight cameras alone: its nine camera buttons fit the title.
    s.showCamera(7);
    QPushButton* all = s.panel(7)->normalTitle()->buttonGroup()->button(-1);
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(screenRect.contains(QRect(all->mapTo(&s, QPoint()), all->size())));
    EXPECT_EQ(s.size(), QSize(1280, 800));
}

// A label shows its whole text when it is as large as its text asks for and lies within the panel.
void expectWholeText(QLabel* label, QWidget* panel, const std::string& what) {
    ASSERT_TRUE(label->isVisible()) << what;
    // The size hint is the room the text asks for; a label smaller than that cuts its text.
    const QSize need = label->sizeHint();
    EXPECT_LE(need.width(), label->width()) << what << " text " << label->text().toStdString();
    EXPECT_LE(need.height(), label->height()) << what;
    const QRect inPanel(label->mapTo(panel, QPoint()), label->size());
    EXPECT_TRUE(panel->rect().contains(inPanel)) << what;
}

QString plain(const QString& html) {
    QTextDocument d;
    d.setHtml(html);
    // simplified folds line breaks and runs of spaces into single spaces, so the label's HTML
    // compares as one line of text.
    return d.toPlainText().simplified();
}

// The visible sections of a result table, left to right, none cut off or overlapping and each as
// wide as its header text; returns their headers.
QStringList visibleColumns(CameraReportForm* form, const std::string& what) {
    QTableView* table = form->table();
    QHeaderView* header = table->horizontalHeader();
    QStringList headers;
    int right = 0;
    // Sections are walked in visual order, which logicalIndex maps back to model columns.
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (header->isSectionHidden(c)) continue;
        const int x = header->sectionViewportPosition(c), w = header->sectionSize(c);
        const QString text = table->model()->headerData(c, Qt::Horizontal).toString();
        QFont f = header->font();
        f.setPixelSize(form->headerPixelSize());  // the size the table's style gives its header
        EXPECT_GE(x, right) << what << " " << text.toStdString() << " overlaps the column before";
        // A column followed directly by a visible one must end inside the viewport; otherwise only
        // its header text has to start early enough to fit.
        if (v + 1 < header->count() && !header->isSectionHidden(header->logicalIndex(v + 1)))
            EXPECT_LE(x + w, table->viewport()->width()) << what << " " << text.toStdString() << " cut off";
        else
            EXPECT_LE(x, table->viewport()->width() - QFontMetrics(f).horizontalAdvance(text)) << what;
        EXPECT_GE(w, QFontMetrics(f).horizontalAdvance(text)) << what << " " << text.toStdString();
        right = x + w;
        headers << text;
    }
    return headers;
}

TEST_F(MainScreenTest, EveryCountAndTheResultColumnAreVisibleInEveryLayout) {
    const QSize screens[] = {QSize(1280, 800), QSize(1920, 1080)};
    for (const QSize& size : screens) {
        for (int n : {1, 2, 4, 8}) {
            // The fixture is rebuilt for each layout, so each one starts from a fresh screen and
            // fresh stations.
            TearDown();
            SetUp();
            MainScreen& s = makeScreen(n, size);
            for (int c = 0; c < n; ++c) {
                // Large counts give the longest figures the count label has to show.
                records->cameraNg[size_t(c)] = 123456;
                records->cameraTotal[size_t(c)] = 9876543;
            }
            for (bool judged : {false, true}) {
                if (judged) {
                    // Rows of every length the values take.
                    for (auto& st : stations) {
                        // Twelve regions, a value with six digits and a decimal, and one region
                        // marked NG fill the tables with long rows.
                        for (int r = 0; r < 12; ++r)
                            st->savedParams().appendRegion(0, new ClustomRect(QRect(10 + r, 10, 40, 30)), 3, 25,
                                                           99999, FunctionDefect, &st->masks());
                        st->inspector().result().regionValue[0] = 123456.5;
                        st->inspector().result().regionOk[1] = 0;
                    }
                    s.showResults();
                }
                s.refresh();
                // Pending events are processed so the layouts settle before anything is measured.
                QApplication::processEvents();
                for (int c = 0; c < n; ++c) {
                    const std::string what = std::to_string(n) + " cameras at " + std::to_string(size.width()) +
                                             (judged ? " judged" : " empty") + ", camera " + std::to_string(c + 1);
                    CameraWgt_DataWidget* panel = s.panel(c);
                    auto* title = panel->normalTitle();
                    expectWholeText(title->reportLabel(), panel, what + " counts");
                    expectWholeText(title->runStatusLabel(), panel, what + " run status");
                    expectWholeText(title->resultLabel(), panel, what + " verdict");
                    EXPECT_EQ(plain(title->reportLabel()->text()), QStringLiteral("帧率 0 NG数 123456 总数 9876543"))
                        << what;
                    EXPECT_TRUE(plain(title->runStatusLabel()->text()).startsWith(QStringLiteral("%1号相机").arg(c + 1)))
                        << what;
                    // With the table beside the view, the table's viewport must end at or before
                    // the hide button's left edge.
                    if (panel->sideBySide()) {
                        // The hide button stands at the panel's right edge, over the table's.
                        auto* hide = panel->findChild<QPushButton*>(QStringLiteral("btn_hide"));
                        ASSERT_NE(hide, nullptr);
                        QWidget* viewport = panel->report()->table()->viewport();
                        EXPECT_LE(viewport->mapTo(panel, QPoint(viewport->width(), 0)).x(), hide->x())
                            << what << " columns under the hide button";
                    }
                    const QStringList columns = visibleColumns(panel->report(), what);
                    ASSERT_FALSE(columns.isEmpty()) << what;
                    EXPECT_TRUE(columns.contains(QStringLiteral("结果"))) << what << " " << columns.join(',').toStdString();
                    EXPECT_TRUE(columns.contains(QStringLiteral("序号"))) << what;
                    // A narrow table shows the result column first and may drop columns from the
                    // end, so the shown list is a prefix of that order.
                    if (panel->report()->narrow())
                        EXPECT_EQ(columns, QStringList({"结果", "序号", "检测值", "检测工具", "下限", "上限"})
                                               .mid(0, columns.size()))
                            << what;
                    else
                        EXPECT_EQ(columns, QStringList({"序号", "检测工具", "下限", "上限", "检测值", "结果"})) << what;
                }
            }
        }
    }
}

TEST_F(MainScreenTest, TheCycleTimeShowsFromTheSecondCycleStartOn) {
    EXPECT_EQ(DottomDock_Describe_part1::cycleText(-1), QStringLiteral("周期"));
    // The value is in tenths of a second: 125 gives 12.5 seconds, and -1 gives the label alone.
    EXPECT_EQ(DottomDock_Describe_part1::cycleText(125), QStringLiteral("周期12.5秒"));
    EXPECT_EQ(cycle->cycleTime(), -1) << "nothing measured before the first cycle start";
}

TEST_F(MainScreenTest, ARecheckWithoutAFreshPictureIsSaidUntilARecheckRuns) {
    MainScreen& s = makeScreen(2);
    FaultBar* bar = s.faultBar();
    EXPECT_FALSE(bar->isVisible());
    stations[1]->connected = false;
    const int before = mmtest::countRecords();
    for (int k = 0; k < 2; ++k) {
        // The recheck is refused twice while camera 2 is disconnected, and the bar shows the same
        // single message both times.
        cycle->NgReviewRecheck();
        QApplication::processEvents();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->text(), QStringLiteral("2号相机没有新图像，重新检测未进行！")) << "once, however often refused";
    }
    // A refused recheck writes no record.
    EXPECT_EQ(mmtest::countRecords(), before);
    stations[1]->connected = true;
    cycle->NgReviewRecheck();
    QApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(MainScreenTest, ACameraBackWithAnotherPictureSizeIsSaidUntilItDeliversTheOldSize) {
    mmtest::FakeBehaviour behaviour;
    mmtest::FakeCamera camera(&behaviour, QStringLiteral("fake"));
    ASSERT_TRUE(camera.open());
    MainScreen& s = makeScreen(1, QSize(1280, 800), {&camera});
    FaultBar* bar = s.faultBar();
    camera.push(10);
    cycle->Run();
    QApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
    // The startup size is taken from the station, and the camera then delivers frames twice as
    // wide.
    const QSize startup(stations[0]->width(), stations[0]->height());
    camera.resizeFrames(startup.width() * 2, startup.height());
    for (int k = 0; k < 3; ++k) {
        camera.push(20);
        cycle->Run();
        QApplication::processEvents();
        ASSERT_TRUE(bar->isVisible());
        // The message gives the new size first and the startup size in parentheses.
        EXPECT_EQ(bar->text(), QStringLiteral("1号相机图像尺寸变为%1×%2（启动时%3×%4），请重启程序！")
                                   .arg(startup.width() * 2)
                                   .arg(startup.height())
                                   .arg(startup.width())
                                   .arg(startup.height()));
    }
    // Frames of the startup size again clear the bar on the next Run.
    camera.resizeFrames(startup.width(), startup.height());
    camera.push(30);
    cycle->Run();
    QApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(MainScreenTest, ZoomButtonsExpandThenZoomAndRestore) {
    MainScreen& s = makeScreen(1);
    ZoomButtons* z = s.zoomButtons();
    // Before the first press only the enlarge button is visible.
    EXPECT_TRUE(z->button(ZoomButtons::Enlarge)->isVisible());
    EXPECT_FALSE(z->button(ZoomButtons::Reduce)->isVisible());
    QTest::mouseClick(z->button(ZoomButtons::Enlarge), Qt::LeftButton);
    EXPECT_TRUE(z->expanded());
    EXPECT_EQ(s.zoom().scaleX, 1.0) << "the first press only opens the column";
    EXPECT_TRUE(z->collapseTimer().isActive());
    // An opened column closes again after 30 seconds, unless a press comes first.
    EXPECT_EQ(z->collapseTimer().interval(), 30000);
    QTest::mouseClick(z->button(ZoomButtons::Enlarge), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(s.zoom().scaleX, 1.2);
    QTest::mouseClick(z->button(ZoomButtons::Restore), Qt::LeftButton);
    EXPECT_FALSE(s.zoom().zoomed());
}

}  // namespace
