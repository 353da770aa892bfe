#pragma once
// Small pictures and regions drawn by the inspection tests.

#include "inspection/Inspector.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace mmtest {

inline mm::RegionInput rectRegion(int function, cv::Rect r, int a = 0, int b = 0, int c = 0) {
    mm::RegionInput region;
    region.functionCode = function;
    region.paramA = a;
    region.paramB = b;
    region.paramC = c;
    region.rect = r;
    region.mask = cv::Mat(r.size(), CV_8UC1, cv::Scalar(255));
    return region;
}

inline mm::RegionInput ellipseRegion(int function, cv::Rect r, int a = 0, int b = 0, int c = 0) {
    mm::RegionInput region = rectRegion(function, r, a, b, c);
    region.mask.setTo(0);
    cv::ellipse(region.mask, cv::Point(r.width / 2, r.height / 2),
                cv::Size(r.width / 2, r.height / 2), 0, 0, 360, cv::Scalar(255), -1);
    return region;
}

inline mm::RegionInput polygonRegion(int function, cv::Rect r, int a = 0, int b = 0, int c = 0) {
    mm::RegionInput region = rectRegion(function, r, a, b, c);
    region.mask.setTo(0);
    std::vector<cv::Point> pts = {{r.width / 3, 0},
                                  {r.width - 1, r.height / 4},
                                  {r.width * 2 / 3, r.height - 1},
                                  {0, r.height * 3 / 4}};
    cv::fillPoly(region.mask, std::vector<std::vector<cv::Point>>{pts}, cv::Scalar(255));
    return region;
}

inline mm::TemplateSet templateSet(const std::vector<cv::Mat>& images) {
    mm::TemplateSet set;
    set.images = images;
    set.valid.assign(images.size(), 1);
    set.total = int(images.size());
    return set;
}

// Settings with every system value explicit, so a test states what it relies on.
inline mm::InspectionSettings plainSettings() {
    mm::InspectionSettings s;
    s.filterSize = 1;
    s.alarmArea = 100;
    s.minSpot = 1;
    s.diffAmplify = 0;
    return s;
}

}  // namespace mmtest

namespace mmtest {

// A picture with edges of every direction and size: a shaded field, discs and bars of random
// gray, softened like a camera's optics (a Gaussian of soft pixels; 0 keeps the edges sharp).
// Larger than needed, so that a camera that moved or turned is a window cut from it elsewhere.
inline cv::Mat texturedScene(int width, int height, uint64_t seed, int shapes = 60,
                             double soft = 1.2) {
    cv::Mat m(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) m.at<uchar>(y, x) = uchar(90 + 40 * x / width + 20 * y / height);
    cv::RNG rng(seed);
    for (int k = 0; k < shapes; ++k) {
        const cv::Point c(rng.uniform(0, width), rng.uniform(0, height));
        const int gray = rng.uniform(0, 2) ? rng.uniform(0, 60) : rng.uniform(180, 256);
        if (k % 2)
            cv::circle(m, c, rng.uniform(3, 14), cv::Scalar(gray), -1);
        else
            cv::rectangle(m, cv::Rect(c.x, c.y, rng.uniform(4, 30), rng.uniform(3, 12)),
                          cv::Scalar(gray), -1);
    }
    if (soft > 0) cv::GaussianBlur(m, m, cv::Size(5, 5), soft);
    return m;
}

// The window of scene at (margin + dx, margin + dy), width x height: the view of a camera moved
// by (-dx, -dy), so that what it sees appears shifted by (-dx, -dy).
inline cv::Mat view(const cv::Mat& scene, int margin, int dx, int dy, int width, int height) {
    return scene(cv::Rect(margin + dx, margin + dy, width, height)).clone();
}

// The window of scene at (margin, margin), width x height, after the scene was turned by angle
// degrees about the window's centre (a camera turned the other way).
inline cv::Mat turnedView(const cv::Mat& scene, int margin, double angle, int width, int height) {
    const cv::Mat turn = cv::getRotationMatrix2D(
        cv::Point2f(float(margin + width / 2), float(margin + height / 2)), angle, 1.0);
    cv::Mat turned;
    cv::warpAffine(scene, turned, turn, scene.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return turned(cv::Rect(margin, margin, width, height)).clone();
}

}  // namespace mmtest
