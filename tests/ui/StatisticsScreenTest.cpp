// The statistics and temperature chart screens, offscreen, over a result store filled by the
// test: filters, search with its loading page, totals and NG rate, the empty range, the export
// button running the real exporter, and the temperature graphs. With MM_SNAPSHOT_DIR set, a
// picture of each screen is written there (the README's pictures).

#include "params/SystemParams.h"
#include "records/ResultStatistics.h"
#include "records/TemperatureChartData.h"
#include "service/DialogService.h"
#include "service/SystemActions.h"
#include "support/TestWorkdir.h"
#include "ui/CameraStatisticsWidget.h"
#include "ui/Histogram.h"
#include "ui/StatisticsWidget.h"
#include "ui/TemperatureChartWidget.h"
#include "ui/TemperaturePlot.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace mm;

namespace {

const QDate kDay(2026, 12, 13);

InspectionRecord record(const QDateTime& cycle, int camera, int detection, QVector<int> results, QVector<QVector<int>> detail) {
    InspectionRecord r;
    r.cycleStart = cycle;
    r.inspectionStart = cycle.addMSecs(200 + 1500 * detection);
    r.camera = camera;
    r.detection = detection;
    r.roiResult = results;
    r.roiDetail = detail;
    r.result = results.contains(0) ? 0 : 1;
    return r;
}

class StatisticsScreenTest : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        TemperatureChartData::hooks().now = [] { return QDateTime(kDay, QTime(12, 0)); };
        startupCopies().cameraCount = 2;
        startupCopies().detectSlotCount = 2;
        auto dialogs = std::make_unique<ScriptedDialogService>();
        script = dialogs.get();
        setDialogService(std::move(dialogs));
        ASSERT_TRUE(ResultStatistics::createStoreFile(ResultStatistics::liveFile()));
        data = std::make_unique<TemperatureChartData>();
        // Three hours of cycles every 10 minutes: camera 1 with a spot and a temperature region,
        // camera 2 with two temperature regions; every fifth cycle camera 1's spot region is NG.
        for (int i = 0; i < 18; ++i) {
            const QDateTime t(kDay, QTime(8, 0).addSecs(600 * i + 30));
            const bool ng = i % 5 == 0;
            for (int d = 0; d < 2; ++d) {
                data->insertReport(record(t, 0, d, {ng && d == 0 ? 0 : 1, 1}, {{1, 5, 0, 1600}, {9, 180 + i + 10 * d, 100, 250, 1}}));
                data->insertReport(record(t, 1, d, {1, 1}, {{9, 60 + i, 20, 90, 1}, {9, 70 - i / 2, 20, 90, 1}}));
            }
        }
        ASSERT_TRUE(data->waitWritten(30000));
    }
    void TearDown() override {
        data.reset();
        setSystemActions(std::make_unique<DryRunSystemActions>());
        setDialogService(std::make_unique<UnattendedDialogService>());
        TemperatureChartData::hooks() = TemperatureChartData::Hooks{};
    }
    QString text(QWidget& w, const char* name) { return w.findChild<QLabel*>(name)->text(); }
    void click(QWidget& w, const char* name) { QTest::mouseClick(w.findChild<QPushButton*>(name), Qt::LeftButton); }
    void snapshot(QWidget& w, const QString& name) {
        const QString dir = qEnvironmentVariable("MM_SNAPSHOT_DIR");
        const QImage picture = w.grab().toImage();
        EXPECT_EQ(picture.size(), QSize(StatisticsFrame::kWidth, StatisticsFrame::kHeight));
        if (!dir.isEmpty()) {
            EXPECT_TRUE(picture.save(QDir(dir).absoluteFilePath(name)));
        }
    }
    ScriptedDialogService* script = nullptr;
    std::unique_ptr<TemperatureChartData> data;
};

TEST_F(StatisticsScreenTest, TotalsAndNgRateFollowTheSearchAndTheSelectors) {
    StatisticsWidget screen(*data);
    screen.setRange(QDateTime(kDay, QTime(8, 0)), QDateTime(kDay, QTime(11, 0)));
    screen.show();
    // Opened on the day's live rows: 18 cycles, 4 of them NG (cycles 0, 5, 10, 15).
    EXPECT_EQ(text(screen, "totalCount"), "18");
    EXPECT_EQ(text(screen, "totalNGCount"), "4");
    EXPECT_EQ(text(screen, "totalNGRate"), "22.22%");
    EXPECT_EQ(screen.resultPage()->histogram()->buckets().size(), 3);

    // Camera 2 only: searched in the background behind the loading page; no NG.
    screen.findChild<QComboBox*>("_combo_camera")->setCurrentIndex(2);
    click(screen, "_btn_search");
    EXPECT_TRUE(screen.loadingShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.loadingShown(); }, 20000));
    EXPECT_EQ(text(screen, "totalCount"), "18");
    EXPECT_EQ(text(screen, "totalNGCount"), "0");
    EXPECT_EQ(text(screen, "totalNGRate"), "0%");

    // A wider search over all cameras, then the product detection's second region alone.
    screen.findChild<QComboBox*>("_combo_camera")->setCurrentIndex(0);
    click(screen, "_btn_search");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.loadingShown(); }, 20000));
    EXPECT_EQ(text(screen, "totalNGCount"), "4");
    screen.findChild<QComboBox*>("_combo_region")->setCurrentIndex(2);
    EXPECT_EQ(text(screen, "totalCount"), "18");
    EXPECT_EQ(text(screen, "totalNGCount"), "0");
    const auto buckets = screen.resultPage()->histogram()->buckets();
    EXPECT_EQ(buckets[0].ok + buckets[1].ok + buckets[2].ok, 18);
}

