// Camera detection parameters on a real PARAM.db: load, save, copy, compare, region deletion and
// the copy rule.

#include "params/DetectParams.h"
#include "text/TextTable.h"
#include "params/FactoryDefaults.h"
#include "regions/Circle.h"
#include "regions/ClustomRect.h"
#include "regions/RePolygon.h"
#include "service/DialogService.h"
#include "support/TestWorkdir.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>
#include <map>

using namespace mm;

namespace {

// The connection name shared by the fixture and by every load and save call. Each test opens its
// own fresh PARAM.db in the work directory.
const char* kConnection = "detectParamsTest";

class DetectParamsTest : public mmtest::WorkdirTest {
protected:
    void SetUp() override
    {
        auto scripted = std::make_unique<ScriptedDialogService>();
        // The raw pointer is taken before ownership moves into setDialogService. It lets tests
        // read the notes the scripted service recorded, and it is only valid while that service
        // stays installed.
        dialogsSeen = scripted.get();
        setDialogService(std::move(scripted));
        ASSERT_TRUE(createParamDb(workdir.file("PARAM.db")));
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", kConnection);
        db.setDatabaseName(workdir.file("PARAM.db"));
        ASSERT_TRUE(db.open());
    }
    void TearDown() override
    {
        // Closed first, then removed by name, so the next test's addDatabase can register the same
        // name. An unattended dialog service is installed afterwards, so dialogsSeen is not used
        // beyond the test.
        QSqlDatabase::database(kConnection).close();
        QSqlDatabase::removeDatabase(kConnection);
        setDialogService(std::make_unique<UnattendedDialogService>());
    }

    QSqlDatabase db() { return QSqlDatabase::database(kConnection); }

    // Binds the values positionally. An ASSERT failure here returns only from this helper, not
    // from the calling test.
    void exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(db());
        ASSERT_TRUE(q.prepare(sql)) << sql.toStdString();
        for (const QVariant& v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << sql.toStdString();
    }
    void setRow(const QString& table, const QString& name, const QString& value)
    {
        // A delete followed by an insert acts as an upsert on name. The insert assumes the table
        // has exactly two columns, name and value.
        exec(QStringLiteral("delete from %1 where name=?").arg(table), {name});
        exec(QStringLiteral("insert into %1 values(?, ?)").arg(table), {name, value});
    }
    std::map<QString, QString> rows(const QString& table)
    {
        std::map<QString, QString> out;
        QSqlQuery q(db());
        // The exec result is not checked, so a missing table gives an empty map.
        q.exec(QStringLiteral("select name, value from %1").arg(table));
        while (q.next())
            out[q.value(0).toString()] = q.value(1).toString();
        return out;
    }

    ScriptedDialogService* dialogsSeen = nullptr;
};

// A record with one region of every shape in detection 0 and one in detection 1.
void fillSample(DetectParams& p, RegionMasks* masks = nullptr)
{
    p.appendRegion(0, new ClustomRect(QRect(QPoint(50, 50), QPoint(100, 100))), 3, 25, 100,
                   FunctionDefect, masks);
    p.appendRegion(0, new Circle(300, 300, 60, 20), 12800, 80, 500, FunctionSpot, masks);
    auto* poly = new RePolygon;
    for (QPoint v : {QPoint(400, 400), QPoint(500, 420), QPoint(450, 500)})
        poly->addPoint(v);
    p.appendRegion(0, poly, 0, 50, 100, FunctionBlackArea, masks);
    p.appendRegion(1, new ClustomRect(QRect(10, 10, 40, 40)), 0, 0, 0, FunctionIgnoreArea, masks);
    // Output numbers are indexed by region only; detection 0 owns them. Saving writes this 4 into
    // the output field of ROI0-1.
    p.outputNumber[1] = 4;
    // Appears as the fifth number of the detect0 row: the count comes first, then reserved[0..7].
    p.detectReserved[0][3] = 77;
}

}  // namespace

