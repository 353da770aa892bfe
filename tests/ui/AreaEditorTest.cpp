// The area editor on the real main screen over a real cycle: the command column and its page
// rules, entering area setting from the main menu and NG review from an alarm, template browsing,
// deletion and adding, region deletion with the ignore points, saving, and the operator's two
// ways out of an alarm ("不检测此模", "添加为模板").

#include "ScreenFixture.h"

#include "core/Session.h"
#include "inspection/IgnoreMaps.h"
#include "inspection/TemplateLibrary.h"
#include "records/ImageRecordTable.h"
#include "records/RecordLog.h"
#include "regions/ClustomRect.h"
#include "ui/CameraWgt_DataWidget.h"
#include "ui/CameraWgt_DataWidget_Title_SetROI.h"
#include "ui/ComboBox.h"
#include "ui/DrawROIWidget.h"
#include "ui/ImagePickForm.h"
#include "ui/ImagePickForm_List.h"
#include "ui/ImagePickForm_Source.h"
#include "ui/Main_MenuBtnWidget.h"
#include "ui/MenuBtnWidget.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QDir>
#include <QListView>
#include <QStringListModel>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <opencv2/imgproc.hpp>

using namespace mm;

namespace {

class AreaEditorTest : public mmtest::ScreenTest {
protected:
    // The base fixture runs first; the record log is then started for each test, before any button
    // press whose log entry logRecords later reads.
    void SetUp() override {
        ScreenTest::SetUp();
        RecordLog::startup();
    }

