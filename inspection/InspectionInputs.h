#pragma once
// The plain inputs of a camera's inspection: its regions, the system settings it reads and the
// templates of a detection. RegionInputs.h builds them from the saved parameters.

#include <opencv2/core.hpp>
#include <cstdint>
#include <vector>

namespace mm {

struct SystemParams;
struct StartupCopies;

struct RegionInput {
    int functionCode = 0;
    int paramA = 0;
    int paramB = 0;
    int paramC = 0;
    cv::Rect rect;  // bounding rectangle in image pixels
    cv::Mat mask;   // CV_8UC1 of rect's size, 255 inside
};

// The system settings the inspection reads.
struct InspectionSettings {
    bool colorAsMono = false;
    bool grayChannel = true;
    bool matchTemplateBrightness = false;
    bool showAllAlgoParams = false;
    bool templateAsNg = false;
    int filterSize = 3;
    int alarmArea = 100;
    int minSpot = 3;
    int diffAmplify = 1;
    // Corrections before the inspection.
    bool motionCorrect = false;  // target positioning: shift (and turn) onto template 0
    bool angleCorrect = false;   // feature-based perspective correction
    int rotateAngle = 0;         // turn searched around the target, degrees; 1..180 turns
    int maxOffset = 8000;        // how far around the target it is searched, pixels

    static InspectionSettings from(const SystemParams& live, const StartupCopies& startup);
};

// The templates of one detection: templateCount slots with their validity, and templateTotal.
struct TemplateSet {
    std::vector<cv::Mat> images;  // CV_8UC1, or CV_8UC4 while colorAsMono
    std::vector<uint8_t> valid;
    int total = 0;
};

}  // namespace mm