TEST_F(DetectParamsTest, FactoryTableLoadsEightEmptyDetections)
{
    DetectParams p(0);
    ASSERT_TRUE(p.load(1280, 1024, nullptr, kConnection));
    for (int d = 0; d < kMaxDetections; ++d) {
        EXPECT_EQ(p.regionCount[d], 0);
        EXPECT_TRUE(p.regions[d].isEmpty());
    }
    // A factory table loads with no region in any detection and no note shown.
    EXPECT_TRUE(dialogsSeen->notes.isEmpty());
}

TEST_F(DetectParamsTest, EmptyTableGainsTheEightDetectionRows)
{
    // Loading an emptied table writes detect0..detect7 back with "0". Missing region rows, by
    // contrast, are never written during load.
    exec("delete from cammer2");
    DetectParams p(2);
    ASSERT_TRUE(p.load(1280, 1024, nullptr, kConnection));
    const auto r = rows("cammer2");
    ASSERT_EQ(r.size(), 8u);
    for (int d = 0; d < 8; ++d)
        EXPECT_EQ(r.at(QStringLiteral("detect%1").arg(d)), "0");
}

TEST_F(DetectParamsTest, MissingTableIsCreatedEmpty)
{
    exec("drop table cammer5");
    DetectParams p(5);
    ASSERT_TRUE(p.load(640, 480, nullptr, kConnection));
    EXPECT_EQ(rows("cammer5").size(), 8u);
}

TEST_F(DetectParamsTest, RowsLoadWithClampedGeometryAndMasks)
{
    // The detect row holds the region count, followed by eight reserved numbers.
    setRow("cammer0", "detect0", "4 0 0 0 0 0 0 0 0");
    // A region row holds A, B, C, function, shape, output, a point count, then geometry. The
    // rectangle 0,1 to 5000,5000 is clamped three pixels inside 1280×1024, giving 3,3 to
    // 1277,1021.
    setRow("cammer0", "ROI0-0", "3 25 100 0 1 0 0 1 1 5000 5000");
    // Unknown shape 7 loads as a rectangle while its stored code is kept. Output 9 is rejected and
    // becomes 0.
    setRow("cammer0", "ROI0-1", "3 25 100 0 7 9 0 60 60 120 140");      // shape 7, output 9
    // A circle centred at 10,10 with radius 50 shrinks to radius 7, so that it stays three pixels
    // inside the image: 10 - 3 = 7.
    setRow("cammer0", "ROI0-2", "1 2 3 6 4 2 0 10 10 50");               // circle at the corner
    // ROI0-3 missing: the default rectangle
    RegionMasks masks;
    DetectParams p(0);
    ASSERT_TRUE(p.load(1280, 1024, &masks, kConnection));
    ASSERT_EQ(p.regions[0].size(), 4);
    EXPECT_EQ(p.regions[0][0]->bounds, QRect(QPoint(3, 3), QPoint(1277, 1021)));
    EXPECT_EQ(p.regions[0][1]->shapeType(), ShapeRectangle);
    EXPECT_EQ(p.shapeCode[0][1], 7);  // kept as stored
    EXPECT_EQ(p.outputNumber[1], 0);
    EXPECT_EQ(p.outputNumber[2], 2);
    EXPECT_EQ(static_cast<Circle*>(p.regions[0][2])->radius, 7);
    EXPECT_EQ(p.functionCode[0][2], FunctionSimilarity);
    // The missing ROI0-3 gets the rectangle 50,50 to 100,100 with A=3, B=25 and C=100.
    EXPECT_EQ(p.regions[0][3]->bounds, QRect(QPoint(50, 50), QPoint(100, 100)));
    EXPECT_EQ(p.paramA[0][3], 3);
    EXPECT_EQ(p.paramB[0][3], 25);
    EXPECT_EQ(p.paramC[0][3], 100);
    EXPECT_FALSE(rows("cammer0").count("ROI0-3"));  // nothing written while loading
    for (int i = 0; i < 4; ++i) {
        // Each mask is allocated with its region's bounding width and height.
        EXPECT_EQ(masks.mask[0][i].cols, p.regions[0][i]->bounds.width()) << i;
        EXPECT_EQ(masks.mask[0][i].rows, p.regions[0][i]->bounds.height()) << i;
    }
}