    DrawROIWidget& editor() { return *screen->areaEditor(); }
    // ASSERT_* inside a void helper returns only from the helper, so a missing or hidden button is
    // reported as a failure here while the calling test keeps running and usually fails again on
    // its next expectation.
    void press(const char* name) {
        QPushButton* b = editor().button(QLatin1String(name));
        ASSERT_NE(b, nullptr) << name;
        ASSERT_TRUE(b->isVisible()) << name << " is not shown";
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Clicks the main menu's area button the way an operator does, so the login check and the
    // refusal rules of the menu apply to it, as LoginRefusalKeepsTheMainScreen and the refusal
    // test show.
    void openAreaSetting() {
        QTest::mouseClick(screen->menu()->mainMenu()->button(QStringLiteral("pBtnSetROI")), Qt::LeftButton);
    }
    // The column's items shown, by name.
    QStringList shownItems() {
        // Sorted so it can be compared with ruled(), which is sorted too; this compares the set of
        // shown items only, and the column order is checked separately in
        // CommandColumnHoldsItsItemsInOrderWithTheirTexts.
        QStringList shown;
        for (const QString& name : DrawROIWidget::itemNames())
            if (QWidget* w = editor().findChild<QWidget*>(name); w && w->isVisible()) shown << name;
        shown.sort();
        return shown;
    }
    // The expected set comes straight from the static rule DrawROIWidget::visibleItems, so the
    // screen tests check that the live column follows that rule rather than a list copied into
    // each test.
    static QStringList ruled(int source, int page, bool ngReview, int cameras) {
        QStringList names = DrawROIWidget::visibleItems(source, page, ngReview, cameras);
        names.sort();
        return names;
    }
    // Returns the remarks column of the RECORD table on the kRecord connection; the tests read the
    // last entries as the newest ones and otherwise only use contains() or filter().
    static QStringList logRecords() {
        QStringList out;
        QSqlQuery q(QSqlDatabase::database(QLatin1String(Databases::kRecord)));
        EXPECT_TRUE(q.exec(QStringLiteral("select remarks from RECORD")));
        while (q.next()) out << q.value(0).toString();
        return out;
    }
    // A uniform single-channel picture; the default 320 by 240 matches the size that the
    // DetectParams and IgnoreMaps reloads in these tests use.
    static cv::Mat gray(int value, int w = 320, int h = 240) { return cv::Mat(h, w, CV_8UC1, cv::Scalar(value)); }
    // Three templates of detection d: slot 0 and two added ones.
    static void threeTemplates(CameraStation& s, int d) {
        ASSERT_TRUE(s.templates().resample(d, gray(100)));
        ASSERT_EQ(s.templates().addTemplate(d, gray(110)), TemplateLibrary::Added);
        ASSERT_EQ(s.templates().addTemplate(d, gray(120)), TemplateLibrary::Added);
        ASSERT_EQ(s.templates().templateTotal(d), 3);
    }
    // The file is opened read-write because setFileTime needs an open file; moving the
    // modification time back by secondsAgo lets a test decide which file counts as oldest or
    // newest.
    static void setAge(const QString& path, int secondsAgo) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    }
    // The region goes into the saved parameters, and then the working parameters and masks are
    // copied from the saved ones, so the editor starts with no unsaved change and the region is
    // not itself an edit.
    static void addRegion(CameraStation& s, int d, const QRect& r, int function, int a, int b, int c) {
        ASSERT_TRUE(s.savedParams().appendRegion(d, new ClustomRect(r), a, b, c, function, &s.masks()));
        s.workingParams() = s.savedParams();
        s.workingMasks() = s.masks();
    }
    // True when the clamp output bit differs from its configured idle level. Example:
    // outInitState[Clamp] = 0 and the bit reads 1, so 1 != 0 gives true; with the bit at 0 it
    // gives false.
    bool clampProhibited() const {
        return ((signalState->outputs() >> CycleController::Clamp) & 1u) !=
               std::uint32_t(liveParams().outInitState[CycleController::Clamp] != 0 ? 1 : 0);
    }
};

TEST_F(AreaEditorTest, CommandColumnHoldsItsItemsInOrderWithTheirTexts) {
    // The screen is 1920 by 1080, which gives room for the 100-pixel minimum height checked below.
    makeScreen(2, QSize(1920, 1080));
    const QStringList names = DrawROIWidget::itemNames();
    // Parallel to itemNames(): entries 1 to 3 are empty because those items are combo boxes, and
    // qobject_cast to QPushButton fails for them, so their text is never compared.
    const QStringList texts = {"完成设定", "", "", "", "查看模板", "增减区域", "不检测此模", "画矩形", "上一张图片",
                               "添加为模板", "画圆形", "下一张图片", "画多边形", "删除当前模板", "画手势区域",
                               "复制当前区域", "删除选中区域", "重新检测", "删除全部区域", "实时↔模板", "删除忽略点",
                               "忽略警报点"};
    ASSERT_EQ(names.size(), texts.size());
    int lastY = -1;
    openAreaSetting();
    for (int k = 0; k < names.size(); ++k) {
        QWidget* w = editor().findChild<QWidget*>(names[k]);
        ASSERT_NE(w, nullptr) << names[k].toStdString();
        if (w->isVisible()) {
            EXPECT_GE(w->height(), 100) << names[k].toStdString();
        }
        // Entries 8 and 11 (previous and next) are skipped because their texts depend on the
        // source; the checks after the loop cover them.
        if (auto* b = qobject_cast<QPushButton*>(w); b && k != 8 && k != 11) {
            EXPECT_EQ(b->text(), texts[k]);
        }
        // Only shown items must be strictly lower than the last shown one, so hidden items may sit
        // anywhere without breaking the order check.
        if (w->isVisible()) {
            EXPECT_GT(w->y(), lastY) << names[k].toStdString() << " out of order";
            lastY = w->y();
        }
    }
    // Five sources match the source numbers 0 to 4 used by the page rules. With two cameras, index
    // 2 of the camera combo is the all-cameras entry.
    EXPECT_EQ(editor().combo(QStringLiteral("pComboChangeSource"))->count(), 5);
    EXPECT_EQ(editor().combo(QStringLiteral("pComboChangeCamera"))->itemText(0), QStringLiteral("1 号相机"));
    EXPECT_EQ(editor().combo(QStringLiteral("pComboChangeCamera"))->itemText(2), QStringLiteral("全部相机"));
    EXPECT_EQ(editor().combo(QStringLiteral("pComboChangeDetect"))->itemText(1), QStringLiteral("模腔检测"));
    // Templates relabel previous and next.
    EXPECT_EQ(editor().button(QStringLiteral("pCButtonTempLast"))->text(), QStringLiteral("上一张模板"));
    EXPECT_EQ(editor().button(QStringLiteral("pCButtonTempNext"))->text(), QStringLiteral("下一张模板"));
    // activated is emitted directly instead of opening the popup; a record source gives previous
    // and next back their picture texts.
    emit editor().combo(QStringLiteral("pComboChangeSource"))->activated(DrawROIWidget::OkRecords);
    EXPECT_EQ(editor().button(QStringLiteral("pCButtonTempNext"))->text(), QStringLiteral("下一张图片"));
}

// A pure check of the static rule, without a screen: each case gives the source, the page, whether
// NG review is on, the camera count, and the exact set expected.
TEST(AreaEditorPageRules, VisibleItemsBySourceAndSituation) {
    struct Case {
        int source, page;
        bool ngReview;
        int cameras;
        QStringList shown;
    };
    const QStringList browse = {"pCButtonReturn", "pComboChangeSource", "pComboChangeCamera", "pComboChangeDetect",
                                "pCButtonEditArea", "pCButtonTempLast", "pCButtonTempNext", "pCButtonTempDeleteCur"};
    const QStringList editArea = {"pCButtonReturn", "pComboChangeSource", "pComboChangeCamera", "pComboChangeDetect",
                                  "pCButtonChangeOp", "pCButtonDrawRect", "pCButtonDrawCircle", "pCButtonDrawPloygn",
                                  "pCButtonDrawHand", "pCButtonCopyArea", "pCButtonDeleteROI", "pCButtonDeleteAllROI",
                                  "pCButtonDeleteIgnore"};
    const QStringList records = {"pComboChangeSource", "pComboChangeCamera", "pComboChangeDetect", "pCButtonReturn",
                                 "pCButtonTempLast", "pCButtonTempNext"};
    // With one camera the camera combo drops out of the browse set; the single-camera live and
    // record cases below leave it out as well.
    QStringList browseOne = browse;
    browseOne.removeAll(QStringLiteral("pComboChangeCamera"));
    // Source 0 is the template browser, and its page 1 is the area editor, which is the same with
    // or without review. Source 1 without review offers only source, camera and return; in review
    // it offers the alarm actions and no return. Source 2 adds "add template" to the record set
    // whatever its page or review, while sources 3 and 4 keep the plain record set even on page 1
    // in review.
    const std::vector<Case> cases = {
        {0, 0, false, 2, browse},
        {0, 0, true, 2, browse + QStringList{"pCButtonAutoChange"}},
        {0, 0, false, 1, browseOne},
        {0, 1, false, 2, editArea},
        {0, 1, true, 2, editArea},
        {1, 0, true, 2, {"pComboChangeSource", "pComboChangeCamera", "pCButtonAddTemp", "pCButtonNoCheckCur",
                         "pCButtonAutoChange", "pCButtonReCheck", "pCButtonIgnoreAlarm"}},
        {1, 0, true, 1, {"pComboChangeSource", "pCButtonAddTemp", "pCButtonNoCheckCur", "pCButtonAutoChange",
                         "pCButtonReCheck", "pCButtonIgnoreAlarm"}},
        {1, 0, false, 2, {"pComboChangeSource", "pComboChangeCamera", "pCButtonReturn"}},
        {2, 0, false, 2, records + QStringList{"pCButtonAddTemp"}},
        {2, 1, true, 1, {"pComboChangeSource", "pComboChangeDetect", "pCButtonReturn", "pCButtonTempLast",
                         "pCButtonTempNext", "pCButtonAddTemp"}},
        {3, 0, false, 2, records},
        {4, 1, true, 2, records},
    };
    // Both lists are sorted before comparing, so only membership counts; the failure message names
    // the case.
    for (const Case& c : cases) {
        QStringList got = DrawROIWidget::visibleItems(c.source, c.page, c.ngReview, c.cameras);
        QStringList want = c.shown;
        got.sort();
        want.sort();
        EXPECT_EQ(got, want) << "source " << c.source << " page " << c.page << " review " << c.ngReview << " cameras "
                             << c.cameras;
    }
}

TEST_F(AreaEditorTest, MainMenuOpensAreaSettingOnTheTemplatesAndTheColumnFollowsThePageRules) {
    MainScreen& s = makeScreen(2);
    openAreaSetting();
    // Entering area setting puts both the screen mode and the cycle's alarm state into
    // AreaSetting, and the editor page comes to the front of the menu stack.
    ASSERT_EQ(s.screenMode(), CycleController::AreaSetting);
    EXPECT_EQ(cycle->alarmState(), CycleController::AreaSetting);
    EXPECT_EQ(s.menu()->pages()->currentWidget(), static_cast<QWidget*>(&editor()));
    EXPECT_EQ(editor().source(), DrawROIWidget::Templates);
    EXPECT_EQ(s.currentCamera(), 0) << "templates need one camera";
    EXPECT_EQ(shownItems(), ruled(0, 0, false, 2));
    EXPECT_TRUE(s.view(0)->editMode());
    // The counter already reads 1 of 1 here, even though the chooser's list below shows no
    // template file yet.
    EXPECT_TRUE(s.panel(0)->setRoiTitle()->infoLabel()->text().startsWith(QStringLiteral("模板数 1 / 1")))
        << s.panel(0)->setRoiTitle()->infoLabel()->text().toStdString();
    // The chooser marks the same choice.
    ImagePickForm* chooser = s.imageChooser();
    EXPECT_EQ(ImagePickForm_Source::chosen(chooser->source()->sourceGroup()), 0);
    EXPECT_EQ(ImagePickForm_Source::chosen(chooser->source()->cameraGroup()), 0);
    EXPECT_EQ(chooser->list()->rows().size(), 0) << "no template file yet";

    press("pCButtonEditArea");
    EXPECT_EQ(editor().page(), 1);
    EXPECT_EQ(shownItems(), ruled(0, 1, false, 2));
    // While the polygon tool is active its button shows the end-polygon text; picking the
    // rectangle tool sets the text back and switches the view's tool.
    press("pCButtonDrawPloygn");
    EXPECT_EQ(editor().button(QStringLiteral("pCButtonDrawPloygn"))->text(), QStringLiteral("结束多边形"));
    EXPECT_EQ(s.view(0)->drawTool(), CammerWidget::ToolPolygon);
    press("pCButtonDrawRect");
    EXPECT_EQ(editor().button(QStringLiteral("pCButtonDrawPloygn"))->text(), QStringLiteral("画多边形"));
    EXPECT_EQ(s.view(0)->drawTool(), CammerWidget::ToolRectangle);
    // A rectangle drawn with the finger lands in the working parameters only.
    mmtest::Finger finger(*s.view(0));
    // The stroke adds the region to the working parameters only; the saved count stays 0 until the
    // save on the way out.
    finger.stroke({{40, 40}, {60, 60}, {100, 90}});
    EXPECT_EQ(stations[0]->workingParams().regionCount[editor().editedDetection()], 1);
    EXPECT_EQ(stations[0]->savedParams().regionCount[editor().editedDetection()], 0);

    // Saved on the way out, after the question.
    dialogs->answer = true;
    press("pCButtonReturn");
    EXPECT_TRUE(dialogs->questions.contains(QStringLiteral("是否保存参数的修改？")));
    EXPECT_EQ(stations[0]->savedParams().regionCount[editor().editedDetection()], 1);
    // A fresh DetectParams for camera 0 is loaded from storage, which shows that the region
    // reached the stored file and not only the memory copy.
    DetectParams stored(0);
    ASSERT_TRUE(stored.load(320, 240, nullptr));
    EXPECT_EQ(stored.regionCount[editor().editedDetection()], 1);
    // Leaving returns screen mode 0 and the Normal alarm state, clears the editor source and turns
    // off edit mode.
    EXPECT_EQ(s.screenMode(), 0);
    EXPECT_EQ(cycle->alarmState(), CycleController::Normal);
    EXPECT_EQ(editor().source(), DrawROIWidget::NoSource);
    EXPECT_FALSE(s.view(0)->editMode());
    // The menu refuses a second editor while NG review is on.
    EXPECT_FALSE(cycle->screens.areaEditorShown);
}

TEST_F(AreaEditorTest, ResamplingDeletesTheTemplatesThroughTheEditorAndOpensItOnTheNewTemplates) {
    MainScreen& s = makeScreen(2);
    for (auto& st : stations) threeTemplates(*st, 1);
    // The stub answers yes to the resample question, so SlotReTrain goes ahead and switches the
    // cycle into Learning.
    dialogs->answer = true;
    cycle->SlotReTrain();
    ASSERT_EQ(cycle->runMode(), CycleController::Learning);
    // Resampling leaves one template per station and removes the others; file 2 is gone, and both
    // cameras are marked as changed.
    for (auto& st : stations) EXPECT_EQ(st->templates().templateTotal(1), 1);
    EXPECT_FALSE(QFileInfo::exists(stations[0]->templates().templatePath(1, 2)));
    EXPECT_TRUE(editor().cameraChanged(0));
    EXPECT_TRUE(editor().cameraChanged(1));
    const QStringList log = logRecords();
    // The last two log entries must be, in this order, the entry for deleting all templates and
    // then the entry for the new sampling.
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("删除所有模板"));
    EXPECT_EQ(log.last(), QStringLiteral("重新进行模板采样"));

