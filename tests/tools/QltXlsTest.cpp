// The spreadsheet exporter run as the monitor runs it, on day files and sql.txt made by the
// store; the workbook is read back (sheets, a few cells, row counts), and bad input is refused.

#include "records/ResultStatistics.h"
#include "records/TemperatureChartData.h"
#include "support/TestWorkdir.h"
#include "support/ZipReader.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace mm;

namespace {

// The exporter binary is looked up in the build tree named by MM_BUILD_DIR.
QString exporter() { return qEnvironmentVariable("MM_BUILD_DIR") + "/app/cnt_net/qlt_xls/qlt_xls"; }

// Fills a store file with cycles one minute apart from 9:00, each with one row per camera for
// detection 0. Camera 1 rows have one region and camera 2 rows have two; the second holds 40 plus
// the cycle index, so cycle 3 reads 43 and is the only NG row.
void addRows(const QString& file, const QDate& day, int cycles) {
    ASSERT_TRUE(ResultStatistics::createStoreFile(file));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        db.transaction();
        QSqlQuery q(db);
        q.prepare("insert into res_report(roundstart, detectstart, idx_camera, idx_detect, roi_detail, roi_result, "
                  "result, description) values(?, ?, ?, ?, ?, ?, ?, '')");
        for (int i = 0; i < cycles; ++i) {
            // Cycle i starts at 9:00 plus i minutes, and its detection start is 300 ms later.
            const QDateTime t(day, QTime(9, 0).addSecs(60 * i));
            for (int camera = 0; camera < 2; ++camera) {
                // Camera 2 has a temperature region; its cycle 3 is NG.
                const bool ng = camera == 1 && i == 3;
                q.addBindValue(reportTime(t));
                q.addBindValue(reportTime(t.addMSecs(300)));
                q.addBindValue(camera);
                q.addBindValue(0);
                q.addBindValue(camera == 0 ? "[[0,12,0,800]]" : QString("[[1,5,0,1600],[9,%1,20,80,1]]").arg(40 + i));
                // An NG row has its second region failing and an overall result of 0; every other
                // row passes all its regions.
                q.addBindValue(ng ? "[1,0]" : camera == 0 ? "[1]" : "[1,1]");
                q.addBindValue(ng ? 0 : 1);
                ASSERT_TRUE(q.exec());
            }
        }
        db.commit();
        db.close();
    }
    // The inner scope ends every handle on the named connection first, because Qt requires this
    // before removeDatabase.
    QSqlDatabase::removeDatabase("fill");
}

// Counts rows by their opening tag, so the header row is counted as well.
int rowsOf(const QByteArray& sheetXml) { return int(sheetXml.count("<row ")); }

class QltXlsTest : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        QDir().mkpath("ResStatistics");
        QDir().mkpath("usb");
        // The chart data's clock is fixed at noon on the last day, so the filtered range and the
        // day files do not depend on when the test runs.
        TemperatureChartData::hooks().now = [] { return QDateTime(QDate(2026, 12, 13), QTime(12, 0)); };
    }
    // Restoring the default hooks keeps the fixed clock from reaching other tests.
    void TearDown() override { TemperatureChartData::hooks() = TemperatureChartData::Hooks{}; }

    // Runs the exporter; its exit code and output.
    int run(const QStringList& args, QString* output) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(exporter(), args);
        // A run that takes longer than a minute fails the test, but its exit code and output are
        // still read.
        EXPECT_TRUE(p.waitForFinished(60000));
        *output = QString::fromUtf8(p.readAll());
        return p.exitCode();
    }
    QString workbook() {
        // Exactly one workbook is expected; none or several give an empty path, and readZip then
        // returns an empty map.
        const QStringList files = QDir("usb").entryList({"*.xlsx"});
        return files.size() == 1 ? "usb/" + files[0] : QString();
    }
};