TEST_F(DetectParamsTest, NumbersThatDoNotFitAreRepairedNotWrapped)
{
    setRow("cammer0", "detect0", "5 0 0 99999999999 0 0 0 0 0");
    setRow("cammer0", "ROI0-0", "7 40 260 99 1 0 0 10 10 60 60");                  // unknown function
    setRow("cammer0", "ROI0-1", "12800 80 99999999999 1 1 0 0 10 10 60 60");       // spot, maximum area
    // Values beyond int are caught before conversion. For example, -4294967196 would truncate to
    // 100, but instead it falls back to the defect default B of 25.
    setRow("cammer0", "ROI0-2", "3 -4294967196 100 0 1 0 0 10 10 60 60");          // would wrap to 100
    setRow("cammer0", "ROI0-3", "0 200 100 5 1 4294967297 0 10 10 60 60");         // output would wrap to 1
    setRow("cammer0", "ROI0-4", "0 0 0 -1 1 0 0 10 10 60 60");                     // negative function
    setRow("cammer1", "detect0", "4294967297 0 0 0 0 0 0 0 0");                    // count would wrap to 1
    DetectParams p(0);
    ASSERT_TRUE(p.load(1280, 1024, nullptr, kConnection));
    ASSERT_EQ(p.regionCount[0], 5);
    EXPECT_EQ(p.detectReserved[0][2], 0);
    // An unknown function is inspected for defects with the operator's stored numbers.
    const int stored[2][3] = {{7, 40, 260}, {0, 0, 0}};
    for (int k = 0; k < 2; ++k) {
        const int i = k == 0 ? 0 : 4;
        // Function 99 and function -1 both become FunctionDefect, and their A, B and C stay as
        // stored.
        EXPECT_EQ(p.functionCode[0][i], FunctionDefect) << i;
        EXPECT_EQ(p.paramA[0][i], stored[k][0]) << i;
        EXPECT_EQ(p.paramB[0][i], stored[k][1]) << i;
        EXPECT_EQ(p.paramC[0][i], stored[k][2]) << i;
    }
    // A number that does not fit takes the value the function gives a new region.
    EXPECT_EQ(p.functionCode[0][1], FunctionSpot);
    EXPECT_EQ(p.paramA[0][1], 12800);
    // Only the overflowing number is replaced. Spot's default C is 500, while A=12800 from the row
    // is kept.
    EXPECT_EQ(p.paramC[0][1], 500);
    EXPECT_EQ(p.paramB[0][2], 25);
    EXPECT_EQ(p.functionCode[0][3], FunctionWhiteArea);
    EXPECT_EQ(p.paramB[0][3], 200);
    EXPECT_EQ(p.outputNumber[3], 0);
    // The count is per detection, not per repaired field. Compare 2 further down, where two
    // detections are emptied.
    EXPECT_EQ(p.damagedDetections, 1);  // one note for all of the camera's repairs

    DetectParams other(1);
    ASSERT_TRUE(other.load(1280, 1024, nullptr, kConnection));
    EXPECT_EQ(other.regionCount[0], 0);
    EXPECT_EQ(other.damagedDetections, 1);

    // Saving writes the repaired numbers; the next load needs no repair.
    ASSERT_TRUE(p.save(kConnection));
    // The save writes function 0 in place of 99 and keeps 7 40 260, so a reload finds nothing to
    // repair.
    EXPECT_EQ(rows("cammer0").at("ROI0-0"), "7 40 260 0 1 0 0 10 10 60 60");
    DetectParams again(0);
    ASSERT_TRUE(again.load(1280, 1024, nullptr, kConnection));
    EXPECT_TRUE(again == p);
    EXPECT_EQ(again.damagedDetections, 0);
}

