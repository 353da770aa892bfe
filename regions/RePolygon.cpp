/*
 * Polygon region kept as an inline vertex array. bounds is derived from the vertices by normalize,
 * which loadText and translate call but loadJson, addPoint, dragHandle and nudge do not. Handles
 * and nudge parts are vertex indices rather than RegionHandle codes. Reading from JSON or a region
 * row keeps at most kMaxPoints vertices and warns when more are named; the mask fills the polygon
 * into a bounds-sized image.
 */
#include "regions/RePolygon.h"

#include "text/TextTable.h"
#include "regions/RegionGeometry.h"

#include <QJsonArray>
#include <QPainter>
#include <QTextStream>
#include <QtDebug>
#include <algorithm>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace mm {

bool RePolygon::addPoint(const QPoint& p)
{
    // A full polygon rejects the point. bounds is not updated, so normalize must follow.
    if (pointCount >= kMaxPoints)
        return false;
    points[pointCount++] = p;
    return true;
}

void RePolygon::loadJson(const QJsonObject& object)
{
    const QJsonArray list = object.value("points").toArray();
    if (list.size() > kMaxPoints)
        qWarning() << "polygon with" << list.size() << "vertices: keeping the first" << kMaxPoints;
    // JSON vertices are taken unclamped, and bounds stays as it was until normalize.
    pointCount = 0;
    for (const QJsonValue& v : list) {
        if (pointCount >= kMaxPoints)
            break;
        const QJsonObject o = v.toObject();
        points[pointCount++] = QPoint(o.value("x").toInt(), o.value("y").toInt());
    }
}

void RePolygon::loadText(QTextStream& stream, const QJsonObject& context)
{
    const int w = context.value("width").toInt();
    const int h = context.value("height").toInt();
    // The count comes from the row's point-count field through context. A negative count becomes
    // 0; a count above kMaxPoints is cut, and the numbers of the extra vertices stay unread in the
    // stream.
    int wanted = context.value("pointCount").toInt();
    if (wanted < 0)
        wanted = 0;
    if (wanted > kMaxPoints) {
        qWarning() << "polygon row names" << wanted << "vertices: keeping the first" << kMaxPoints;
        wanted = kMaxPoints;
    }
    pointCount = 0;
    for (int i = 0; i < wanted; ++i) {
        int x = 0, y = 0;
        // A number missing from the stream leaves 0, which clampCoordinate turns into 3.
        stream >> x >> y;
        points[pointCount++] = QPoint(clampCoordinate(x, true, w, h), clampCoordinate(y, false, w, h));
    }
    normalize();
}

void RePolygon::saveJson(QJsonObject& object) const
{
    QJsonArray list;
    for (int i = 0; i < pointCount; ++i)
        list.append(QJsonObject{{"x", points[i].x()}, {"y", points[i].y()}});
    object.insert("points", list);
}

QString RePolygon::rowText() const
{
    // The point count comes first, then an "x y " pair per vertex, each number followed by a
    // space, so the text ends in a space; the reserve allows about ten characters per vertex.
    QString text = QString::number(pointCount) + QLatin1Char(' ');
    text.reserve(text.size() + pointCount * 10);
    for (int i = 0; i < pointCount; ++i) {
        text += QString::number(points[i].x());
        text += QLatin1Char(' ');
        text += QString::number(points[i].y());
        text += QLatin1Char(' ');
    }
    return text;
}

void RePolygon::paint(QPainter& painter) const
{
    painter.save();
    painter.setPen(outlinePen(painter, selected));
    // OddEvenFill decides the inside for whatever brush the painter holds; the pen draws the
    // outline.
    painter.drawPolygon(points, pointCount, Qt::OddEvenFill);
    painter.restore();
}

void RePolygon::paintScaled(QPainter& painter, float sx, float sy) const
{
    std::vector<QPoint> scaled(static_cast<size_t>(pointCount));
    for (int i = 0; i < pointCount; ++i)
        scaled[size_t(i)] = QPoint(int(points[i].x() * sx), int(points[i].y() * sy));
    painter.save();
    painter.setPen(outlinePen(painter, selected));
    painter.drawPolygon(scaled.data(), pointCount, Qt::OddEvenFill);
    painter.restore();
}

bool RePolygon::hitHandle(const QPoint& p, int& handle) const
{
    handle = HandleNone;
    if (!selected)
        return false;
    for (int i = 0; i < pointCount; ++i) {
        if (nearPoint(points[i], p, kHandleTolerance)) {
            // The handle is the index of the first vertex within 20 pixels on both axes, so it can
            // exceed the RegionHandle codes; dragHandle reads it as a vertex index.
            handle = i;
            return true;
        }
    }
    return false;
}

