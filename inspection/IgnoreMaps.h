#pragma once
// Ignore points of one camera: per detection a W x H byte map (0 inspected, anything else
// ignored) and its file ./cammer<c><d>/ignorepoint.bmp. The check map of a detection combines the
// map with the ignore-area regions: 255 where pixels are inspected.

#include "inspection/InspectionInputs.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <opencv2/core.hpp>
#include <vector>

namespace mm {

class DetectParams;
struct RegionMasks;

class IgnoreMaps {
public:
    IgnoreMaps(int cameraIndex, int width, int height, int detectionCount,
               const QString& baseDir = QStringLiteral("."));

    QString mapPath(int detection) const;

    // Reads every map; a missing, damaged, wrongly sized or non-8-bit file gives an empty map.
    void loadIgnoreMaps();
    bool saveIgnoreMap(int detection) const;
    // Sets the map to 0 from left to right() and top to bottom() (clipped to the image), saves.
    bool clearIgnoreRect(int detection, const QRect& rect);
    bool clearIgnoreMap(int detection);
    // Resampling: every map of the camera cleared and saved.
    void clearAllIgnoreMaps();

    // The map of a detection (CV_8UC1, W x H), sharing the buffer; empty for a bad detection.
    cv::Mat map(int detection) const;
    int detectionCount() const { return int(m_maps.size()); }

private:
    int m_camera;
    int m_width;
    int m_height;
    QString m_baseDir;
    std::vector<std::vector<uchar>> m_maps;
};

// checkMap of a detection: the ignore-point map (any non-zero byte ignored), the masks of the
// ignore-area regions written over it at their bounding rectangles, then inverted: 255
// inspected, 0 ignored. check keeps its buffer when it already has the map's size. An ignore area
// whose mask does not fit its rectangle is left out with a warning. False, and check released,
// when ignoreMap is not an 8-bit single-channel map.
bool buildCheckMap(const cv::Mat& ignoreMap, const std::vector<RegionInput>& regions, cv::Mat& check);

// The same from a camera's parameters: the view's mask of a region when it fits the region's
// rectangle, else the region's own mask (masks may be null). Empty for a bad map or detection.
cv::Mat buildCheckMap(const cv::Mat& ignoreMap, const DetectParams& params, int detection,
                      const RegionMasks* masks = nullptr);

// Edit mode: every ignored point inside the bounding rectangle of one of the detection's regions
// is painted cyan into the displayed image (turned into 32-bit colour first when it is not).
void paintIgnoredPoints(QImage& display, const cv::Mat& ignoreMap, const DetectParams& params,
                        int detection);

}  // namespace mm
