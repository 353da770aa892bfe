// The change-log sentences of the area editor's save and the rule that asks for new positioning
// models, each over a table of edits made to a copy of a saved record.

#include "core/ParamChangeLog.h"
#include "params/DetectParams.h"
#include "regions/Circle.h"
#include "regions/ClustomRect.h"
#include "text/TextTable.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mm;

namespace {

constexpr int kW = 640, kH = 480;

// The function code comes second here but last in appendRegion, so every case names it right after
// the detection. The default rectangle is 40 by 30 at (10, 10), and each call hands appendRegion a
// newly allocated region.
void addRect(DetectParams& p, int d, int function, int a, int b, int c, QRect r = QRect(10, 10, 40, 30)) {
    p.appendRegion(d, new ClustomRect(r), a, b, c, function);
}
// Every circle sits at the same centre and radius, so a circle added to both sides never counts as
// moved.
void addCircle(DetectParams& p, int d, int function, int a, int b, int c) {
    p.appendRegion(d, new Circle(100, 100, 20), a, b, c, function);
}
// Overwrites the function and all three packed parameters of region k of detection d in place and
// leaves its shape alone. Only function and parameter clauses can follow from it.
void setParams(DetectParams& p, int d, int k, int function, int a, int b, int c) {
    p.functionCode[d][k] = function;
    p.paramA[d][k] = a;
    p.paramB[d][k] = b;
    p.paramC[d][k] = c;
}

// A temperature region: emissivity 90, compensation -5, low alarm 80, type 1, high alarm 120,
// reflection temperature 20.
const int kTempA = packHalves(90, -5), kTempB = packHalves(80, 1), kTempC = packHalves(120, 20);

using Edit = std::function<void(DetectParams& saved, DetectParams& working)>;

// One table row: the saved record is built, copied, and the copy edited. The sentences for that
// difference must equal expected, line by line and in order.
struct SentenceCase {
    const char* name;
    Edit saved;    // builds the saved record
    Edit working;  // edits the working copy of it
    QStringList expected;
    // The defaults are Chinese, camera 0, two detections and no left and right sides. Only the
    // last cases override them, in the order language, camera, detections, sided.
    int language = SimplifiedChinese;
    int camera = 0;
    int detections = 2;
    bool sided = false;
};

// A no-op edit, usable as either side: on the saved side it leaves an empty record, on the working
// side an unchanged copy.
void none(DetectParams&, DetectParams&) {}

// The expected texts are UTF-8 literals, so they are decoded explicitly rather than through the
// default narrow-string conversion.
QString zh(const char* s) { return QString::fromUtf8(s); }

std::vector<SentenceCase> sentenceCases() {
    // The sentence prefix of detection 0 on camera 0, which the text numbers as camera 1.
    // Detection 1 has a different prefix, spelled out in its cases.
    const QString product = zh("1号相机成品检测");
    return {
        {"UnchangedGivesNothing",
         [](DetectParams& s, DetectParams&) {
             // One region in each of the two detections and no edit, so neither side differs and
             // the list stays empty.
             addRect(s, 0, FunctionDefect, 3, 25, 100);
             addRect(s, 1, FunctionTemperature, kTempA, kTempB, kTempC);
         },
         none, {}},
        {"MovedRectangle",
         [](DetectParams& s, DetectParams&) { addRect(s, 0, FunctionDefect, 3, 25, 100); },
         [](DetectParams&, DetectParams& w) { w.regions[0][0]->translate(5, 0, kW, kH); },
         {product + zh("修改了矩形区域1，功能是缺陷检测，检测位置被修改")}},
        {"LowTemperatureAlarmOnly",
         [](DetectParams& s, DetectParams&) {
             // Only the first half of paramB changes, from 90 to 95, while the type in its second
             // half stays 1. Exactly one clause results.
             addRect(s, 0, FunctionTemperature, kTempA, packHalves(90, 1), kTempC);
         },
         [](DetectParams&, DetectParams& w) { w.paramB[0][0] = packHalves(95, 1); },
         {product + zh("修改了矩形区域1，功能是温度警报，低温警报从90改为95")}},
        {"EveryTemperatureClauseInOrder",
         [](DetectParams& s, DetectParams&) { addRect(s, 0, FunctionTemperature, kTempA, kTempB, kTempC); },
         [](DetectParams&, DetectParams& w) {
             // All six halves change at once. The expected clauses come in a fixed order: paramB
             // first half, paramC first half, paramA first half, paramB second half, paramC second
             // half, paramA second half. This is not the order the fields are stored in.
             setParams(w, 0, 0, FunctionTemperature, packHalves(95, 3), packHalves(-40, 2), packHalves(600, -100));
         },
         {product + zh("修改了矩形区域1，功能是温度警报，低温警报从80改为-40，高温警报从120改为600，"
                       "发射率从90改为95，温度类型从1改为2，反射温度从20改为-100，温度补偿从-5改为3")}},
        {"AddedOfEachFunction", none,
         [](DetectParams&, DetectParams& w) {
             // Seven regions go into the empty detection 0 and are numbered 1 to 7 in insertion
             // order, whatever their shape. The defect clauses read A as filter size, B as
             // sensitivity and C as alarm area.
             addRect(w, 0, FunctionDefect, 3, 25, 100);
             // Spot paramA holds the grey range in two bytes: 50 << 8 gives a low byte of 0
             // (minimum grey) and a high byte of 50 (maximum grey). B is the minimum area (80) and
             // C the maximum area (500).
             addCircle(w, 0, FunctionSpot, 50 << 8, 80, 500);
             addRect(w, 0, FunctionIgnoreArea, 3, 25, 100);
             // For a target region, B is the search speed (7), C the precision (9) and A the least
             // match (5), which is told last.
             addRect(w, 0, FunctionTarget, 5, 7, 9);
             addRect(w, 0, FunctionTemperature, kTempA, kTempB, kTempC);
             addRect(w, 0, FunctionAngle, 1, 1, 1);
             addRect(w, 0, FunctionBlackArea, 0, 50, 100);
         },
         {product + zh("增加了矩形区域1，功能是缺陷检测，灵敏度为25，过滤尺寸为3，报警面积为100"),
          product + zh("增加了圆形区域2，功能是斑点检测，最小灰度为0，最大灰度为50，最小面积为80，最大面积为500"),
          product + zh("增加了矩形区域3，功能是忽略区域"),
          product + zh("增加了矩形区域4，功能是目标定位，搜索速度为7，定位精度为9，最少匹配为5"),
          product + zh("增加了矩形区域5，功能是温度警报，低温警报为80，高温警报为120，发射率为90，温度类型为1，"
                       "发射温度20，温度补偿-5"),
          product + zh("增加了矩形区域6，功能是角度矫正"), product + zh("增加了矩形区域7，功能是")}},
        {"DeletedOfEachFunction",
         [](DetectParams& s, DetectParams&) {
             // Everything sits in detection 1, whose prefix differs from detection 0's. After
             // clearRegions(1), each deletion sentence gives only the shape, the number and the
             // function, never the parameters.
             addRect(s, 1, FunctionDefect, 3, 25, 100);
             addCircle(s, 1, FunctionSpot, 50 << 8, 80, 500);
             addRect(s, 1, FunctionIgnoreArea, 3, 25, 100);
             addRect(s, 1, FunctionTarget, 5, 7, 9);
             addRect(s, 1, FunctionTemperature, kTempA, kTempB, kTempC);
             addRect(s, 1, FunctionAngle, 1, 1, 1);
         },
         [](DetectParams&, DetectParams& w) { w.clearRegions(1); },
         {zh("1号相机模腔检测删除了矩形区域1，功能是缺陷检测"), zh("1号相机模腔检测删除了圆形区域2，功能是斑点检测"),
          zh("1号相机模腔检测删除了矩形区域3，功能是忽略区域"), zh("1号相机模腔检测删除了矩形区域4，功能是目标定位"),
          zh("1号相机模腔检测删除了矩形区域5，功能是温度警报"), zh("1号相机模腔检测删除了矩形区域6，功能是角度矫正")}},
        {"SpotToDefectWithItsDefaults",
         [](DetectParams& s, DetectParams&) { addRect(s, 0, FunctionSpot, 50 << 8, 80, 500); },
         [](DetectParams&, DetectParams& w) { setParams(w, 0, 0, FunctionDefect, 3, 25, 100); },
         {product + zh("修改了矩形区域1，功能从斑点检测改为缺陷检测，灵敏度从80改为25，面积从500改为100，"
                       "最小尺寸从12800改为3")}},
        {"SpotGrayRangeBytes",
         [](DetectParams& s, DetectParams&) { addRect(s, 0, FunctionSpot, 50 << 8, 80, 500); },
         [](DetectParams&, DetectParams& w) {
             // Min grey 10 in the low byte and max grey 60 in the high byte. Together with the new
             // maximum area and a 3-pixel move, this gives four clauses, with the position clause
             // last.
             w.paramA[0][0] = (60 << 8) | 10;
             w.paramC[0][0] = 900;
             w.regions[0][0]->translate(0, 3, kW, kH);
         },
         {product + zh("修改了矩形区域1，功能是斑点检测，最小灰度从0改为10，最大灰度从50改为60，"
                       "最大面积从500改为900，检测位置被修改")}},
        {"FunctionChangeWithoutClauses",
         [](DetectParams& s, DetectParams&) { addRect(s, 0, FunctionDefect, 3, 25, 100); },
         [](DetectParams&, DetectParams& w) { w.functionCode[0][0] = FunctionIgnoreArea; },
         {product + zh("修改了矩形区域1，功能从缺陷检测改为忽略区域")}},
        {"NumbersWithoutTextsGiveNothing",
         [](DetectParams& s, DetectParams&) { addRect(s, 0, FunctionSimilarity, 0, 80, 0); },
         [](DetectParams&, DetectParams& w) { w.paramB[0][0] = 60; }, {}},
        {"AddedDeletedAndChangedTogether",
         [](DetectParams& s, DetectParams&) {
             // Detection 0 has defect and target regions, detection 1 one defect. Only defect
             // sensitivity in detection 0 and the whole of detection 1 change.
             addRect(s, 0, FunctionDefect, 3, 25, 100);
             addRect(s, 0, FunctionTarget, 10, 10, 10);
             addRect(s, 1, FunctionDefect, 3, 25, 100);
         },
         [](DetectParams&, DetectParams& w) {
             w.paramB[0][0] = 30;
             // Clearing detection 1 and appending a circle is not told as a deletion plus an
             // addition. Regions pair up by index, so it reads as region 1 changing function, and
             // the different shape counts as a position change.
             w.clearRegions(1);
             addCircle(w, 1, FunctionAngle, 1, 1, 1);
         },
         {product + zh("修改了矩形区域1，功能是缺陷检测，灵敏度从25改为30"),
          zh("1号相机模腔检测修改了圆形区域1，功能从缺陷检测改为角度矫正，检测位置被修改")}},
        {"EnglishMovedRectangle",
         [](DetectParams& s, DetectParams&) { addRect(s, 0, FunctionDefect, 3, 25, 100); },
         [](DetectParams&, DetectParams& w) {
             // In English the moved region gets the same position clause, and region 2 is added
             // after it in the same detection.
             w.regions[0][0]->translate(5, 0, kW, kH);
             addRect(w, 0, FunctionTemperature, kTempA, kTempB, kTempC);
         },
         {QStringLiteral("Detection Prod of camera 1 Changed the rectangular  area 1, The function is "
                         "Defect detection,Detection position has been modified"),
          QStringLiteral("Detection Prod of camera 1 Added rectangular  area 2, function is ") +
              zh("温度警报，低温警报为80，高温警报为120，发射率为90，温度类型为1，发射温度20，温度补偿-5")},
         English},
        {"TwoColourDetectionNames", none,
         [](DetectParams&, DetectParams& w) {
             // Camera 2 (told as 3) with four sided detections: the names go left product, left
             // mold, right product, right mold for detections 0 to 3.
             for (int d = 0; d < 4; ++d) addRect(w, d, FunctionIgnoreArea, 3, 25, 100);
         },
         {zh("3号相机左成品检测增加了矩形区域1，功能是忽略区域"), zh("3号相机左模腔检测增加了矩形区域1，功能是忽略区域"),
          zh("3号相机右成品检测增加了矩形区域1，功能是忽略区域"), zh("3号相机右模腔检测增加了矩形区域1，功能是忽略区域")},
         SimplifiedChinese, 2, 4, true},
        {"DetectionsBeyondTheCountAreNotTold", none,
         [](DetectParams&, DetectParams& w) { addRect(w, 1, FunctionIgnoreArea, 3, 25, 100); }, {},
         SimplifiedChinese, 0, 1},
    };
}

class ParamChangeLogTest : public ::testing::Test {
protected:
    // The sentences are built from the text tables, so failing to fill them ends the test at once
    // instead of comparing empty words.
    void SetUp() override {
        ASSERT_TRUE(TextTable::fillTextTables());
        TextTable::setLanguage(SimplifiedChinese);
    }
    // The loop below switches the language per case; restoring it keeps later tests from
    // inheriting English.
    void TearDown() override { TextTable::setLanguage(SimplifiedChinese); }
};

TEST_F(ParamChangeLogTest, SentencesOfEachEdit) {
    for (const SentenceCase& c : sentenceCases()) {
        SCOPED_TRACE(c.name);
        TextTable::setLanguage(c.language);
        DetectParams saved(c.camera);
        // The saved-side edits use only their first argument, so passing saved twice makes the
        // record they build the saved one.
        c.saved(saved, saved);
        // Working starts as a copy of saved, so the only difference between the two is what
        // c.working does.
        DetectParams working = saved;
        c.working(saved, working);
        const QStringList got = ParamChangeLog::sentences(c.camera, saved, working, c.detections, c.sided);
        // Joining with line breaks compares count, order and text at once and prints one readable
        // diff when a case fails.
        EXPECT_EQ(got.join(QLatin1Char('\n')).toStdString(), c.expected.join(QLatin1Char('\n')).toStdString());
    }
}

// The same pattern of saved and working edits as the sentence cases, but checking only whether
// detection 0 needs new positioning models.
struct PositioningCase {
    const char* name;
    Edit saved;
    Edit working;
    bool product;  // expected for detection 0
};

TEST_F(ParamChangeLogTest, PositioningChanges) {
    // Index 0 is the target at the default rectangle, index 1 a defect at (100, 100), and index 2
    // an angle region at (200, 100). The cases address the regions by these indices.
    const Edit targetAndDefect = [](DetectParams& s, DetectParams&) {
        addRect(s, 0, FunctionTarget, 10, 10, 10);
        addRect(s, 0, FunctionDefect, 3, 25, 100, QRect(100, 100, 50, 50));
        addRect(s, 0, FunctionAngle, 1, 1, 1, QRect(200, 100, 50, 50));
    };
    // The positioning answer turns true when a target or angle region is added, deleted, moved or
    // retuned, or when a function changes to or from target. Defect edits and defect-to-spot
    // changes leave it false.
    const std::vector<PositioningCase> cases = {
        {"Unchanged", targetAndDefect, none, false},
        {"TargetAdded", none, [](DetectParams&, DetectParams& w) { addRect(w, 0, FunctionTarget, 10, 10, 10); }, true},
        {"AngleAdded", none, [](DetectParams&, DetectParams& w) { addRect(w, 0, FunctionAngle, 1, 1, 1); }, true},
        {"DefectAdded", targetAndDefect,
         [](DetectParams&, DetectParams& w) { addRect(w, 0, FunctionDefect, 3, 25, 100); }, false},
        {"AngleDeleted", targetAndDefect, [](DetectParams&, DetectParams& w) { w.deleteRegion(0, 2, nullptr); }, true},
        {"TargetDeleted", targetAndDefect, [](DetectParams&, DetectParams& w) { w.clearRegions(0); }, true},
        {"TargetBecomesDefect", targetAndDefect,
         [](DetectParams&, DetectParams& w) { w.functionCode[0][0] = FunctionDefect; }, true},
        {"DefectBecomesTarget", targetAndDefect,
         [](DetectParams&, DetectParams& w) { w.functionCode[0][1] = FunctionTarget; }, true},
        {"DefectBecomesSpot", targetAndDefect,
         [](DetectParams&, DetectParams& w) { w.functionCode[0][1] = FunctionSpot; }, false},
        {"TargetMoved", targetAndDefect,
         [](DetectParams&, DetectParams& w) { w.regions[0][0]->translate(4, 4, kW, kH); }, true},
        {"TargetLeastMatch", targetAndDefect, [](DetectParams&, DetectParams& w) { w.paramA[0][0] = 50; }, true},
        {"AngleMoved", targetAndDefect,
         [](DetectParams&, DetectParams& w) { w.regions[0][2]->translate(-4, 0, kW, kH); }, true},
        {"DefectMovedAndRetuned", targetAndDefect,
         [](DetectParams&, DetectParams& w) {
             w.regions[0][1]->translate(4, 4, kW, kH);
             w.paramB[0][1] = 40;
         },
         false},
        {"OtherDetectionOnly", none, [](DetectParams&, DetectParams& w) { addRect(w, 1, FunctionTarget, 10, 10, 10); },
         false},
    };
    for (const PositioningCase& c : cases) {
        SCOPED_TRACE(c.name);
        DetectParams saved(0);
        c.saved(saved, saved);
        DetectParams working = saved;
        c.working(saved, working);
        EXPECT_EQ(ParamChangeLog::positioningChanged(saved, working, 0), c.product);
    }
    // Detection indices outside 0 to kMaxDetections - 1 give false, for both -1 and
    // kMaxDetections.
    EXPECT_FALSE(ParamChangeLog::positioningChanged(DetectParams(0), DetectParams(0), -1));
    EXPECT_FALSE(ParamChangeLog::positioningChanged(DetectParams(0), DetectParams(0), kMaxDetections));
}

}  // namespace