    // One pass over every camera and detection slot ends learning, and the editor then opens
    // itself in area setting on the templates.
    for (int c = 0; c < 2; ++c)
        for (int d = 0; d < detectSlotCount(); ++d) cycle->RunAlgorithm(c, d);
    ASSERT_EQ(cycle->alarmState(), CycleController::AreaSetting);
    EXPECT_EQ(editor().mode(), DrawROIWidget::AreaSetting);
    EXPECT_EQ(editor().source(), DrawROIWidget::Templates);
    EXPECT_TRUE(s.view(s.currentCamera())->editMode());
    // Leaving clears the pending area check, returns the cycle to Running and prepares the changed
    // cameras, so cameraChanged(0) is false afterwards.
    press("pCButtonReturn");
    EXPECT_FALSE(cycle->areaCheckPending());
    EXPECT_EQ(cycle->runMode(), CycleController::Running);
    EXPECT_FALSE(editor().cameraChanged(0)) << "prepared on the way out";
}

TEST_F(AreaEditorTest, TheLongestPageFitsTheScreen) {
    // 800 pixels is the smallest height used here, and the edit page is the longest column, so it
    // is the hardest case to fit.
    MainScreen& s = makeScreen(2, QSize(1280, 800));
    openAreaSetting();
    press("pCButtonEditArea");
    // processEvents lets the layout settle before the geometry is read.
    QApplication::processEvents();
    EXPECT_EQ(s.height(), 800);
    int shown = 0;
    for (const QString& name : DrawROIWidget::itemNames()) {
        QWidget* w = editor().findChild<QWidget*>(name);
        if (!w->isVisible()) continue;
        ++shown;
        // Each shown item's bottom edge is mapped into screen coordinates and must not pass the
        // screen height; each must still be at least 40 pixels high.
        EXPECT_LE(w->mapTo(&s, QPoint(0, w->height())).y(), s.height()) << name.toStdString() << " is cut off";
        EXPECT_GE(w->height(), 40) << name.toStdString();
    }
    // 13 is the size of the editArea set in the page rules test.
    EXPECT_EQ(shown, 13);
}

TEST_F(AreaEditorTest, WithOneCameraTheCameraComboIsNeverShown) {
    makeScreen(1);
    openAreaSetting();
    ComboBox* cameras = editor().combo(QStringLiteral("pComboChangeCamera"));
    // Every source 0 to 4 is tried, and then the edit page as well; the camera combo stays hidden
    // each time while the source combo stays shown.
    for (int source : {0, 1, 2, 3, 4}) {
        emit editor().combo(QStringLiteral("pComboChangeSource"))->activated(source);
        EXPECT_FALSE(cameras->isVisible()) << "source " << source;
        EXPECT_TRUE(editor().combo(QStringLiteral("pComboChangeSource"))->isVisible());
    }
    emit editor().combo(QStringLiteral("pComboChangeSource"))->activated(0);
    press("pCButtonEditArea");
    EXPECT_FALSE(cameras->isVisible());
}

TEST_F(AreaEditorTest, WithoutProductDetectionTheMoldDetectionIsEdited) {
    // The flags are derived again after the change and before the screen is built, so the screen
    // starts from the changed settings.
    liveParams().productDetectEnabled = 0;
    liveParams().deriveRunFlags();
    MainScreen& s = makeScreen(1);
    openAreaSetting();
    // With the product detection off, detection 1 (the mold) is edited, and the combo and the view
    // agree on it.
    EXPECT_EQ(editor().editedDetection(), 1);
    EXPECT_EQ(editor().combo(QStringLiteral("pComboChangeDetect"))->currentIndex(), 1);
    EXPECT_EQ(s.view(0)->editedDetection(), 1);
    // Choosing the product detection is refused with the warning.
    emit editor().combo(QStringLiteral("pComboChangeDetect"))->activated(0);
    EXPECT_TRUE(dialogs->notes.contains(QStringLiteral("警告：成品检测没有启用！")));
    EXPECT_EQ(editor().editedDetection(), 1);
    EXPECT_EQ(editor().combo(QStringLiteral("pComboChangeDetect"))->currentIndex(), 1);
}