TEST_F(DetectParamsTest, TooManyRegionsWarnsAndEmptiesTheDetection)
{
    // A count of 51 is too many and -2 is negative. Both detections are emptied, and the save then
    // writes count 0 and deletes ROI0-0.
    setRow("cammer0", "detect0", "51 0 0 0 0 0 0 0 0");
    setRow("cammer0", "detect1", "-2 0 0 0 0 0 0 0 0");
    setRow("cammer0", "ROI0-0", "3 25 100 0 1 0 0 50 50 100 100");
    DetectParams p(0);
    ASSERT_TRUE(p.load(1280, 1024, nullptr, kConnection));
    EXPECT_EQ(p.regionCount[0], 0);
    EXPECT_EQ(p.regionCount[1], 0);
    EXPECT_EQ(p.damagedDetections, 2);
    ASSERT_TRUE(p.save(kConnection));
    const auto r = rows("cammer0");
    EXPECT_EQ(r.at("detect0"), "0 0 0 0 0 0 0 0 0");
    EXPECT_FALSE(r.count("ROI0-0"));
}

TEST_F(DetectParamsTest, SaveWritesTheRowTextsAndLoadsBackEqual)
{
    DetectParams p(3);
    fillSample(p);
    ASSERT_TRUE(p.save(kConnection));
    const auto r = rows("cammer3");
    EXPECT_EQ(r.at("detect0"), "3 0 0 0 77 0 0 0 0");
    EXPECT_EQ(r.at("ROI0-0"), "3 25 100 0 1 0 0 50 50 100 100");
    // The circle's last field packs the inner radius in the upper 16 bits and the radius in the
    // lower: 20 * 65536 + 60. Output 4 comes from outputNumber[1].
    EXPECT_EQ(r.at("ROI0-1"), QStringLiteral("12800 80 500 1 4 4 0 300 300 %1").arg(20 * 65536 + 60));
    // A polygon row gives the point count 3, then x y pairs, each followed by a space, including
    // the last.
    EXPECT_EQ(r.at("ROI0-2"), "0 50 100 4 2 0 3 400 400 500 420 450 500 ");
    // QRect(10,10,40,40) is stored by its inclusive corners, 10,10 and 49,49.
    EXPECT_EQ(r.at("ROI1-0"), "0 0 0 2 1 0 0 10 10 49 49");

    DetectParams back(3);
    ASSERT_TRUE(back.load(1280, 1024, nullptr, kConnection));
    // The detection-1 region shares output slot 0 with region 0 of detection 0.
    EXPECT_TRUE(back == p);
}

TEST_F(DetectParamsTest, ShrinkingADetectionDeletesTheRowsBehind)
{
    DetectParams p(0);
    for (int i = 0; i < 5; ++i)
        p.appendRegion(0, new ClustomRect(QRect(10 * i + 5, 5, 8, 8)), 3, 25, 100, 0);
    ASSERT_TRUE(p.save(kConnection));
    EXPECT_TRUE(rows("cammer0").count("ROI0-4"));
    // Deleting the last two regions and saving removes ROI0-3 and ROI0-4. The detect0 row then
    // starts with count 3.
    p.deleteRegion(0, 4, nullptr);
    p.deleteRegion(0, 3, nullptr);
    ASSERT_TRUE(p.save(kConnection));
    const auto r = rows("cammer0");
    EXPECT_TRUE(r.count("ROI0-2"));
    EXPECT_FALSE(r.count("ROI0-3"));
    EXPECT_FALSE(r.count("ROI0-4"));
    EXPECT_EQ(r.at("detect0").left(2), "3 ");
}

TEST_F(DetectParamsTest, AFailedSaveLeavesThePreviousTableWhole)
{
    DetectParams before(0);
    fillSample(before);
    ASSERT_TRUE(before.save(kConnection));
    const auto saved = rows("cammer0");

    // The disk refuses the fifth region row halfway through the save.
    exec("create trigger refuse before insert on cammer0 when new.name='ROI0-4' "
         "begin select raise(abort, 'disk full'); end");
    DetectParams after(before);
    after.clearRegions(0);
    for (int i = 0; i < 6; ++i)
        after.appendRegion(0, new ClustomRect(QRect(20 * i + 5, 5, 10, 10)), 1, 2, 3, 0);
    EXPECT_FALSE(after.save(kConnection));
    EXPECT_EQ(rows("cammer0"), saved);
}