TEST_F(StatisticsScreenTest, AnEmptyRangeSaysSoAndStartsNoSearch) {
    StatisticsWidget screen(*data);
    screen.show();
    screen.setRange(QDateTime(kDay, QTime(8, 0)), QDateTime());
    click(screen, "_btn_search");
    EXPECT_EQ(script->notes, QStringList{"时间检索不能为空"});
    EXPECT_FALSE(screen.loadingShown());
    EXPECT_FALSE(data->searching());
}

TEST_F(StatisticsScreenTest, TheExportButtonRunsTheExporterAndReportsItsResult) {
    QDir().mkpath("cnt_net/qlt_xls");
    ASSERT_TRUE(QFile::link(qEnvironmentVariable("MM_BUILD_DIR") + "/app/cnt_net/qlt_xls/qlt_xls", "cnt_net/qlt_xls/qlt_xls"));
    QDir().mkpath("usb");
    setSystemActions(std::make_unique<RealSystemActions>());
    StatisticsWidget screen(*data);
    screen.show();
    // No folder chosen: nothing happens.
    screen.chooseDirectory = [] { return QString(); };
    click(screen, "_btn_export");
    EXPECT_TRUE(script->questions.isEmpty());
    // A folder, and the question answered No: nothing either.
    screen.chooseDirectory = [] { return QDir("usb").absolutePath(); };
    click(screen, "_btn_export");
    EXPECT_EQ(script->questions, QStringList{"确定是否导出"});
    EXPECT_FALSE(QFile::exists("sql.txt"));
    script->answer = true;
    QSignalSpy done(&screen, &StatisticsFrame::exportDone);
    click(screen, "_btn_export");
    ASSERT_TRUE(done.wait(60000));
    EXPECT_TRUE(done.at(0).at(0).toBool());
    EXPECT_EQ(script->notes.last(), "导出成功！");
    EXPECT_EQ(QDir("usb").entryList({"report_*.xlsx"}).size(), 1);
}

TEST_F(StatisticsScreenTest, TheTemperatureScreenShowsOneGraphPerThermalRegion) {
    TemperatureChartWidget screen(*data);
    screen.show();
    // Live: the day's three temperature regions per detection.
    EXPECT_TRUE(screen.plot()->live());
    EXPECT_EQ(screen.plot()->graphNames().size(), 6);
    EXPECT_TRUE(screen.plot()->graphNames().contains("相机:2_模腔检测_区域:1"));
    // A search for camera 1's product detection pauses the live plot.
    screen.findChild<QComboBox*>("_combo_camera")->setCurrentIndex(1);
    screen.findChild<QComboBox*>("_combo_detect")->setCurrentIndex(1);
    click(screen, "_btn_search");
    EXPECT_FALSE(screen.plot()->live());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.loadingShown(); }, 20000));
    EXPECT_EQ(screen.plot()->graphNames(), QStringList{"相机:1_成品检测_区域:2"});
    // A range without rows shows the single empty graph.
    screen.setRange(QDateTime(kDay.addDays(-3), QTime(0, 0)), QDateTime(kDay.addDays(-3), QTime(1, 0)));
    click(screen, "_btn_search");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.loadingShown(); }, 20000));
    EXPECT_EQ(screen.plot()->graphNames(), QStringList{"相机:0_没有检测_区域:0"});
}

TEST_F(StatisticsScreenTest, PicturesOfBothScreens) {
    StatisticsWidget statistics(*data);
    statistics.setRange(QDateTime(kDay, QTime(8, 0)), QDateTime(kDay, QTime(11, 0)));
    statistics.show();
    snapshot(statistics, "statistics-screen.png");
    statistics.hide();
    TemperatureChartWidget temperatures(*data);
    temperatures.show();
    snapshot(temperatures, "temperature-chart.png");
}

}  // namespace