// An older day file for the 11th and the live file for the 13th give 5 + 4 = 9 cycles.
// TemperatureChartData writes the export queries to sql.txt from a filter that spans both.
TEST_F(QltXlsTest, ATemperatureExportOverThreeDaysWritesReportSummaryAndChartSheets) {
    addRows("ResStatistics/2026-12-11.db", QDate(2026, 12, 11), 5);
    addRows(ResultStatistics::liveFile(), QDate(2026, 12, 13), 4);
    {
        TemperatureChartData data;
        ReportFilter f;
        f.from = QDateTime(QDate(2026, 12, 11), QTime(0, 0));
        f.to = QDateTime(QDate(2026, 12, 13), QTime(23, 0));
        data.setFilter(f);
        ASSERT_TRUE(mmtest::writeFile("sql.txt", data.exportQueries().toUtf8()));
    }
    QString out;
    // The options are given here as --name=value and in the next test as separate words; both
    // forms are accepted.
    ASSERT_EQ(run({"--type=2", "--func=-1", "--savePath=usb", "--workPath=" + QDir::currentPath()}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.endsWith("export finished\r\n")) << out.toStdString();
    const auto zip = mmtest::readZip(workbook());
    const QString names = QString::fromUtf8(zip.value("xl/workbook.xml"));
    EXPECT_TRUE(names.contains("name=\"报表\"") && names.contains("name=\"汇总\"") && names.contains("name=\"温度_C2_D1_R2\""))
        << names.toStdString();
    // 9 cycles: 9 rows of camera 1 with one region, 9 of camera 2 with two; and the header.
    const QByteArray report = zip.value("xl/worksheets/sheet1.xml");
    EXPECT_EQ(rowsOf(report), 1 + 9 + 18);
    EXPECT_TRUE(report.contains("<t>2026-12-11 09:00:00.000</t>"));
    EXPECT_TRUE(report.contains("<t>温度报警</t>"));
    // Summary: camera 1 and 2 with 9 pictures each, camera 2 with one NG a day; all: 9 cycles, 2 NG.
    const QString summary = QString::fromUtf8(zip.value("xl/worksheets/sheet2.xml"));
    // A header row, one row per camera and an all-cameras row make 4 rows.
    EXPECT_EQ(rowsOf(summary.toUtf8()), 4);
    // Row 3 is camera 2, with 9 pictures and 2 NG, so its NG share is 2 / 9 = 22.2%.
    EXPECT_TRUE(summary.contains(QRegularExpression("<row r=\"3\"><c r=\"A3\"[^>]*><is><t>2</t>.*<v>9</v>.*<v>2</v>.*<v>22.2")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QRegularExpression("<row r=\"4\"><c r=\"A4\"[^>]*><is><t>全部</t>.*<v>9</v>.*<v>2</v>")))
        << summary.toStdString();
    // The temperature sheet holds 9 points and a native line chart.
    EXPECT_EQ(rowsOf(zip.value("xl/worksheets/sheet3.xml")), 10);
    EXPECT_TRUE(zip.value("xl/charts/chart1.xml").contains("<c:lineChart>"));
}

// The query ends at 9:01:30, so the third cycle at 9:02 falls outside the range. Function 9 then
// keeps only camera 2's rows, because only they carry a region whose entry begins with 9.
TEST_F(QltXlsTest, AFunctionFilterKeepsOnlyItsRegionsAndAReportExportHasNoCharts) {
    addRows(ResultStatistics::liveFile(), QDate(2026, 12, 13), 3);
    ASSERT_TRUE(mmtest::writeFile("sql.txt", (reportQuery(QDateTime(QDate(2026, 12, 13), QTime(0, 0)),
                                                          QDateTime(QDate(2026, 12, 13), QTime(9, 1, 30)), 1, 0) + "\n").toUtf8()));
    QString out;
    ASSERT_EQ(run({"--type", "1", "--func", "9", "--savePath", "usb", "--workPath", QDir::currentPath()}, &out), 0) << out.toStdString();
    const auto zip = mmtest::readZip(workbook());
    EXPECT_EQ(rowsOf(zip.value("xl/worksheets/sheet1.xml")), 1 + 2);  // cycles at 9:00 and 9:01, camera 2
    // A type 1 export writes no chart part.
    EXPECT_FALSE(zip.contains("xl/charts/chart1.xml"));
}

// Each case rewrites sql.txt and then expects a non-zero exit, the expected message and no success
// line.
TEST_F(QltXlsTest, BadInputIsAClearMessageAndANonZeroExit) {
    addRows(ResultStatistics::liveFile(), QDate(2026, 12, 13), 1);
    struct Case {
        QByteArray sql;
        QStringList args;
        QString message;
    };
    const QStringList good{"--type=1", "--func=-1", "--savePath=usb", "--workPath=" + QDir::currentPath()};
    // The first two cases have valid options but a sql.txt that is not a plain report query. The
    // remaining cases fail on their options: an unknown type, a save folder that does not exist
    // and missing required options.
    for (const Case& c : {Case{"select * from res_report; drop table res_report\n", good, "not a report query"},
                          Case{"delete from res_report\n", good, "not a report query"},
                          Case{"", {"--type=7", "--savePath=usb", "--workPath=."}, "bad value for --type"},
                          Case{"", {"--type=1", "--savePath=missing", "--workPath=."}, "does not exist"},
                          Case{"", {"--type=1"}, "are needed"}}) {
        // The option cases also write an empty sql.txt, so no query left from an earlier case is
        // still there when they run.
        ASSERT_TRUE(mmtest::writeFile("sql.txt", c.sql));
        QString out;
        EXPECT_NE(run(c.args, &out), 0) << c.sql.toStdString();
        EXPECT_TRUE(out.contains(c.message)) << out.toStdString();
        EXPECT_FALSE(out.contains("export finished"));
    }
    // No failing run leaves a workbook behind.
    EXPECT_TRUE(QDir("usb").entryList({"*.xlsx"}).isEmpty());
}

}  // namespace