TEST_F(DetectParamsTest, SavingInsideACallersTransactionCommitsWithIt)
{
    DetectParams p(1);
    fillSample(p);
    ASSERT_TRUE(db().transaction());
    // Saving inside a transaction the caller already opened succeeds, and its rows persist once
    // the caller commits.
    ASSERT_TRUE(p.save(kConnection));
    ASSERT_TRUE(db().commit());
    EXPECT_EQ(rows("cammer1").at("ROI0-0"), "3 25 100 0 1 0 0 50 50 100 100");
}

TEST_F(DetectParamsTest, SavingTheWorkingRecordAppliesTheCopyRule)
{
    DetectParams saved(0), working(0);
    RegionMasks savedMasks, workingMasks;
    working.appendRegion(0, new Circle(100, 100, 30), 1, 2, 3, FunctionDefect, &workingMasks);
    working.appendRegion(1, new ClustomRect(QRect(5, 5, 20, 20)), 4, 5, 6, FunctionSpot, &workingMasks);
    // With the last flag true on machine type 0, detection 0's circle and its 1, 2 and 3 replace
    // detection 1 in the saved record. The saved mask is 60 wide, which is twice radius 30.
    ASSERT_TRUE(saveWorkingRecord(saved, savedMasks, working, workingMasks, true, 0, true, kConnection));
    EXPECT_EQ(saved.regionCount[1], 1);
    EXPECT_EQ(saved.regions[1][0]->shapeType(), ShapeCircle);
    EXPECT_EQ(savedMasks.mask[1][0].cols, 60);
    EXPECT_TRUE(working == saved);
    EXPECT_EQ(workingMasks.mask[1][0].cols, 60);
    // Working is brought equal to saved, but its masks keep their own buffers rather than sharing
    // the saved ones.
    EXPECT_NE(workingMasks.mask[1][0].data, savedMasks.mask[1][0].data);
    EXPECT_EQ(rows("cammer0").at("ROI1-0"), QStringLiteral("1 2 3 0 4 0 0 100 100 30"));

    // Copy rule off (detection 0 disabled): every mask follows its own region.
    working.clearRegions(1);
    working.appendRegion(1, new ClustomRect(QRect(5, 5, 20, 20)), 4, 5, 6, FunctionSpot, &workingMasks);
    // With the rule off, detection 1 keeps its 20-wide rectangle and its own mask.
    ASSERT_TRUE(saveWorkingRecord(saved, savedMasks, working, workingMasks, true, 0, false, kConnection));
    EXPECT_EQ(saved.regions[1][0]->shapeType(), ShapeRectangle);
    EXPECT_EQ(savedMasks.mask[1][0].cols, 20);
}

TEST_F(DetectParamsTest, LargePolygonRowLoadsAtMostItsCapacity)
{
    QString row = "0 0 0 0 2 0 9000 ";
    // 9000 points with x in 10..1009 and y in 10..18. Loading stops at RePolygon::kMaxPoints.
    for (int i = 0; i < 9000; ++i)
        row += QStringLiteral("%1 %2 ").arg(10 + i % 1000).arg(10 + i / 1000);
    setRow("cammer0", "detect0", "1 0 0 0 0 0 0 0 0");
    setRow("cammer0", "ROI0-0", row);
    DetectParams p(0);
    ASSERT_TRUE(p.load(1280, 1024, nullptr, kConnection));
    ASSERT_EQ(p.regions[0].size(), 1);
    EXPECT_EQ(p.regions[0][0]->partCount(), RePolygon::kMaxPoints);
}

TEST_F(DetectParamsTest, InvalidCameraIndexTouchesNoTable)
{
    DetectParams p(8);
    // Camera 8 has no table, so load and save both fail. The table name is "cammer" followed by
    // the index.
    EXPECT_FALSE(p.load(1280, 1024, nullptr, kConnection));
    EXPECT_FALSE(p.save(kConnection));
    EXPECT_TRUE(DetectParams::tableName(-1).isEmpty());
    EXPECT_EQ(DetectParams::tableName(7), "cammer7");
}

