// Ignore-point maps, their files and clearing rules, and the check map.

#include "inspection/BmpIO.h"
#include "inspection/GrayConversion.h"
#include "inspection/IgnoreMaps.h"
#include "inspection/Inspector.h"
#include "inspection/RegionInputs.h"
#include "params/DetectParams.h"
#include "regions/Circle.h"
#include "regions/ClustomRect.h"
#include "support/TestWorkdir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace mm;

namespace {

// Every test in this fixture writes map files under relative paths such as ./cammer12, so they
// rely on the working directory that mmtest::WorkdirTest sets up.
class IgnoreMapsTest : public mmtest::WorkdirTest {};

}  // namespace

TEST_F(IgnoreMapsTest, MapsSurviveARestartAndWrongFilesGiveEmptyMaps)
{
    // The arguments are width 123, height 45 and two maps: map(1).at(44, 122) below is row 44,
    // column 122, the last pixel of a 45 x 123 map.
    IgnoreMaps maps(0, 123, 45, 2);
    maps.loadIgnoreMaps();
    // With no file on disk yet, loading leaves an all-zero map rather than failing.
    EXPECT_EQ(cv::countNonZero(maps.map(0)), 0);
    maps.map(0).at<uchar>(7, 100) = 255;
    maps.map(1).at<uchar>(44, 122) = 3;
    ASSERT_TRUE(maps.saveIgnoreMap(0));
    ASSERT_TRUE(maps.saveIgnoreMap(1));
    EXPECT_EQ(maps.mapPath(1), "./cammer12/ignorepoint.bmp");

    // A fresh object of the same size reads back both files; the byte 3 survives exactly, so
    // saving does not turn non-zero values into 255.
    IgnoreMaps again(0, 123, 45, 2);
    again.loadIgnoreMaps();
    EXPECT_EQ(again.map(0).at<uchar>(7, 100), 255);
    EXPECT_EQ(again.map(1).at<uchar>(44, 122), 3);
    EXPECT_EQ(cv::countNonZero(again.map(0)), 1);

    // Another camera size: nothing ignored.
    IgnoreMaps larger(0, 1280, 1024, 1);
    // The same files, read for a 1280 x 1024 camera, do not match its size, so the map loads as
    // all zero.
    larger.loadIgnoreMaps();
    EXPECT_EQ(cv::countNonZero(larger.map(0)), 0);

    // A 32-bit file of the right size is not a map either.
    cv::Mat colour(45, 123, CV_8UC4, cv::Scalar(255, 255, 255, 255));
    // This overwrites map 0's file, so the single point saved above is gone. The zero count then
    // shows that a 4-channel bitmap is rejected even when its size is right.
    ASSERT_TRUE(writeBmpAtomic(imageFromBytes(colour.data, 123, 45, 4), again.mapPath(0)));
    again.loadIgnoreMaps();
    EXPECT_EQ(cv::countNonZero(again.map(0)), 0);
}

TEST_F(IgnoreMapsTest, ClearingRectanglesIsInclusiveAndSaved)
{
    IgnoreMaps maps(0, 100, 80, 1);
    maps.loadIgnoreMaps();
    maps.map(0).setTo(255);
    // Both corner points are included: columns 10..19 and rows 20..29 make 10 x 10 = 100 cleared
    // pixels.
    ASSERT_TRUE(maps.clearIgnoreRect(0, QRect(QPoint(10, 20), QPoint(19, 29))));
    EXPECT_EQ(cv::countNonZero(maps.map(0)), 100 * 80 - 100);
    EXPECT_EQ(maps.map(0).at<uchar>(29, 19), 0);
    EXPECT_EQ(maps.map(0).at<uchar>(30, 19), 255);
    // partly outside the image: clipped
    ASSERT_TRUE(maps.clearIgnoreRect(0, QRect(QPoint(95, 75), QPoint(200, 200))));
    EXPECT_EQ(cv::countNonZero(maps.map(0)), 100 * 80 - 100 - 25);

    // A new object read from disk equals the in-memory map, so clearIgnoreRect has already written
    // the file.
    IgnoreMaps reread(0, 100, 80, 1);
    reread.loadIgnoreMaps();
    EXPECT_EQ(cv::countNonZero(reread.map(0) != maps.map(0)), 0);

    // Clearing all maps also empties the stored file, as the reread shows.
    maps.clearAllIgnoreMaps();
    reread.loadIgnoreMaps();
    EXPECT_EQ(cv::countNonZero(reread.map(0)), 0);
}