TEST_F(AreaEditorTest, LoginRefusalKeepsTheMainScreen) {
    MainScreen& s = makeScreen(1);
    Session session;
    liveParams().passwordEnabled = 1;
    liveParams().setPlainPassword(QStringLiteral("4711"));
    // Resetting passwordAnswer makes the stub behave as if the login box was cancelled.
    dialogs->passwordAnswer.reset();  // the operator cancels the login box
    openAreaSetting();
    // One prompt was shown; screen mode stays 0 and the editor stays Closed. The second attempt
    // gives the right password and enters.
    EXPECT_EQ(dialogs->passwordPrompts.size(), 1);
    EXPECT_EQ(s.screenMode(), 0);
    EXPECT_EQ(editor().mode(), DrawROIWidget::Closed);
    dialogs->passwordAnswer = QStringLiteral("4711");
    openAreaSetting();
    EXPECT_EQ(s.screenMode(), CycleController::AreaSetting);
}

TEST_F(AreaEditorTest, AreaSettingIsRefusedWhileAnotherScreenOrAnAlarmIsShown) {
    MainScreen& s = makeScreen(1);
    // While the settings screen or the order dialog is flagged as shown, SlotAdjustArea leaves the
    // screen mode at 0.
    cycle->screens.settingsShown = true;
    s.SlotAdjustArea();
    EXPECT_EQ(s.screenMode(), 0);
    cycle->screens.settingsShown = false;
    cycle->screens.orderDialogShown = true;
    s.SlotAdjustArea();
    EXPECT_EQ(s.screenMode(), 0);
    cycle->screens.orderDialogShown = false;

    // The setup after this produces an alarm on camera 0's mold check, as the assertion below
    // requires.
    liveParams().moldRecheckCount = 0;
    addRegion(*stations[0], 1, QRect(100, 70, 120, 100), FunctionBlackArea, 0, 50, 100);
    stations[0]->prepare(1);
    cycle->SlotManualTrig(1);
    cycle->Run();
    ASSERT_EQ(cycle->alarmState(), CycleController::Alarm) << "a black picture";
    // During an alarm the same slot opens NG review on the live picture instead of area setting,
    // and the screen mode stays Alarm.
    s.SlotAdjustArea();
    EXPECT_EQ(s.screenMode(), CycleController::Alarm);
    EXPECT_EQ(editor().mode(), DrawROIWidget::NgReview);
    EXPECT_EQ(editor().source(), DrawROIWidget::Live);
}

TEST_F(AreaEditorTest, DeletingTemplateTwoOfThreeShowsTheNextAndLogsIt) {
    MainScreen& s = makeScreen(1);
    openAreaSetting();
    const int d = editor().editedDetection();
    // The templates are made after the editor opened, so the source is chosen again to reload
    // them; the chooser then lists 3 rows, and row 1 is template1.bmp.
    threeTemplates(*stations[0], d);
    emit editor().combo(QStringLiteral("pComboChangeSource"))->activated(0);
    EXPECT_EQ(s.imageChooser()->list()->rows().size(), 3);
    EXPECT_TRUE(s.imageChooser()->list()->rows().value(1).startsWith(QStringLiteral("template1.bmp ")));

    press("pCButtonTempNext");
    // Next moves from the first to the second of three templates.
    EXPECT_TRUE(editor().lastInfo().startsWith(QStringLiteral("模板数 2 / 3   "))) << editor().lastInfo().toStdString();
    dialogs->answer = true;
    press("pCButtonTempDeleteCur");
    EXPECT_EQ(dialogs->questions.value(0), QStringLiteral("确定要删除当前模板？"));
    // After file 1 is deleted the editor shows the next file, and the counter then reads 3 over
    // the new total of 2; file 1 is gone and file 2 remains.
    EXPECT_TRUE(editor().lastInfo().startsWith(QStringLiteral("模板数 3 / 2   "))) << editor().lastInfo().toStdString();
    EXPECT_FALSE(QFileInfo::exists(stations[0]->templates().templatePath(d, 1)));
    EXPECT_TRUE(QFileInfo::exists(stations[0]->templates().templatePath(d, 2)));
    EXPECT_TRUE(logRecords().contains(QStringLiteral("1号相机删除第2张模板")));
    EXPECT_TRUE(editor().cameraChanged(0));

    // Template 0 goes only by resampling.
    press("pCButtonTempNext");
    ASSERT_EQ(stations[0]->templates().currentTemplate, 0);
    const int questions = dialogs->questions.size();
    // Deleting template 0 only shows the note that points to resampling: the question count is
    // unchanged, file 0 remains and the total stays 2.
    press("pCButtonTempDeleteCur");
    EXPECT_EQ(dialogs->notes.value(dialogs->notes.size() - 1), QStringLiteral("若要删除第一张模板，请按\"重新取样\"！"));
    EXPECT_EQ(dialogs->questions.size(), questions);
    EXPECT_TRUE(QFileInfo::exists(stations[0]->templates().templatePath(d, 0)));
    EXPECT_EQ(stations[0]->templates().templateTotal(d), 2);
}

TEST_F(AreaEditorTest, AddingToAFullLibraryReplacesTheOldestFileOtherThanTemplateZero) {
    // The limit is set before the screen is built; 3 equals the threeTemplates count, so the
    // library is full.
    ASSERT_GT(startupCopies().templateCount, 1);
    startupCopies().templateCount = 3;
    MainScreen& s = makeScreen(1);
    CameraStation& station = *stations[0];
    openAreaSetting();
    const int d = editor().editedDetection();
    threeTemplates(station, d);
    TemplateLibrary& lib = station.templates();
    // Ages 300, 200 and 100 seconds make file 0 the oldest, then file 2, then file 1. Template 0
    // is never replaced, so the oldest other file is file 2.
    setAge(lib.templatePath(d, 0), 300);
    setAge(lib.templatePath(d, 2), 200);
    setAge(lib.templatePath(d, 1), 100);
    // A recent NG picture of the edited detection to add.
    ASSERT_TRUE(station.setRawImage(gray(77)));
    station.keepRecentNg(d);
    emit editor().combo(QStringLiteral("pComboChangeSource"))->activated(DrawROIWidget::RecentNg);
    EXPECT_EQ(editor().lastInfo(), QStringLiteral("%1最近NG 1 / 1").arg(DrawROIWidget::detectionName(d)));
    dialogs->answer = true;
    press("pCButtonAddTemp");
    EXPECT_TRUE(dialogs->questions.contains(QStringLiteral("确定要添加到模板库？")));
    // The total stays at the limit of 3: file 2 now holds gray 77, while files 1 and 0 keep 110
    // and 100.
    EXPECT_EQ(lib.templateTotal(d), 3);
    QImage written(lib.templatePath(d, 2));
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(qGray(written.pixel(5, 5)), 77) << "the oldest file but template0.bmp was replaced";
    EXPECT_EQ(qGray(QImage(lib.templatePath(d, 1)).pixel(5, 5)), 110);
    EXPECT_EQ(qGray(QImage(lib.templatePath(d, 0)).pixel(5, 5)), 100);
    EXPECT_TRUE(logRecords().contains(QStringLiteral("1号相机添加了一张模板")));
    EXPECT_TRUE(editor().cameraChanged(0)) << "a stored picture is prepared at the next save";
    // The way out prepares it (no parameter changed: no question).
    const int questions = dialogs->questions.size();
    press("pCButtonReturn");
    EXPECT_EQ(dialogs->questions.size(), questions);
    EXPECT_FALSE(editor().cameraChanged(0));
    (void)s;
}