void RePolygon::normalize()
{
    if (pointCount <= 0) {
        bounds = QRect(0, 0, 0, 0);
        return;
    }
    int minX = points[0].x(), maxX = minX, minY = points[0].y(), maxY = minY;
    for (int i = 1; i < pointCount; ++i) {
        minX = std::min(minX, points[i].x());
        maxX = std::max(maxX, points[i].x());
        minY = std::min(minY, points[i].y());
        maxY = std::max(maxY, points[i].y());
    }
    // Width and height are the plain differences; the masks have always been cut this way.
    bounds = QRect(minX, minY, maxX - minX, maxY - minY);
}

// Copies count vertices shifted by (dx, dy); a negative count gives an empty vector.
static std::vector<cv::Point> cvPoints(const QPoint* points, int count, int dx, int dy)
{
    std::vector<cv::Point> out(size_t(std::max(0, count)));
    for (int i = 0; i < count; ++i)
        out[size_t(i)] = cv::Point(points[i].x() + dx, points[i].y() + dy);
    return out;
}

bool RePolygon::pickContains(const QPoint& p) const
{
    // The tolerant box starts 20 pixels left of and above bounds but keeps bounds' right and
    // bottom, since its width and height grow by only 20. Below 80 pixels on either side, or with
    // fewer than three vertices, the box alone decides. Otherwise the touch must lie strictly
    // inside the polygon; e.g. bounds of 50×200 gives a box width of 70, so the box test is used.
    const QRect tolerant(bounds.left() - kHandleTolerance, bounds.top() - kHandleTolerance,
                         bounds.width() + kHandleTolerance, bounds.height() + kHandleTolerance);
    if (tolerant.width() < 80 || tolerant.height() < 80 || pointCount < 3)
        return tolerant.contains(p);
    const std::vector<cv::Point> contour = cvPoints(points, pointCount, 0, 0);
    return cv::pointPolygonTest(contour, cv::Point2f(float(p.x()), float(p.y())), false) > 0;
}

cv::Mat RePolygon::mask() const
{
    const int w = std::max(0, bounds.width());
    const int h = std::max(0, bounds.height());
    if (w == 0 || h == 0 || pointCount <= 0)
        return cv::Mat::zeros(h, w, CV_8UC1);
    // Filled straight into a mask of the bounds' size, which leaves out the last column and row of
    // the vertices: OpenCV clips the outline there, and that clipped fill is the mask the stored
    // regions were tuned with (their limits count its pixels), so it is kept exactly.
    cv::Mat mask = cv::Mat::zeros(h, w, CV_8UC1);
    // Shifted so the top-left of bounds lands at (0, 0); e.g. vertices (10, 10), (50, 10), (30,
    // 40) give bounds of 40×30 and put (50, 10) at column 40, just outside the mask.
    const std::vector<cv::Point> shifted = cvPoints(points, pointCount, -bounds.left(), -bounds.top());
    const cv::Point* contours[1] = {shifted.data()};
    const int counts[1] = {pointCount};
    cv::fillPoly(mask, contours, counts, 1, cv::Scalar(255), cv::LINE_8, 0);
    return mask;
}

void RePolygon::dragHandle(int handle, const QPoint& from, const QPoint& to)
{
    // Out-of-range handles, HandleNone among them, do nothing; bounds is left for normalize.
    if (handle < 0 || handle >= pointCount)
        return;
    points[handle] += to - from;
}

void RePolygon::nudge(int part, int step, int imageWidth, int imageHeight)
{
    if (part < 0 || part >= pointCount)
        return;
    QPoint& v = points[part];
    v += nudgeOffset(step);
    // The moved vertex is clamped into 3..size-3, while bounds stays as it was.
    v = QPoint(clampCoordinate(v.x(), true, imageWidth, imageHeight),
               clampCoordinate(v.y(), false, imageWidth, imageHeight));
}

void RePolygon::translate(int dx, int dy, int imageWidth, int imageHeight)
{
    // dx and dy are first cut so bounds' left and top stay at or above 0. Then the right and
    // bottom edges are held at no more than size-1, e.g. right 630 in a 640-wide image with dx 20
    // gives a move of 9. When both cuts apply, the right-edge result replaces the left-cut dx.
    if (bounds.left() + dx < 0)
        dx = -bounds.left();
    if (bounds.top() + dy < 0)
        dy = -bounds.top();
    const int moveX = bounds.right() + dx >= imageWidth ? imageWidth - bounds.right() - 1 : dx;
    const int moveY = bounds.bottom() + dy >= imageHeight ? imageHeight - bounds.bottom() - 1 : dy;
    for (int i = 0; i < pointCount; ++i)
        points[i] += QPoint(moveX, moveY);
    // Rebuilds bounds from the moved vertices.
    normalize();
}

QPoint RePolygon::anchor() const
{
    // The first vertex, or bounds' top-left for an empty polygon.
    return pointCount > 0 ? points[0] : bounds.topLeft();
}

QString RePolygon::displayName() const
{
    return tz("多边形");
}

}  // namespace mm