TEST(DetectParams, CopyIsDeepAndEqualityLooksAtEveryRegion)
{
    DetectParams a(1);
    fillSample(a);
    DetectParams b(0);
    b = a;
    EXPECT_TRUE(a == b);
    // Assignment clones every region. Changing the copy's inner radius then makes == false.
    ASSERT_NE(a.regions[0][1], b.regions[0][1]);  // cloned, not shared
    static_cast<Circle*>(b.regions[0][1])->innerRadius = 21;
    EXPECT_FALSE(a == b);
    b = a;
    b.detectReserved[7][7] = 1;
    EXPECT_FALSE(a == b);
    b = a;
    // The region is appended to the list directly without raising regionCount, so == must compare
    // the lists themselves.
    b.regions[1].append(new ClustomRect(QRect(1, 1, 5, 5)));  // counts equal, lists differ
    EXPECT_FALSE(a == b);
}

TEST(DetectParams, DeletingARegionMovesTheOnesBehindForward)
{
    for (int d : {0, 1}) {
        DetectParams p(0);
        RegionMasks masks;
        for (int i = 0; i < 4; ++i) {
            p.appendRegion(d, new ClustomRect(QRect(5, 5, 10 + i, 10)), 10 + i, 20 + i, 30 + i, i, &masks);
            p.outputNumber[i] = i + 1;
        }
        // Returns the removed region's bounds. Later regions, parameters and masks move forward by
        // one: A at index 1 becomes 12, which came from index 2. The freed last mask slot is left
        // empty.
        const QRect removed = p.deleteRegion(d, 1, &masks);
        EXPECT_EQ(removed, QRect(5, 5, 11, 10));
        EXPECT_EQ(p.regionCount[d], 3);
        EXPECT_EQ(p.paramA[d][1], 12);
        EXPECT_EQ(p.paramB[d][2], 23);
        EXPECT_EQ(p.paramC[d][1], 32);
        EXPECT_EQ(p.functionCode[d][2], 3);
        EXPECT_EQ(masks.mask[d][1].cols, 12);
        EXPECT_TRUE(masks.mask[d][3].empty());
        EXPECT_EQ(p.regions[d][1]->bounds.width(), 12);
        // Only detection 0 owns the output numbers.
        EXPECT_EQ(p.outputNumber[1], d == 0 ? 3 : 2);
        // An index past the end deletes nothing and returns a null rectangle.
        EXPECT_TRUE(p.deleteRegion(d, 7, &masks).isNull());
    }
}

