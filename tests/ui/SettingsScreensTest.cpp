// The screens the settings reach: the multi-detection IO screen with its output order and its
// check of the last detection, the custom IO names, the hardware page's reading of conf.txt and
// the record browser's days.

#include "params/SystemParams.h"
#include "records/RecordLog.h"
#include "service/DialogService.h"
#include "support/TestWorkdir.h"
#include "text/TextTable.h"
#include "TouchInput.h"
#include "ui/ComboBox.h"
#include "ui/HardwareConfigurationWidget.h"
#include "ui/IoNameWidget.h"
#include "ui/MultiDetectionIoWidget.h"
#include "ui/RecordWidget.h"
#include "ui/SettingsHooks.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QSqlDatabase>
#include <QTableView>
#include <QTableWidget>

using namespace mm;
using mmtest::tap;

namespace {

// The cases expect available() to allow an output on a row only if it lies above every output
// checked on earlier rows and below every one on later rows. With only row 1 holding index 3, row
// 0 may take 2 but not 3 or 5, and row 2 may take 4 but not 2 or 3. Row 1's own check does not
// limit row 1.
TEST(MultiDetectionIo, OutputsAreAssignedInIncreasingOrderAlongTheDetections) {
    // Detection 2 (row 1) holds output 4 (index 3).
    QVector<QVector<bool>> checked(3, QVector<bool>(8, false));
    checked[1][3] = true;
    const struct {
        int row, output;
        bool available;
    } cases[] = {
        {0, 2, true}, {0, 3, false}, {0, 5, false},  // rows before: only outputs below
        {2, 3, false}, {2, 2, false}, {2, 4, true},  // rows after: only outputs above
        {1, 0, true},  {1, 7, true},                 // its own row is free
    };
    // The streamed row and output name the failing case when an expectation does not hold.
    for (const auto& c : cases)
        EXPECT_EQ(MultiDetectionIoWidget::available(checked, c.row, c.output), c.available) << c.row << " " << c.output;
}

class SettingsScreens : public mmtest::WorkdirTest {
protected:
    // Texts are loaded in Simplified Chinese so the notes compare exactly, and every output is
    // marked unassigned (-1) so no earlier assignment shows. dlg is taken before the service is
    // moved in; the tests read its notes.
    void SetUp() override {
        TextTable::fillTextTables();
        TextTable::setLanguage(0);
        editParams().reset();
        std::fill(std::begin(editParams().outputDetect), std::end(editParams().outputDetect), -1);
        auto d = std::make_unique<ScriptedDialogService>();
        dlg = d.get();
        setDialogService(std::move(d));
    }
    // The scripted service is replaced, so dlg must not be used after this, and the params are
    // reset for the next test.
    void TearDown() override {
        setDialogService(std::make_unique<UnattendedDialogService>());
        editParams().reset();
    }
    ScriptedDialogService* dlg = nullptr;
};

TEST_F(SettingsScreens, MultiDetectionConfirmNeedsAnOutputOnTheLastDetectionThenStoresTheRows) {
    MultiDetectionIoWidget screen;
    screen.show();
    screen.countChoice()->setCurrentIndex(1);  // 3 detections
    tap(screen.output(0, 0));
    tap(screen.output(1, 2));
    // With output 0 on row 0 and output 2 on row 1, row 2 cannot take output 1 and row 0 cannot
    // take output 3.
    EXPECT_FALSE(screen.output(2, 1)->isEnabled()) << "below the output of an earlier detection";
    EXPECT_FALSE(screen.output(0, 3)->isEnabled()) << "above the output of a later detection";
    // Nothing is checked on the last detection yet, so confirming gives one note and the screen
    // stays open.
    tap(screen.confirmButton());
    EXPECT_EQ(dlg->notes, QStringList{QStringLiteral("最后一次检测未选择！")});
    EXPECT_TRUE(screen.isVisible());

    tap(screen.output(2, 5));
    screen.cutMode(2)->setCurrentIndex(2);
    tap(screen.confirmButton());
    EXPECT_FALSE(screen.isVisible());
    // outputDetect is indexed by output and holds the row that owns it: outputs 0, 2 and 5 map to
    // rows 0, 1 and 2, and output 1 keeps -1.
    const SystemParams& p = editParams();
    EXPECT_EQ(p.detectCount, 3);
    EXPECT_EQ(p.outputDetect[0], 0);
    EXPECT_EQ(p.outputDetect[2], 1);
    EXPECT_EQ(p.outputDetect[5], 2);
    EXPECT_EQ(p.outputDetect[1], -1);
    EXPECT_EQ(p.detectCutMode[2], 2);

    // "复位" clears every output.
    MultiDetectionIoWidget again;
    // A new screen reads the stored params, so output 5 on row 2 starts checked. After reset,
    // output 7 on row 0 is enabled again because no later row limits it.
    again.show();
    EXPECT_TRUE(again.output(2, 5)->isChecked()) << "the stored assignment is shown";
    tap(again.resetButton());
    EXPECT_FALSE(again.output(2, 5)->isChecked());
    EXPECT_TRUE(again.output(0, 7)->isEnabled());
}

// The confirmed choices go into the edit params, and a detection screen built afterwards labels
// its trigger item and outputs with the chosen names.
TEST_F(SettingsScreens, IoNamesAreChosenFromTheListsAndRenameTheDetectionScreen) {
    IoNameWidget names;
    names.show();
    names.inputChoice(0)->setCurrentIndex(7);   // 复位键
    names.outputChoice(1)->setCurrentIndex(8);  // 允许绞牙
    tap(names.confirmButton());
    EXPECT_EQ(editParams().inputNameChoice[0], 7);
    EXPECT_EQ(editParams().outputNameChoice[1], 8);
    MultiDetectionIoWidget screen;
    EXPECT_EQ(screen.trigger(0)->itemText(0), TextTable::inputName(7));
    EXPECT_EQ(screen.output(0, 1)->text(), TextTable::outputName(8));
}

TEST_F(SettingsScreens, HardwarePageShowsConfTxtAsTextWithTheCameraCount) {
    // Tabs split name from value, underscores become spaces, the blank line and the \r are
    // dropped, and a line without a tab gives a row with an empty value, so five lines yield four
    // rows.
    const auto rows = HardwareConfigurationWidget::parse(
        QStringLiteral("CPU\tIntel_i5\r\n\nSection_A\nCount\t7\nName\t<b>%1&amp;\"x\"\n"));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].value, QStringLiteral("Intel i5"));
    EXPECT_EQ(rows[1].name, QStringLiteral("Section A"));
    EXPECT_TRUE(rows[1].value.isEmpty());
    QFile conf(workdir.file("conf.txt"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("Count\t7\nName\t<b>%1\n");
    conf.close();
    // The page is given 3 cameras, so the Count row shows 3 instead of the file's 7. "<b>%1" is
    // shown as written, neither formatted as markup nor filled in as an argument.
    HardwareConfigurationWidget page(workdir.file("conf.txt"), 3);
    EXPECT_EQ(page.table()->item(0, 1)->text(), QStringLiteral("3"));
    EXPECT_EQ(page.table()->item(1, 1)->text(), QStringLiteral("<b>%1"));
}

TEST_F(SettingsScreens, RecordBrowserListsTodayThenArchivesNewestFirst) {
    RecordLog::startup();
    RecordLog::InsertRecord(QStringLiteral("it's 100% <b>text</b>"));
    QDir().mkpath(QStringLiteral("RECORD"));
    // Two archive files named by day are created under RECORD next to the live store that startup
    // opened.
    for (const char* day : {"2026-01-02", "2026-01-05"}) RecordLog::createLogFile(QStringLiteral("RECORD/%1.db").arg(QLatin1String(day)));
    SettingsHooks hooks;
    RecordWidget browser(hooks);
    browser.show();
    QListWidget* days = browser.dayList();
    // The live day comes first, then the archives newest first: 01-05 before 01-02.
    ASSERT_EQ(days->count(), 3);
    EXPECT_EQ(days->item(1)->text(), QStringLiteral("2026-01-05"));
    EXPECT_EQ(days->item(2)->text(), QStringLiteral("2026-01-02"));
    QAbstractItemModel* model = browser.table()->model();
    ASSERT_NE(model, nullptr);
    bool found = false;
    for (int r = 0; r < model->rowCount(); ++r)
        found = found || model->index(r, 2).data().toString() == QStringLiteral("it's 100% <b>text</b>");
    EXPECT_TRUE(found) << "the sentence is shown as it was recorded";
    // With default SettingsHooks the clear button stays disabled.
    EXPECT_FALSE(browser.clearButton()->isEnabled()) << "no way to the advanced login, no clearing";
    days->setCurrentRow(1);
    ASSERT_NE(browser.table()->model(), nullptr);
    // The false argument fetches the existing connection without opening it, so that it can be
    // closed before the workdir goes away.
    QSqlDatabase::database(QStringLiteral("dbRecord"), false).close();
}

}  // namespace
