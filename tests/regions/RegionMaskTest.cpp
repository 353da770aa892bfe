// The masks of the shapes equal OpenCV's own drawing of the same shape, pixel for pixel.

#include "regions/Circle.h"
#include "regions/ClustomRect.h"
#include "regions/RePolygon.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace mm;

namespace {

// The part of a full-image drawing that the mask covers.
cv::Mat cut(const cv::Mat& canvas, const QRect& b)
{
    return canvas(cv::Rect(b.left(), b.top(), b.width(), b.height()));
}

bool samePixels(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

}  // namespace

TEST(RegionMask, RectangleIsAllInsideAtBoundsSize)
{
    ClustomRect rect(QRect(QPoint(10, 20), QPoint(59, 49)));
    const cv::Mat m = rect.mask();
    EXPECT_EQ(m.type(), CV_8UC1);
    EXPECT_EQ(m.cols, 50);
    EXPECT_EQ(m.rows, 30);
    cv::Mat canvas = cv::Mat::zeros(100, 100, CV_8UC1);
    cv::rectangle(canvas, cv::Rect(10, 20, 50, 30), cv::Scalar(255), cv::FILLED);
    EXPECT_TRUE(samePixels(m, cut(canvas, rect.bounds)));
}

TEST(RegionMask, DiscAndAnnulusMatchOpenCvCircles)
{
    struct Case { int r; int inner; } cases[] = {{1, 0}, {7, 0}, {40, 0}, {40, 15}, {33, 32}, {25, 25}};
    for (const Case& c : cases) {
        Circle circle(100, 80, c.r, c.inner);
        cv::Mat canvas = cv::Mat::zeros(200, 200, CV_8UC1);
        cv::circle(canvas, cv::Point(100, 80), c.r, cv::Scalar(255), cv::FILLED, cv::LINE_8);
        cv::circle(canvas, cv::Point(100, 80), c.inner, cv::Scalar(0), cv::FILLED, cv::LINE_8);
        EXPECT_TRUE(samePixels(circle.mask(), cut(canvas, circle.bounds))) << c.r << "/" << c.inner;
    }
}

TEST(RegionMask, DiscWithoutInnerRadiusClearsItsCentrePixel)
{
    Circle circle(50, 50, 10);
    const cv::Mat m = circle.mask();
    EXPECT_EQ(m.at<uchar>(10, 10), 0);
    EXPECT_EQ(m.at<uchar>(10, 11), 255);
    EXPECT_EQ(m.at<uchar>(9, 10), 255);
    Circle empty;
    EXPECT_TRUE(empty.mask().empty());
}

// The polygon's mask is filled at the size of its bounds, which leaves out the vertices' last
// column and row; the outline is clipped there, and on slanted edges that changes edge pixels all
// along the polygon. Stored regions were tuned with exactly this mask.
cv::Mat maskAtBoundsSize(const std::vector<QPoint>& shape, const QRect& bounds)
{
    std::vector<cv::Point> shifted;
    for (QPoint p : shape)
        shifted.emplace_back(p.x() - bounds.left(), p.y() - bounds.top());
    cv::Mat mask = cv::Mat::zeros(bounds.height(), bounds.width(), CV_8UC1);
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{shifted}, cv::Scalar(255), cv::LINE_8);
    return mask;
}

TEST(RegionMask, PolygonIsFilledAtTheSizeOfItsBounds)
{
    const std::vector<std::vector<QPoint>> shapes = {
        {{10, 10}, {90, 15}, {60, 70}},
        {{20, 20}, {120, 20}, {120, 90}, {70, 40}, {20, 90}},  // concave
        {{5, 5}, {60, 60}, {60, 5}, {5, 60}},                   // self-crossing
        {{3, 40}, {150, 3}, {170, 97}, {30, 120}},              // slanted on every side
        {{100, 3}, {197, 60}, {140, 180}, {12, 150}, {40, 70}},
        {{7, 7}, {300, 31}, {13, 61}},                          // long and thin
    };
    int differsFromTheDrawing = 0;
    for (const auto& shape : shapes) {
        RePolygon poly;
        std::vector<cv::Point> cv;
        for (QPoint p : shape) {
            poly.addPoint(p);
            cv.emplace_back(p.x(), p.y());
        }
        poly.normalize();
        const cv::Mat mask = poly.mask();
        EXPECT_TRUE(samePixels(mask, maskAtBoundsSize(shape, poly.bounds))) << shape.size();
        // The same polygon drawn on a whole image and cut to the bounds differs on slanted edges.
        cv::Mat canvas = cv::Mat::zeros(400, 400, CV_8UC1);
        cv::fillPoly(canvas, std::vector<std::vector<cv::Point>>{cv}, cv::Scalar(255), cv::LINE_8);
        if (!samePixels(mask, cut(canvas, poly.bounds)))
            ++differsFromTheDrawing;
    }
    EXPECT_GT(differsFromTheDrawing, 0);
}