TEST_F(AreaEditorTest, SavingAMovedRegionWritesItsChangeSentence) {
    MainScreen& s = makeScreen(1);
    CameraStation& station = *stations[0];
    openAreaSetting();
    const int d = editor().editedDetection();
    addRegion(station, d, QRect(20, 20, 60, 40), FunctionDefect, 1, 30, 50);
    emit editor().combo(QStringLiteral("pComboChangeSource"))->activated(0);
    press("pCButtonEditArea");
    // The tap at (40, 30) lies inside the region at (20, 20) of size 60 by 40, so region 0 is
    // selected.
    mmtest::Finger(*s.view(0)).tap(40, 30);
    ASSERT_EQ(s.view(0)->selectedRegion(), 0);
    // SlotMoveR moves the selected region; the saved left edge ends at 21, one pixel right of 20.
    s.view(0)->SlotMoveR();
    dialogs->answer = true;
    press("pCButtonReturn");
    // Exactly one log sentence carries the camera and detection header; it begins with the
    // modified wording and ends with the position-changed clause.
    const QString header = QStringLiteral("1号相机%1检测").arg(DrawROIWidget::detectionName(d));
    const QStringList sentences = logRecords().filter(header);
    ASSERT_EQ(sentences.size(), 1) << logRecords().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(sentences[0].startsWith(header + QStringLiteral("修改了"))) << sentences[0].toStdString();
    EXPECT_TRUE(sentences[0].endsWith(QStringLiteral("，检测位置被修改"))) << sentences[0].toStdString();
    EXPECT_EQ(station.savedParams().regions[d][0]->bounds.left(), 21);
}

TEST_F(AreaEditorTest, DecliningTheSaveKeepsTheSavedParametersButPreparesChangedTemplates) {
    MainScreen& s = makeScreen(1);
    CameraStation& station = *stations[0];
    openAreaSetting();
    const int d = editor().editedDetection();
    threeTemplates(station, d);
    press("pCButtonTempNext");
    dialogs->answer = true;
    press("pCButtonTempDeleteCur");
    // A template deletion marks camera 0 as changed before any region is drawn.
    ASSERT_TRUE(editor().cameraChanged(0));
    press("pCButtonEditArea");
    press("pCButtonDrawRect");
    mmtest::Finger(*s.view(0)).stroke({{30, 30}, {50, 50}, {90, 80}});
    ASSERT_EQ(station.workingParams().regionCount[d], 1);

    // The save question is declined: the saved and stored region counts stay 0, but leaving still
    // prepares the changed templates and clears both change flags.
    dialogs->answer = false;
    press("pCButtonReturn");
    EXPECT_EQ(dialogs->questions.last(), QStringLiteral("是否保存参数的修改？"));
    EXPECT_EQ(station.savedParams().regionCount[d], 0);
    DetectParams stored(0);
    ASSERT_TRUE(stored.load(320, 240, nullptr));
    EXPECT_EQ(stored.regionCount[d], 0);
    EXPECT_FALSE(editor().cameraChanged(0)) << "the changed templates were prepared again";
    EXPECT_FALSE(station.templates().changed);
    EXPECT_EQ(s.screenMode(), 0);
}

TEST_F(AreaEditorTest, ARefusedQuestionChangesNothing) {
    MainScreen& s = makeScreen(1);
    CameraStation& station = *stations[0];
    openAreaSetting();
    const int d = editor().editedDetection();
    threeTemplates(station, d);
    addRegion(station, d, QRect(20, 20, 60, 40), FunctionDefect, 1, 30, 50);
    addRegion(station, d, QRect(150, 100, 60, 60), FunctionDefect, 1, 30, 50);
    // The whole ignore map of detection d is set and saved, so the count later expected is all 320
    // * 240 pixels.
    cv::Mat ignored = station.ignoreMaps().map(d);
    ignored.setTo(255);
    ASSERT_TRUE(station.ignoreMaps().saveIgnoreMap(d));
    emit editor().combo(QStringLiteral("pComboChangeSource"))->activated(0);
    // The stub declines every question from here on.
    dialogs->answer = false;

    press("pCButtonTempNext");
    press("pCButtonTempDeleteCur");
    EXPECT_EQ(station.templates().templateTotal(d), 3);
    EXPECT_TRUE(QFileInfo::exists(station.templates().templatePath(d, 1)));

    press("pCButtonEditArea");
    mmtest::Finger(*s.view(0)).tap(40, 30);
    ASSERT_EQ(s.view(0)->selectedRegion(), 0);
    press("pCButtonDeleteROI");
    // Both deletions were declined, so the two regions remain. Delete-selected had region 0
    // selected by the tap, so its question was asked too.
    press("pCButtonDeleteAllROI");
    EXPECT_EQ(station.workingParams().regionCount[d], 2);
    EXPECT_EQ(cv::countNonZero(station.ignoreMaps().map(d)), 320 * 240);
    // Exactly three questions, in order, and no log entry containing the delete wording, because
    // nothing was deleted.
    EXPECT_EQ(dialogs->questions, QStringList({"确定要删除当前模板？", "确定要删除选中区域？", "确定要删除全部区域？"}));
    EXPECT_TRUE(logRecords().filter(QStringLiteral("删除")).isEmpty());
}

TEST_F(AreaEditorTest, DeletingRegionsClearsTheirIgnorePoints) {
    MainScreen& s = makeScreen(1);
    CameraStation& station = *stations[0];
    openAreaSetting();
    const int d = editor().editedDetection();
    addRegion(station, d, QRect(20, 20, 60, 40), FunctionDefect, 1, 30, 50);
    addRegion(station, d, QRect(150, 100, 60, 60), FunctionDefect, 1, 30, 50);
    station.ignoreMaps().map(d).setTo(255);
    ASSERT_TRUE(station.ignoreMaps().saveIgnoreMap(d));
    emit editor().combo(QStringLiteral("pComboChangeSource"))->activated(0);
    press("pCButtonEditArea");

    // With nothing selected only a note appears, and no question is asked.
    press("pCButtonDeleteROI");
    EXPECT_EQ(dialogs->notes.last(), QStringLiteral("没有选中区域！"));
    mmtest::Finger(*s.view(0)).tap(40, 30);
    ASSERT_EQ(s.view(0)->selectedRegion(), 0);
    dialogs->answer = true;
    press("pCButtonDeleteROI");
    EXPECT_EQ(station.workingParams().regionCount[d], 1);
    EXPECT_EQ(s.view(0)->selectedRegion(), -1);
    // A fresh IgnoreMaps reloads from disk, which shows that the cleared points were saved.
    IgnoreMaps reread(0, 320, 240, kMaxDetections);
    reread.loadIgnoreMaps();
    const cv::Mat map = reread.map(d);
    // Only the deleted region's 60 by 40 rectangle is cleared: 76800 - 2400 = 74400 points remain
    // set.
    EXPECT_EQ(cv::countNonZero(map(cv::Rect(20, 20, 60, 40))), 0) << "the deleted region's rectangle";
    EXPECT_EQ(cv::countNonZero(map), 320 * 240 - 60 * 40);

    // The stub still answers yes; deleting all regions clears every point of the map, including
    // those outside any region.
    press("pCButtonDeleteAllROI");
    EXPECT_EQ(station.workingParams().regionCount[d], 0);
    reread.loadIgnoreMaps();
    EXPECT_EQ(cv::countNonZero(reread.map(d)), 0);
}