TEST_F(IgnoreMapsTest, DeletingARegionClearsItsRectangleOverOtherRegions)
{
    DetectParams params(0);
    RegionMasks masks;
    // The first region covers 10..39 on both axes and the second covers 30..59, so they overlap on
    // 30..39.
    params.appendRegion(0, new ClustomRect(QRect(10, 10, 30, 30)), 3, 25, 100, FunctionDefect, &masks);
    params.appendRegion(0, new ClustomRect(QRect(30, 30, 30, 30)), 3, 25, 100, FunctionDefect, &masks);
    IgnoreMaps maps(0, 100, 100, 1);
    // The map is filled without loadIgnoreMaps, so a newly constructed map is already allocated at
    // 100 x 100.
    maps.map(0)(cv::Rect(0, 0, 100, 100)).setTo(255);
    // deleteRegion returns the deleted region's rectangle. Clearing it zeroes (35,35) even though
    // the remaining region also covers that pixel, while (45,45), outside the deleted rectangle,
    // keeps 255.
    const QRect removed = params.deleteRegion(0, 0, &masks);
    maps.clearIgnoreRect(0, removed);
    EXPECT_EQ(maps.map(0).at<uchar>(35, 35), 0);   // also inside the remaining region
    EXPECT_EQ(maps.map(0).at<uchar>(45, 45), 255);
}

