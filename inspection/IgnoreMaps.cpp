/*
 * Keeps one byte map per detection of a camera and loads and saves each as an 8-bit BMP in the
 * detection's template directory. Each clear writes its file again at once. map() hands out a
 * cv::Mat header over the stored buffer, so edits through it change the map itself but reach the
 * file only through saveIgnoreMap. buildCheckMap merges a map with the ignore-area region masks
 * into the inverted check map, and paintIgnoredPoints marks ignored points for display.
 */
#include "inspection/IgnoreMaps.h"

#include "inspection/BmpIO.h"
#include "inspection/RegionFunctionBehaviour.h"
#include "inspection/TemplateLibrary.h"
#include "params/DetectParams.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>
#include <algorithm>
#include <cstring>

namespace mm {

IgnoreMaps::IgnoreMaps(int cameraIndex, int width, int height, int detectionCount,
                       const QString& baseDir)
    : m_camera(cameraIndex), m_width(std::max(0, width)), m_height(std::max(0, height)), m_baseDir(baseDir)
{
    // The detection count is clamped to 0..kMaxDetections, and every map starts as W x H zeros.
    m_maps.assign(size_t(std::clamp(detectionCount, 0, kMaxDetections)),
                  std::vector<uchar>(size_t(m_width) * size_t(m_height), 0));
}

QString IgnoreMaps::mapPath(int detection) const
{
    return TemplateLibrary::directory(m_camera, detection, m_baseDir) +
           QStringLiteral("/ignorepoint.bmp");
}

void IgnoreMaps::loadIgnoreMaps()
{
    for (int d = 0; d < detectionCount(); ++d) {
        std::vector<uchar>& m = m_maps[size_t(d)];
        const QString path = mapPath(d);
        bool ok = false;
        QImage image;
        // A missing or unreadable file is zeroed silently; a file that reads but does not fit is
        // warned about and then zeroed.
        if (QFileInfo::exists(path) && readBmpChecked(path, &image)) {
            ok = copyImageBytes(image, m_width, m_height, 1, m.data());
            if (!ok)
                qWarning().noquote() << "ignore map" << path << "is" << image.width() << "x"
                                     << image.height() << "with" << image.depth()
                                     << "bits; starting with nothing ignored";
        }
        if (!ok)
            std::fill(m.begin(), m.end(), uchar(0));
    }
}

bool IgnoreMaps::saveIgnoreMap(int detection) const
{
    if (detection < 0 || detection >= detectionCount())
        return false;
    QDir().mkpath(TemplateLibrary::directory(m_camera, detection, m_baseDir));
    return writeBmpAtomic(imageFromBytes(m_maps[size_t(detection)].data(), m_width, m_height, 1),
                          mapPath(detection));
}

bool IgnoreMaps::clearIgnoreRect(int detection, const QRect& rect)
{
    if (detection < 0 || detection >= detectionCount())
        return false;
    // normalized() lets a rectangle given with negative width or height work. Because QRect's
    // right() and bottom() are inclusive, width() and height() cover exactly those pixels.
    const QRect area = rect.normalized().intersected(QRect(0, 0, m_width, m_height));
    if (!area.isEmpty()) {
        cv::Mat m = map(detection);
        m(cv::Rect(area.left(), area.top(), area.width(), area.height())).setTo(0);
    }
    // The map is saved even when the rectangle lies wholly outside the image, and the result is
    // the save's.
    return saveIgnoreMap(detection);
}

bool IgnoreMaps::clearIgnoreMap(int detection)
{
    if (detection < 0 || detection >= detectionCount())
        return false;
    std::fill(m_maps[size_t(detection)].begin(), m_maps[size_t(detection)].end(), uchar(0));
    return saveIgnoreMap(detection);
}

void IgnoreMaps::clearAllIgnoreMaps()
{
    for (int d = 0; d < detectionCount(); ++d)
        clearIgnoreMap(d);
}

cv::Mat IgnoreMaps::map(int detection) const
{
    if (detection < 0 || detection >= detectionCount())
        return cv::Mat();
    // The returned Mat does not own its data, so it is valid only while this object and its maps
    // are.
    auto& buffer = const_cast<std::vector<uchar>&>(m_maps[size_t(detection)]);
    return cv::Mat(m_height, m_width, CV_8UC1, buffer.data());
}

bool buildCheckMap(const cv::Mat& ignoreMap, const std::vector<RegionInput>& regions, cv::Mat& check)
{
    if (ignoreMap.empty() || ignoreMap.type() != CV_8UC1 || ignoreMap.dims != 2) {
        check.release();
        return false;
    }
    // Any non-zero byte of the map is an ignored point; 255 keeps the inversion below exact.
    cv::compare(ignoreMap, 0, check, cv::CMP_NE);
    const cv::Rect image(0, 0, check.cols, check.rows);
    for (const RegionInput& region : regions) {
        if (behaviourOf(region.functionCode).role != RegionRole::IgnoreArea ||
            region.rect.width < 1 || region.rect.height < 1)
            continue;
        const cv::Rect inside = region.rect & image;
        if (inside.empty())
            continue;
        if (region.mask.type() != CV_8UC1 || region.mask.size() != region.rect.size()) {
            qWarning("ignore area without usable mask skipped");
            continue;
        }
        // The part of the area inside the image; its 0 pixels overwrite as well.
        region.mask(inside - region.rect.tl()).copyTo(check(inside));
    }
    // After the inversion, ignored points and the inside of ignore-area masks are 0, and every
    // other pixel is 255.
    cv::bitwise_not(check, check);
    return true;
}

cv::Mat buildCheckMap(const cv::Mat& ignoreMap, const DetectParams& params, int detection,
                      const RegionMasks* masks)
{
    cv::Mat check;
    if (detection < 0 || detection >= kMaxDetections) {
        qWarning() << "no check map for detection" << detection;
        return check;
    }
    std::vector<RegionInput> areas;
    const QList<ROIInterface*>& list = params.regions[detection];
    // At most kMaxRegions regions are looked at, and null entries are skipped.
    for (int i = 0; i < list.size() && i < kMaxRegions; ++i) {
        if (params.functionCode[detection][i] != FunctionIgnoreArea || !list[i])
            continue;
        RegionInput area;
        area.functionCode = FunctionIgnoreArea;
        const QRect b = list[i]->bounds;
        area.rect = cv::Rect(b.left(), b.top(), b.width(), b.height());
        const cv::Mat* stored = masks ? &masks->mask[detection][i] : nullptr;
        // The view's stored mask is preferred when it is non-empty and matches the region's
        // rectangle; otherwise the region's own mask() is used.
        area.mask = stored && stored->size() == area.rect.size() && !stored->empty()
                        ? *stored
                        : list[i]->mask();
        areas.push_back(area);
    }
    if (!buildCheckMap(ignoreMap, areas, check))
        qWarning() << "no check map for detection" << detection;
    return check;
}

void paintIgnoredPoints(QImage& display, const cv::Mat& ignoreMap, const DetectParams& params,
                        int detection)
{
    // Nothing is painted unless the display has the map's size.
    if (ignoreMap.empty() || detection < 0 || detection >= kMaxDetections ||
        display.width() != ignoreMap.cols || display.height() != ignoreMap.rows)
        return;
    if (display.format() != QImage::Format_RGB32 && display.format() != QImage::Format_ARGB32)
        display = display.convertToFormat(QImage::Format_RGB32);
    const QRgb cyan = qRgb(0, 255, 255);
    const QRect image(0, 0, display.width(), display.height());
    for (const ROIInterface* region : params.regions[detection]) {
        const QRect area = region->bounds.intersected(image);
        // Only pixels inside some region's bounds are painted, and overlapping regions paint the
        // same pixels again; bottom() and right() are inclusive.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const uchar* m = ignoreMap.ptr<uchar>(y);
            auto* line = reinterpret_cast<QRgb*>(display.scanLine(y));
            for (int x = area.left(); x <= area.right(); ++x)
                if (m[x])
                    line[x] = cyan;
        }
    }
}

}  // namespace mm