TEST_F(AreaEditorTest, TheChooserDropsDownFromTheTitleAndTheEditorFollowsItsPresses) {
    MainScreen& s = makeScreen(2);
    openAreaSetting();
    const int d = editor().editedDetection();
    // Three NG records of camera 1, the newest last written.
    const QDir dir(ImageRecordTable::recordDir(0, d, true));
    ASSERT_TRUE(QDir().mkpath(dir.path()));
    const QStringList names = {"a-old", "b-middle", "c-new"};
    for (int k = 0; k < 3; ++k) {
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(QColor(40 * (k + 1), 0, 0));
        ASSERT_TRUE(picture.save(dir.filePath(names[k] + ".jpg")));
        setAge(dir.filePath(names[k] + ".jpg"), 300 - 100 * k);
    }

    ImagePickForm* chooser = s.imageChooser();
    EXPECT_EQ(chooser->objectName(), QStringLiteral("pImgForm"));
    // The chooser is 420 pixels wide and 60 pixels shorter than the screen; a click on the title's
    // camera label drops it down.
    EXPECT_EQ(chooser->width(), 420);
    EXPECT_EQ(chooser->height(), s.height() - 60);
    QLabel* cameraLabel = s.panel(0)->setRoiTitle()->cameraLabel();
    QTest::mouseClick(cameraLabel, Qt::LeftButton);
    ASSERT_TRUE(chooser->isVisible());

    auto click = [chooser](const char* name) {
        auto* b = chooser->findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    };
    click("source_record_ng");
    EXPECT_EQ(editor().source(), DrawROIWidget::NgRecords);
    EXPECT_TRUE(chooser->findChild<QPushButton*>(QStringLiteral("source_record_ng"))->property("choose").toBool());
    EXPECT_FALSE(chooser->findChild<QPushButton*>(QStringLiteral("source_temp"))->property("choose").toBool());
    // NG records are listed newest first, and the first one is shown: c-new, red 120.
    EXPECT_EQ(chooser->list()->rows(), QStringList({"c-new.jpg", "b-middle.jpg", "a-old.jpg"}));
    EXPECT_EQ(editor().lastInfo(), QStringLiteral("NG记录共3张图片 当前为第1张 c-new"));
    EXPECT_EQ(s.panel(0)->setRoiTitle()->infoLabel()->text(), editor().lastInfo());
    EXPECT_EQ(editor().recordPicture().pixelColor(5, 5).red(), 120);

    // A row of the list, then previous with wrap-around.
    QListView* list = chooser->list()->view();
    // Clicking the centre of row 2's visual rectangle picks a-old at index 2.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(chooser->list()->model()->index(2, 0)).center());
    EXPECT_EQ(editor().recordIndex(), 2);
    EXPECT_EQ(editor().recordName(), QStringLiteral("a-old"));
    chooser->hide();
    // Next from the last record wraps to 0, and previous from 0 wraps back to 2.
    press("pCButtonTempNext");
    EXPECT_EQ(editor().recordIndex(), 0);
    press("pCButtonTempLast");
    EXPECT_EQ(editor().recordIndex(), 2);

    // The live picture needs no detection and has no list.
    QTest::mouseClick(cameraLabel, Qt::LeftButton);
    click("source_ontime");
    EXPECT_EQ(editor().source(), DrawROIWidget::Live);
    EXPECT_FALSE(chooser->findChild<QPushButton*>(QStringLiteral("detect_0"))->isVisible());
    EXPECT_FALSE(chooser->list()->isVisible());
    click("camera_btn_all");
    // With two cameras the all-cameras choice is index 2; a record source forces a single camera,
    // index 0.
    EXPECT_EQ(s.currentCamera(), 2) << "all cameras for the live picture";
    click("source_record_ok");
    EXPECT_EQ(s.currentCamera(), 0) << "a record needs one camera";
    EXPECT_TRUE(chooser->findChild<QPushButton*>(QStringLiteral("detect_0"))->isVisible());
    // No OK record files exist, so the info line gives only the count.
    EXPECT_EQ(editor().lastInfo(), QStringLiteral("OK记录共0张图片"));
    click("camera_btn_1");
    EXPECT_EQ(s.currentCamera(), 1);
    // The second camera button selects camera index 1, and the editor's camera combo follows it.
    EXPECT_EQ(editor().combo(QStringLiteral("pComboChangeCamera"))->currentIndex(), 1);
}

TEST_F(AreaEditorTest, TheSynchronisationNoteIsShownOncePerRun) {
    liveParams().syncMoldToProduct = 1;
    makeScreen(1);
    openAreaSetting();
    // With the synchronisation setting on, detection 0 is edited.
    EXPECT_EQ(editor().editedDetection(), 0) << "the product parameters rule";
    ComboBox* detect = editor().combo(QStringLiteral("pComboChangeDetect"));
    emit detect->activated(1);
    emit detect->activated(0);
    emit detect->activated(1);
    // Three switches of the detection show the note once, and the last switch to 1 still takes
    // effect.
    EXPECT_EQ(dialogs->notes.size(), 1);
    EXPECT_TRUE(dialogs->notes.value(0).startsWith(QStringLiteral("注意: 两次检测参数一致已启用")));
    EXPECT_EQ(editor().editedDetection(), 1);
}

TEST_F(AreaEditorTest, DeletingTheIgnorePointsClearsTheMapAfterTheQuestion) {
    makeScreen(1);
    CameraStation& station = *stations[0];
    openAreaSetting();
    const int d = editor().editedDetection();
    // A 20 by 20 square gives the 400 points expected below.
    station.ignoreMaps().map(d)(cv::Rect(10, 10, 20, 20)).setTo(255);
    ASSERT_TRUE(station.ignoreMaps().saveIgnoreMap(d));
    press("pCButtonEditArea");
    // The stub still declines here, so the map keeps its 400 points; the second press with yes
    // clears the map on disk, logs the deletion and marks camera 0 as changed.
    press("pCButtonDeleteIgnore");
    EXPECT_EQ(dialogs->questions.last(), QStringLiteral("确定要删除所有忽略点？"));
    EXPECT_EQ(cv::countNonZero(station.ignoreMaps().map(d)), 400) << "declined";
    dialogs->answer = true;
    press("pCButtonDeleteIgnore");
    IgnoreMaps reread(0, 320, 240, kMaxDetections);
    reread.loadIgnoreMaps();
    EXPECT_EQ(cv::countNonZero(reread.map(d)), 0);
    EXPECT_TRUE(logRecords().contains(QStringLiteral("1号相机删除所有忽略点")));
    EXPECT_TRUE(editor().cameraChanged(0));
}