TEST(DetectParams, CopyRuleFollowsTheMachineType)
{
    struct Case { bool sync; int type; bool d0; bool active; } cases[] = {
        {false, 1, true, false}, {true, 0, false, false}, {true, 0, true, true},
        {true, 1, false, true}, {true, 2, false, true}, {true, 3, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(copyRuleActive(c.sync, c.type, c.d0), c.active) << c.type;

    DetectParams p(0);
    RegionMasks masks;
    p.appendRegion(0, new Circle(100, 100, 30), 1, 2, 3, FunctionDefect, &masks);
    p.appendRegion(1, new ClustomRect(QRect(5, 5, 20, 20)), 4, 5, 6, FunctionSpot, &masks);
    p.appendRegion(3, new ClustomRect(QRect(7, 7, 2, 2)), 0, 0, 0, 0, &masks);
    p.appendRegion(3, new ClustomRect(QRect(9, 9, 2, 2)), 0, 0, 0, 0, &masks);
    // For type 1, detection 1 replaces detection 3 and detection 0 replaces detection 2. Detection
    // 3 drops from two regions to one, its second mask is emptied, and the copied masks are
    // rebuilt at 60 wide.
    CopyPara(p, &masks, 1);
    EXPECT_EQ(p.regionCount[3], 1);
    EXPECT_TRUE(p.regions[3][0]->sameAs(*p.regions[1][0]));
    EXPECT_EQ(p.paramA[3][0], 4);
    EXPECT_TRUE(masks.mask[3][1].empty());
    EXPECT_TRUE(p.regions[2][0]->sameAs(*p.regions[0][0]));
    EXPECT_EQ(p.functionCode[2][0], FunctionDefect);
    EXPECT_EQ(masks.mask[2][0].cols, 60);
    EXPECT_TRUE(copyRuleOverwrites(1, 2));
    EXPECT_FALSE(copyRuleOverwrites(1, 1));

    // For type 0, detection 0 replaces detection 1, so the circle arrives there.
    CopyPara(p, &masks, 0);
    EXPECT_EQ(p.regionCount[1], 1);
    EXPECT_EQ(p.regions[1][0]->shapeType(), ShapeCircle);
    EXPECT_TRUE(copyRuleOverwrites(0, 1));
}

TEST(DetectParams, FunctionDefaultsTable)
{
    struct Case { int function; int a; int b; int c; } cases[] = {
        {FunctionDefect, 4, 25, 200}, {FunctionIgnoreArea, 4, 25, 200}, {FunctionSpot, 12800, 80, 500},
        {FunctionTarget, 10, 10, 10}, {FunctionBlackArea, -1, 50, 100}, {FunctionWhiteArea, -1, 200, 100},
        {FunctionSimilarity, -1, 80, -1}, {FunctionWhiteCount, 1, 128, 100},
        {FunctionTemperature, 90, 65616, 1310840}, {FunctionAngle, 1, 1, 1},
    };
    for (const Case& c : cases) {
        DetectParams p(0);
        p.paramA[2][5] = p.paramB[2][5] = p.paramC[2][5] = -1;
        applyFunctionDefaults(p, 2, 5, c.function, 4, 200);
        EXPECT_EQ(p.functionCode[2][5], c.function);
        EXPECT_EQ(p.paramA[2][5], c.a) << c.function;
        EXPECT_EQ(p.paramB[2][5], c.b) << c.function;
        EXPECT_EQ(p.paramC[2][5], c.c) << c.function;
    }
}

TEST(DetectParams, TemperatureAlarmHalvesReadFromTheNumbersThatHoldThem)
{
    DetectParams p(0);
    applyFunctionDefaults(p, 1, 3, FunctionTemperature, 3, 100);
    TemperatureAlarm t = temperatureAlarm(p, 1, 3);
    // From the Temperature defaults: A=90 gives emissivity 90 with compensation 0, B=65536+80
    // gives type 1 and low alarm 80, and C=20*65536+120 gives reflection 20 and high alarm 120.
    EXPECT_EQ(t.emissivity, 90);
    EXPECT_EQ(t.compensation, 0);
    EXPECT_EQ(t.lowAlarm, 80);
    EXPECT_EQ(t.type, 1);
    EXPECT_EQ(t.highAlarm, 120);
    EXPECT_EQ(t.reflection, 20);

    // Both halves are signed: the lowest alarm, a negative compensation and reflection.
    p.paramA[1][3] = packHalves(100, -100);
    // packHalves puts its first argument in the low 16 bits as two's complement and its second in
    // the high 16 bits. So -40 becomes 65536-40 below, and 3 goes above.
    p.paramB[1][3] = packHalves(-40, 3);
    p.paramC[1][3] = packHalves(600, -1);
    t = temperatureAlarm(p, 1, 3);
    EXPECT_EQ(t.emissivity, 100);
    EXPECT_EQ(t.compensation, -100);
    EXPECT_EQ(t.lowAlarm, -40);
    EXPECT_EQ(t.type, 3);
    EXPECT_EQ(t.highAlarm, 600);
    EXPECT_EQ(t.reflection, -1);
    EXPECT_EQ(p.paramB[1][3], 3 * 65536 + 65536 - 40);  // as stored in the region row
    // A detection index past the end reads as type 0.
    EXPECT_EQ(temperatureAlarm(p, 8, 0).type, 0);         // no such detection
}

TEST(DetectParams, HandOverIsRegisteredUnderItsDriverName)
{
    DetectParams p(4);
    const QVariant v = detectParamsHandOver(&p);
    // The variant carries the pointer under the registered type name "CammerSingleton *".
    // Unpacking a variant of any other type gives nullptr.
    EXPECT_EQ(QMetaType::type("CammerSingleton *"), v.userType());
    EXPECT_EQ(detectParamsFromHandOver(v), &p);
    EXPECT_EQ(detectParamsFromHandOver(QVariant(5)), nullptr);
}