TEST_F(IgnoreMapsTest, CheckMapCombinesPointsAndIgnoreAreas)
{
    const int w = 200, h = 120;
    DetectParams params(0);
    RegionMasks masks;
    // The disc of radius 20 at (50,50) has the square 30..69 as its mask area.
    params.appendRegion(0, new Circle(50, 50, 20), 0, 0, 0, FunctionIgnoreArea, &masks);
    params.appendRegion(0, new ClustomRect(QRect(120, 20, 30, 30)), 3, 25, 100, FunctionDefect, &masks);
    cv::Mat ignore = cv::Mat::zeros(h, w, CV_8UC1);
    // (31,31) lies about 26.9 pixels from the centre, outside the disc but inside its square. The
    // area's mask writes 255 there over the ignore point.
    ignore.at<uchar>(31, 31) = 255;  // corner of the circle's square: the mask overwrites it
    ignore.at<uchar>(100, 100) = 1;  // any non-zero byte is an ignored point
    ignore.at<uchar>(25, 125) = 255; // inside the defect region

    // In the result, 255 marks an inspected pixel and 0 an ignored one.
    const cv::Mat check = buildCheckMap(ignore, params, 0, &masks);
    ASSERT_EQ(check.size(), ignore.size());
    EXPECT_EQ(check.at<uchar>(45, 50), 0);     // inside the ignore disc
    EXPECT_EQ(check.at<uchar>(50, 50), 255);   // the disc mask clears its centre pixel
    EXPECT_EQ(check.at<uchar>(31, 31), 255);   // corner of its square: inspected
    EXPECT_EQ(check.at<uchar>(100, 100), 0);
    // An ignore point stays ignored inside a defect region; only ignore-area masks overwrite
    // points.
    EXPECT_EQ(check.at<uchar>(25, 125), 0);
    EXPECT_EQ(check.at<uchar>(5, 5), 255);

    // expected: everything inspected except the disc as OpenCV draws it inside its square
    // (the mask is 2r x 2r, so the rightmost and lowest disc pixels stay inspected) and the points
    cv::Mat expected(h, w, CV_8UC1, cv::Scalar(255));
    // The disc is drawn, its centre is reset by a radius-0 circle, and only the 40 x 40 square is
    // applied. Disc pixels in column 70 or row 70 therefore stay inspected.
    cv::Mat disc = cv::Mat::zeros(h, w, CV_8UC1);
    cv::circle(disc, cv::Point(50, 50), 20, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    cv::circle(disc, cv::Point(50, 50), 0, cv::Scalar(0), cv::FILLED, cv::LINE_8);
    const cv::Rect square(30, 30, 40, 40);
    expected(square).setTo(0, disc(square));
    expected.at<uchar>(100, 100) = 0;
    expected.at<uchar>(25, 125) = 0;
    EXPECT_EQ(cv::countNonZero(check != expected), 0);

    // Without the view's masks the regions' own masks give the same map.
    EXPECT_EQ(cv::countNonZero(buildCheckMap(ignore, params, 0) != check), 0);
}

TEST_F(IgnoreMapsTest, InspectorAndToolsBuildTheSameCheckMap)
{
    // Ignore areas at and beyond the image edges, over ignore points of several values.
    const int w = 160, h = 100;
    DetectParams params(0);
    RegionMasks masks;
    // This circle reaches past the top-left corner, and the next rectangle (columns 140..179, rows
    // 80..119) reaches past the bottom-right corner of the 160 x 100 image.
    params.appendRegion(0, new Circle(10, 10, 25, 5), 0, 0, 0, FunctionIgnoreArea, &masks);
    params.appendRegion(0, new ClustomRect(QRect(140, 80, 40, 40)), 0, 0, 0, FunctionIgnoreArea, &masks);
    params.appendRegion(0, new ClustomRect(QRect(60, 30, 30, 30)), 3, 25, 100, FunctionDefect, &masks);
    params.appendRegion(0, new Circle(90, 50, 15), 0, 0, 0, FunctionIgnoreArea, &masks);
    cv::Mat ignore = cv::Mat::zeros(h, w, CV_8UC1);
    ignore.at<uchar>(40, 70) = 255;
    ignore.at<uchar>(2, 2) = 7;
    ignore.at<uchar>(99, 159) = 1;
    // (50,90) is the centre of the last disc, so the disc's mask turns this ignore point back to
    // inspected.
    ignore.at<uchar>(50, 90) = 255;

    Inspector inspector(0, w, h);
    // Training builds the inspector's own check map from the same region inputs and ignore map.
    inspector.trainRegionModels(0, regionInputs(params, &masks, 0), TemplateSet(), ignore,
                                InspectionSettings());
    const cv::Mat tools = buildCheckMap(ignore, params, 0, &masks);
    ASSERT_EQ(inspector.checkMap(0).size(), tools.size());
    EXPECT_EQ(cv::countNonZero(inspector.checkMap(0) != tools), 0);
    EXPECT_EQ(tools.at<uchar>(40, 70), 0);
    EXPECT_EQ(tools.at<uchar>(99, 159), 0) << "under the rectangle beyond the corner";
    EXPECT_EQ(tools.at<uchar>(50, 90), 255) << "the disc's centre pixel is inspected";

    // A second preparation with fewer points rewrites the map rather than adding to it.
    ignore.setTo(0);
    inspector.trainRegionModels(0, regionInputs(params, &masks, 0), TemplateSet(), ignore,
                                InspectionSettings());
    // (40,70) lies in the defect rectangle, columns 60..89 and rows 30..59. Once its point is gone
    // it reads 255, so retraining replaces the map rather than adding to it.
    EXPECT_EQ(inspector.checkMap(0).at<uchar>(40, 70), 255);
    EXPECT_EQ(cv::countNonZero(inspector.checkMap(0) != buildCheckMap(ignore, params, 0, &masks)), 0);

    std::vector<RegionInput> none;
    cv::Mat check(3, 3, CV_8UC1);
    // An empty ignore map returns false and empties the output; a 3-channel map also returns
    // false.
    EXPECT_FALSE(buildCheckMap(cv::Mat(), none, check));
    EXPECT_TRUE(check.empty());
    EXPECT_FALSE(buildCheckMap(cv::Mat::zeros(h, w, CV_8UC3), none, check));
}

TEST(IgnoreMapDisplay, OnlyPointsInsideRegionsShowInCyan)
{
    DetectParams params(0);
    params.appendRegion(0, new ClustomRect(QRect(10, 10, 20, 20)), 3, 25, 100, FunctionDefect);
    cv::Mat ignore = cv::Mat::zeros(50, 60, CV_8UC1);
    ignore.at<uchar>(15, 15) = 255;
    ignore.at<uchar>(40, 50) = 255;  // outside every region
    // QImage takes width first, so this 60 x 50 image matches the 50-row map. pixel(50, 40) below
    // reads row 40, column 50.
    QImage display(60, 50, QImage::Format_Indexed8);
    display.setColorTable(grayColorTable());
    // With the gray colour table, index 100 shows as qRgb(100,100,100), the colour every unpainted
    // pixel keeps.
    display.fill(100);
    paintIgnoredPoints(display, ignore, params, 0);
    EXPECT_EQ(display.pixel(15, 15), qRgb(0, 255, 255));
    EXPECT_EQ(display.pixel(50, 40), qRgb(100, 100, 100));
    EXPECT_EQ(display.pixel(16, 15), qRgb(100, 100, 100));
}

TEST(GrayConversion, WeightsAndHueOfTheColourBytes)
{
    // The single-byte weights 76, 149 and 29 add up to 254, which is the value white gives, so
    // full scale is not reached.
    struct Gray { uchar b0, b1, b2, gray; } grays[] = {
        {0, 0, 0, 0}, {255, 255, 255, 254}, {255, 0, 0, 76}, {0, 255, 0, 149}, {0, 0, 255, 29},
        {100, 150, 200, 140},
    };
    for (const Gray& g : grays)
        EXPECT_EQ(grayOfPixel(g.b0, g.b1, g.b2), g.gray) << int(g.b0) << "," << int(g.b1) << "," << int(g.b2);
    // Hue spans 0..255, with b0 at 0, b1 at 85 and b2 at 170. A trace of b2 in (255,0,1) wraps
    // just below 256, to 254, and equal bytes give 0.
    struct Hue { uchar b0, b1, b2, hue; } hues[] = {
        {0, 0, 0, 0}, {90, 90, 90, 0}, {255, 0, 0, 0}, {0, 255, 0, 85}, {0, 0, 255, 170},
        {255, 0, 1, 254}, {255, 255, 0, 42}, {255, 0, 255, 212},
    };
    for (const Hue& h : hues)
        EXPECT_EQ(hueOfPixel(h.b0, h.b1, h.b2), h.hue) << int(h.b0) << "," << int(h.b1) << "," << int(h.b2);

    // The colour bytes (0,255,0,...) give 149 as gray and 85 as hue, the same values as the tables
    // above.
    cv::Mat colour(2, 3, CV_8UC4, cv::Scalar(0, 255, 0, 0));
    EXPECT_EQ(toInspectionChannel(colour, true).at<uchar>(1, 2), 149);
    EXPECT_EQ(toInspectionChannel(colour, false).at<uchar>(1, 2), 85);
    cv::Mat gray(2, 3, CV_8UC1, cv::Scalar(9));
    // A single-channel image comes back sharing its data, not converted or copied.
    EXPECT_EQ(toInspectionChannel(gray, false).data, gray.data);
}