// ---- the operator at an alarm --------------------------------------------------------------

class AlarmStoryTest : public AreaEditorTest {
protected:
    // One camera watching the mold cavity (detection 1).
    MainScreen& moldAlarmScreen() {
        // The two settings are changed after the screen is built; with them, one NG mold cycle
        // raises the alarm and it stays raised.
        MainScreen& s = makeScreen(1);
        liveParams().doorClearsAlarm = 0;
        liveParams().moldRecheckCount = 0;
        return s;
    }
    // A mold cycle judged on picture.
    void moldCycle(const cv::Mat& picture) {
        // Station 0 gets the picture, then the cycle is triggered and run, so the verdict comes
        // from this picture.
        ASSERT_TRUE(stations[0]->setRawImage(picture));
        cycle->SlotManualTrig(1);
        cycle->Run();
    }
    // The empty mold is bright; a part left in it is a dark patch.
    static cv::Mat emptyMold() { return gray(200); }
    // The dark patch at (120, 90) of size 60 by 50 lies inside the region at (100, 70) of size 120
    // by 100 used by these tests.
    static cv::Mat partLeft() {
        cv::Mat m = gray(200);
        cv::rectangle(m, cv::Rect(120, 90, 60, 50), cv::Scalar(20), cv::FILLED);
        return m;
    }
};

TEST_F(AlarmStoryTest, SkippingTheMoldWithItsPasswordGrantsTheClampAndTheNextCycleIsOk) {
    MainScreen& s = moldAlarmScreen();
    Session session;
    // The general login is off, but the skip-mold password is on, so only the skip button asks for
    // the password.
    liveParams().passwordEnabled = 0;
    liveParams().pwdSkipMold = 1;
    liveParams().setPlainPassword(QStringLiteral("4711"));
    addRegion(*stations[0], 1, QRect(100, 70, 120, 100), FunctionBlackArea, 0, 50, 100);
    stations[0]->prepare(1);

    moldCycle(partLeft());
    ASSERT_EQ(cycle->alarmState(), CycleController::Alarm);
    EXPECT_TRUE(clampProhibited());
    EXPECT_EQ(s.screenMode(), CycleController::Alarm);
    EXPECT_EQ(editor().mode(), DrawROIWidget::NgReview);
    EXPECT_EQ(editor().source(), DrawROIWidget::Live);
    EXPECT_EQ(editor().lastInfo(), QStringLiteral("实时画面"));
    EXPECT_EQ(s.panel(0)->setRoiTitle()->infoLabel()->text(), QStringLiteral("实时画面"));
    EXPECT_EQ(shownItems(), ruled(1, 0, true, 1));
    EXPECT_TRUE(s.view(0)->alarmBlinking());

    // Without the password nothing happens.
    dialogs->passwordAnswer.reset();
    // A cancelled password leaves the alarm in place and no question is asked.
    press("pCButtonNoCheckCur");
    EXPECT_EQ(cycle->alarmState(), CycleController::Alarm);
    EXPECT_TRUE(dialogs->questions.isEmpty());

    dialogs->passwordAnswer = QStringLiteral("4711");
    dialogs->answer = true;
    press("pCButtonNoCheckCur");
    // After the question the alarm clears, the clamp and the alarm output return to their idle
    // levels, the screen mode is below 2, the editor closes and the skip is logged.
    EXPECT_EQ(dialogs->questions.last(), QStringLiteral("确定相机1不要检测本模？"));
    EXPECT_NE(cycle->alarmState(), CycleController::Alarm);
    EXPECT_FALSE(clampProhibited()) << "the clamp is allowed for this mold";
    EXPECT_FALSE((signalState->outputs() >> CycleController::AlarmOutput & 1u) !=
                 std::uint32_t(liveParams().outInitState[CycleController::AlarmOutput] != 0 ? 1 : 0))
        << "alarm output idle";
    EXPECT_EQ(s.screenMode() < 2, true);
    EXPECT_EQ(editor().mode(), DrawROIWidget::Closed);
    EXPECT_TRUE(logRecords().contains(QStringLiteral("1号相机不检测本模")));

    // The part is gone at the next cycle.
    moldCycle(emptyMold());
    EXPECT_TRUE(stations[0]->verdictOk());
    EXPECT_NE(cycle->alarmState(), CycleController::Alarm);
    EXPECT_FALSE(clampProhibited());
}

TEST_F(AlarmStoryTest, InNgReviewTheTemplatesNeedTheLoginAndLeavingTheLivePictureSilencesTheAlarm) {
    MainScreen& s = moldAlarmScreen();
    Session session;
    liveParams().passwordEnabled = 1;
    liveParams().setPlainPassword(QStringLiteral("4711"));
    addRegion(*stations[0], 1, QRect(100, 70, 120, 100), FunctionBlackArea, 0, 50, 100);
    stations[0]->prepare(1);
    moldCycle(partLeft());
    ASSERT_EQ(cycle->alarmState(), CycleController::Alarm);
    // Same test as clampProhibited, applied to the alarm output bit.
    auto alarmOn = [this] {
        return ((signalState->outputs() >> CycleController::AlarmOutput) & 1u) !=
               std::uint32_t(liveParams().outInitState[CycleController::AlarmOutput] != 0 ? 1 : 0);
    };
    ASSERT_TRUE(alarmOn());

    // "实时↔模板" asks for the login; cancelled, nothing changes.
    dialogs->passwordAnswer.reset();
    // The cancelled login leaves the source and the combo index on the live picture, and the alarm
    // output stays active.
    press("pCButtonAutoChange");
    EXPECT_EQ(dialogs->passwordPrompts.size(), 1);
    EXPECT_EQ(editor().source(), DrawROIWidget::Live);
    EXPECT_EQ(editor().combo(QStringLiteral("pComboChangeSource"))->currentIndex(), DrawROIWidget::Live);
    EXPECT_TRUE(alarmOn());

    // The recent NG picture: the alarm output goes idle, the alarm stays.
    emit editor().combo(QStringLiteral("pComboChangeSource"))->activated(DrawROIWidget::RecentNg);
    EXPECT_EQ(editor().lastInfo(), QStringLiteral("模腔最近NG 1 / 1"));
    EXPECT_FALSE(alarmOn());
    EXPECT_EQ(cycle->alarmState(), CycleController::Alarm);
    EXPECT_EQ(shownItems(), ruled(DrawROIWidget::RecentNg, 0, true, 1));

    // With the login the templates open; "实时↔模板" returns to the live picture and its blink.
    dialogs->passwordAnswer = QStringLiteral("4711");
    // With the login the templates open in edit mode; the auto-change button then goes back to the
    // live picture, with the blink on and edit mode off.
    emit editor().combo(QStringLiteral("pComboChangeSource"))->activated(DrawROIWidget::Templates);
    EXPECT_EQ(editor().source(), DrawROIWidget::Templates);
    EXPECT_TRUE(s.view(0)->editMode());
    press("pCButtonAutoChange");
    EXPECT_EQ(editor().source(), DrawROIWidget::Live);
    EXPECT_TRUE(s.view(0)->alarmBlinking());
    EXPECT_FALSE(s.view(0)->editMode());
}

