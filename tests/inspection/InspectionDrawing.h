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
