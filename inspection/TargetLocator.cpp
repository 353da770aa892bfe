/*
 * Keeps one positioning target per detection of a camera. prepare picks the first region whose
 * role is Target, or else the default area, and clips it to the image. It then widens it by the
 * allowed offset into the search rectangle and builds the shape model on template 0. find and
 * findInSearchArea run the one shared ShapeSearch over that rectangle, so prepare must succeed
 * first, which ready checks.
 */
#include "inspection/TargetLocator.h"

#include "inspection/RegionFunctionBehaviour.h"

#include <QtGlobal>
#include <algorithm>

namespace mm {

cv::Rect defaultTargetRect(int width, int height) {
    // Width 640 and height 480 give (160, 120, 480, 360), which the image cuts to x 160...639 and
    // y 120...479.
    return cv::Rect(width / 4, height / 4, 3 * width / 4, 3 * height / 4) &
           cv::Rect(0, 0, std::max(width, 0), std::max(height, 0));
}

TargetLocator::TargetLocator(int camera, int width, int height)
    : m_camera(camera), m_width(std::max(width, 0)), m_height(std::max(height, 0)) {}

void TargetLocator::prepare(int d, const std::vector<RegionInput>& regions,
                            const cv::Mat& template0, const InspectionSettings& settings) {
    if (!valid(d)) {
        qCritical("Positioning: target of detection %d refused (no such detection)", d);
        return;
    }
    // Returning here leaves the target's previous model, rect and note untouched.
    if (!settings.motionCorrect || settings.colorAsMono) return;
    Target& t = m_targets[size_t(d)];
    t.model.clear();
    t.note.clear();

    const cv::Rect image(0, 0, m_width, m_height);
    cv::Rect rect;
    cv::Mat mask;
    int leastMatch = kDefaultLeastMatch;
    const auto region = std::find_if(regions.begin(), regions.end(), [](const RegionInput& r) {
        return behaviourOf(r.functionCode).role == RegionRole::Target;
    });
    if (region != regions.end()) {
        rect = region->rect & image;
        leastMatch = region->paramA;
        if (!rect.empty()) {
            // The mask must fit the unclipped rectangle and is cut by the clipped one: rect (-10,
            // 0, 50, 50) clips to (0, 0, 40, 50) and takes mask columns 10...49. A mask that does
            // not fit leaves mask empty but keeps the rectangle.
            if (region->mask.type() == CV_8UC1 && region->mask.size() == region->rect.size())
                mask = region->mask(rect - region->rect.tl());
            else
                qWarning("Positioning: camera %d detection %d: target mask does not fit its "
                         "rectangle; the whole rectangle is the target",
                         m_camera, d);
        }
    }
    // No target region, or one lying wholly outside the image, falls back to the default area with
    // no mask.
    if (rect.empty()) {
        rect = defaultTargetRect(m_width, m_height);
        mask.release();
        leastMatch = kDefaultLeastMatch;
    }
    t.rect = rect;
    t.center = cv::Point(rect.x + rect.width / 2, rect.y + rect.height / 2);
    // Rect (100, 100, 50, 50) with maxOffset 20 gives the search rect (80, 80, 90, 90) in a 640 x
    // 480 image; a negative offset counts as 0.
    const int m = std::max(settings.maxOffset, 0);
    const int left = std::max(rect.x - m, 0);
    const int top = std::max(rect.y - m, 0);
    const int right = std::min(rect.x + rect.width + m, m_width);
    const int bottom = std::min(rect.y + rect.height + m, m_height);
    t.searchRect = right > left && bottom > top ? cv::Rect(left, top, right - left, bottom - top)
                                                : cv::Rect();

    if (template0.type() != CV_8UC1 || template0.cols != m_width || template0.rows != m_height ||
        rect.empty()) {
        t.note = QStringLiteral("template 0 does not fit the camera");
        qWarning("Positioning: camera %d detection %d: %s; images are not moved", m_camera, d,
                 qPrintable(t.note));
        return;
    }
    // Rotation angles outside 1...180 are passed as 0.
    const int range =
        settings.rotateAngle >= 1 && settings.rotateAngle <= 180 ? settings.rotateAngle : 0;
    QString why;
    if (!t.model.build(template0(rect), mask, range, leastMatch, &why)) {
        t.note = QStringLiteral("target not usable: %1").arg(why);
        qWarning("Positioning: camera %d detection %d: %s; images are not moved", m_camera, d,
                 qPrintable(t.note));
    }
}

TargetMatch TargetLocator::find(int d, const cv::Mat& image) {
    if (!ready(d)) return TargetMatch();
    if (image.type() != CV_8UC1 || image.cols != m_width || image.rows != m_height) {
        qWarning("Positioning: camera %d detection %d: image of %dx%d type %d not searched", m_camera,
                 d, image.cols, image.rows, image.type());
        return TargetMatch();
    }
    const cv::Rect search = m_targets[size_t(d)].searchRect;
    if (search.empty()) return TargetMatch();
    // image(search) is a view, so the match position is relative to the corner of the search rect.
    return m_search.find(m_targets[size_t(d)].model, image(search));
}

TargetMatch TargetLocator::findInSearchArea(int d, const cv::Mat& area) {
    if (!ready(d)) return TargetMatch();
    const cv::Rect search = m_targets[size_t(d)].searchRect;
    if (search.empty()) return TargetMatch();
    if (area.type() != CV_8UC1 || area.size() != search.size()) {
        qWarning("Positioning: camera %d detection %d: search area of %dx%d type %d not searched",
                 m_camera, d, area.cols, area.rows, area.type());
        return TargetMatch();
    }
    return m_search.find(m_targets[size_t(d)].model, area);
}

}  // namespace mm