TEST_F(AlarmStoryTest, IgnoringTheAlarmPointsLetsTheReCheckPass) {
    moldAlarmScreen();
    CameraStation& station = *stations[0];
    addRegion(station, 1, QRect(100, 70, 120, 100), FunctionBlackArea, 0, 50, 100);
    station.prepare(1);
    moldCycle(partLeft());
    ASSERT_EQ(cycle->alarmState(), CycleController::Alarm);
    // The first press is declined, so the map stays empty.
    press("pCButtonIgnoreAlarm");
    EXPECT_EQ(dialogs->questions.last(), QStringLiteral("确定要忽略当前警报点？"));
    EXPECT_EQ(cv::countNonZero(station.ignoreMaps().map(1)), 0) << "declined";
    dialogs->answer = true;
    press("pCButtonIgnoreAlarm");
    const cv::Mat map = station.ignoreMaps().map(1);
    // At least 2700 of the patch's 3000 pixels are marked, and every marked pixel lies inside the
    // patch rectangle.
    EXPECT_GT(cv::countNonZero(map), 60 * 50 * 9 / 10) << "the dark part's pixels";
    EXPECT_EQ(cv::countNonZero(map(cv::Rect(120, 90, 60, 50))), cv::countNonZero(map)) << "and nothing else";
    EXPECT_TRUE(logRecords().contains(QStringLiteral("1号相机忽略当前警报点")));
    // With those points ignored the re-check passes, the alarm clears and the clamp is allowed.
    press("pCButtonReCheck");
    EXPECT_NE(cycle->alarmState(), CycleController::Alarm);
    EXPECT_FALSE(clampProhibited());
}

TEST_F(AlarmStoryTest, AcceptingThePictureAsTemplateClearsTheAlarmAndTheSamePictureIsOkNext) {
    MainScreen& s = moldAlarmScreen();
    CameraStation& station = *stations[0];
    // The only template is the empty mold, so the dark patch differs from it and the defect region
    // raises the alarm.
    ASSERT_TRUE(station.templates().resample(1, emptyMold()));
    addRegion(station, 1, QRect(100, 70, 120, 100), FunctionDefect, 1, 30, 20);
    station.prepare(1);

    moldCycle(partLeft());
    ASSERT_EQ(cycle->alarmState(), CycleController::Alarm) << "the part differs from the template";
    ASSERT_EQ(editor().source(), DrawROIWidget::Live);

    dialogs->answer = true;
    press("pCButtonAddTemp");
    EXPECT_TRUE(dialogs->questions.contains(QStringLiteral("确定要添加到模板库？")));
    // The NG picture becomes template 1; its pixel at (150, 110), inside the patch, reads 20.
    ASSERT_EQ(station.templates().templateTotal(1), 2);
    QImage stored(station.templates().templatePath(1, 1));
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(qGray(stored.pixel(150, 110)), 20) << "the NG picture is the new template";
    // Adding the template judges the picture again, clears the alarm and lets the clamp go.
    EXPECT_NE(cycle->alarmState(), CycleController::Alarm) << "judged again against the new template";
    EXPECT_FALSE(clampProhibited());
    EXPECT_TRUE(logRecords().contains(QStringLiteral("1号相机添加了一张模板")));
    EXPECT_LT(s.screenMode(), 2);

    // The same picture passes in the next cycle.
    moldCycle(partLeft());
    EXPECT_TRUE(station.verdictOk());
    EXPECT_FALSE(clampProhibited());
}

TEST_F(AlarmStoryTest, AddingTemplateOnACameraWithoutAlarmIsRefused) {
    makeScreen(2);
    liveParams().doorClearsAlarm = 0;
    liveParams().moldRecheckCount = 0;
    addRegion(*stations[1], 1, QRect(100, 70, 120, 100), FunctionBlackArea, 0, 50, 100);
    stations[1]->prepare(1);
    ASSERT_TRUE(stations[0]->setRawImage(emptyMold()));
    // Camera 0 first runs a mold cycle on the empty mold; then camera 1 gets the part picture, and
    // a second cycle raises the alarm on it.
    moldCycle(emptyMold());
    ASSERT_TRUE(stations[1]->setRawImage(partLeft()));
    cycle->SlotManualTrig(1);
    cycle->Run();
    ASSERT_EQ(cycle->alarmState(), CycleController::Alarm);
    // At an alarm the screen shows all cameras (index 2), so adding a template is refused with a
    // note.
    EXPECT_EQ(screen->currentCamera(), 2) << "all cameras at an alarm";
    press("pCButtonAddTemp");
    EXPECT_EQ(dialogs->notes.last(), QStringLiteral("提示：请切换到报警的相机再进行操作！"));
    // Re-check finds the alarm camera and shows it.
    press("pCButtonReCheck");
    EXPECT_EQ(cycle->alarmState(), CycleController::Alarm);
    EXPECT_EQ(screen->currentCamera(), 1);
    EXPECT_EQ(editor().combo(QStringLiteral("pComboChangeCamera"))->currentIndex(), 1);
}

TEST_F(AlarmStoryTest, SkippingTheMoldForAllCamerasFilesNoPictureWhenNoneIsKept) {
    // Nothing is kept, and this is set before the screen is built.
    startupCopies().ngImageKeep = 0;
    startupCopies().okImageKeep = 0;
    MainScreen& s = makeScreen(2);
    liveParams().doorClearsAlarm = 0;
    liveParams().moldRecheckCount = 0;
    addRegion(*stations[1], 1, QRect(100, 70, 120, 100), FunctionBlackArea, 0, 50, 100);
    stations[1]->prepare(1);
    ASSERT_TRUE(stations[0]->setRawImage(emptyMold()));
    ASSERT_TRUE(stations[1]->setRawImage(partLeft()));
    cycle->SlotManualTrig(1);
    cycle->Run();
    ASSERT_EQ(cycle->alarmState(), CycleController::Alarm);
    ASSERT_EQ(s.currentCamera(), 2);

    dialogs->answer = true;
    // With all cameras shown, the question and the log entry cover every camera; the alarm clears
    // and the clamp is allowed.
    press("pCButtonNoCheckCur");
    EXPECT_EQ(dialogs->questions.last(), QStringLiteral("确定所有相机都不要检测本模？"));
    EXPECT_NE(cycle->alarmState(), CycleController::Alarm);
    EXPECT_FALSE(clampProhibited());
    EXPECT_TRUE(logRecords().contains(QStringLiteral("所有相机都不检测本模")));
    // The table's lock is held while its slots are read; neither camera's NG slot for detection 1
    // has a pending picture.
    QMutexLocker lock(&records->lock());
    for (int c = 0; c < 2; ++c) EXPECT_EQ(records->slot(c, 1, ImageRecordTable::NgSlot).pending, 0) << c;
}

}  // namespace
