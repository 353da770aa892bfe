/*
 * Circle region held as a centre, an outer radius and an inner radius, with bounds kept as the
 * square around the outer circle; the ring between the two radii is the region, as the mask shows.
 * Every change of these numbers ends in restoreInvariant, which pulls the inner radius into range
 * and rebuilds bounds. translate and the image clamp in nudge change only bounds, and normalize
 * derives centre and radius back from bounds. Geometry is read from JSON (xc, yc, r, rn) or from a
 * region row whose third number packs both radii.
 */
#include "regions/Circle.h"

#include "text/TextTable.h"
#include "regions/RegionGeometry.h"

#include <QPainter>
#include <QTextStream>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace mm {

Circle::Circle(int cx, int cy, int r, int inner)
    : centerX(cx), centerY(cy), radius(r), innerRadius(inner)
{
    restoreInvariant();
}

// For a non-negative radius this keeps the inner radius within 0..radius, then makes bounds the
// square around the outer circle; e.g. centre (100, 50) with radius 20 gives QRect(80, 30, 40,
// 40).
void Circle::restoreInvariant()
{
    if (innerRadius > radius)
        innerRadius = radius;
    else if (innerRadius < 0)
        innerRadius = 0;
    bounds = QRect(centerX - radius, centerY - radius, 2 * radius, 2 * radius);
}

void Circle::loadJson(const QJsonObject& object)
{
    centerX = object.value("xc").toInt();
    centerY = object.value("yc").toInt();
    radius = object.value("r").toInt();
    innerRadius = object.value("rn").toInt();
    restoreInvariant();
}

// Shrinks r so the circle stays inside a w × h image around (cx, cy), 1 pixel off the right and
// bottom and 3 off the left and top; e.g. w 640, cx 630, r 20: 650 > 640 gives r = 9. Each later
// test sees the already shrunk value.
static int limitRadius(int r, int cx, int cy, int w, int h)
{
    if (r + cx > w)
        r = w - cx - 1;
    if (cx - r < 0)
        r = cx - 3;
    if (r + cy > h)
        r = h - cy - 1;
    if (cy - r < 0)
        r = cy - 3;
    return r;
}

void Circle::loadText(QTextStream& stream, const QJsonObject& context)
{
    const int w = context.value("width").toInt();
    const int h = context.value("height").toInt();
    int cx = 0, cy = 0;
    qint64 packed = 0;
    // The third number packs both radii, the low 16 bits the outer radius and the rest the inner
    // one; e.g. 327710 = 5 × 65536 + 30 gives radius 30 and inner radius 5.
    stream >> cx >> cy >> packed;
    centerX = clampCoordinate(cx, true, w, h);
    centerY = clampCoordinate(cy, false, w, h);
    radius = int(packed & 0xFFFF);
    innerRadius = int(std::clamp<qint64>(packed / 65536, INT32_MIN, INT32_MAX));
    // The radii are limited against the already clamped centre, which is why the centre is set
    // first.
    radius = limitRadius(radius, centerX, centerY, w, h);
    innerRadius = limitRadius(innerRadius, centerX, centerY, w, h);
    restoreInvariant();
}

void Circle::saveJson(QJsonObject& object) const
{
    object.insert("xc", centerX);
    object.insert("yc", centerY);
    object.insert("r", radius);
    object.insert("rn", innerRadius);
}

QString Circle::rowText() const
{
    // The inverse of the packing in loadText; it reads back unchanged only while radius lies in
    // 0..65535, since loadText keeps just its low 16 bits. The leading 0 takes the place of a
    // polygon's point count.
    const qint64 packed = qint64(innerRadius) * 65536 + radius;
    return QStringLiteral("0 %1 %2 %3").arg(centerX).arg(centerY).arg(packed);
}

void Circle::paint(QPainter& painter) const
{
    painter.save();
    QPen pen = outlinePen(painter, selected);
    painter.setPen(pen);
    painter.drawEllipse(bounds);
    pen.setColor(Qt::yellow);
    painter.setPen(pen);
    // The inner circle uses the same pen width, only recoloured yellow.
    painter.drawEllipse(QPoint(centerX, centerY), innerRadius, innerRadius);
    painter.restore();
}

void Circle::paintScaled(QPainter& painter, float sx, float sy) const
{
    painter.save();
    QPen pen = outlinePen(painter, selected);
    painter.setPen(pen);
    painter.drawEllipse(QRect(int(bounds.left() * sx), int(bounds.top() * sy),
                              int(bounds.width() * sx), int(bounds.height() * sy)));
    pen.setColor(Qt::yellow);
    painter.setPen(pen);
    // The inner radius is scaled separately on each axis, so unequal sx and sy draw it as an
    // ellipse.
    painter.drawEllipse(QPoint(int(centerX * sx), int(centerY * sy)), int(innerRadius * sx),
                        int(innerRadius * sy));
    painter.restore();
}

bool Circle::hitHandle(const QPoint& p, int& handle) const
{
    handle = HandleNone;
    if (!selected)
        return false;
    const qint64 dx = p.x() - centerX;
    const qint64 dy = p.y() - centerY;
    // Squared distances in 64 bits are compared with the squares of radius ± tolerance, so only a
    // touch on the ring within 20 pixels of the outer circle counts; e.g. radius 100 accepts
    // distances 80..120.
    const qint64 d2 = dx * dx + dy * dy;
    const qint64 low = qint64(radius) - kHandleTolerance;
    const qint64 high = qint64(radius) + kHandleTolerance;
    if (d2 < low * low || d2 > high * high)
        return false;
    // The codes follow the touch position around the centre as the editor has always reported
    // them (y grows downward, so "above" in these comparisons is below on the screen).
    if (std::abs(dx) < kHandleTolerance)
        handle = p.y() > centerY ? HandleTop : HandleBottom;
    else if (std::abs(dy) < kHandleTolerance)
        handle = p.x() >= centerX ? HandleRight : HandleLeft;
    else if (p.x() < centerX && p.y() > centerY)
        handle = HandleTopLeft;
    else if (p.x() > centerX && p.y() > centerY)
        handle = HandleTopRight;
    else if (p.x() < centerX && p.y() < centerY)
        handle = HandleBottomLeft;
    else if (p.x() > centerX && p.y() < centerY)
        handle = HandleBottomRight;
    return handle != HandleNone;
}

void Circle::normalize()
{
    // Fits the largest circle into the top-left of bounds: bounds at (10, 10) of size 60×40 gives
    // radius 20 and centre (30, 30), and restoreInvariant then squares bounds to 40×40.
    radius = std::min(bounds.width() / 2, bounds.height() / 2);
    centerX = bounds.left() + radius;
    centerY = bounds.top() + radius;
    restoreInvariant();
}

bool Circle::pickContains(const QPoint& p) const
{
    return bounds.adjusted(-kHandleTolerance, -kHandleTolerance, kHandleTolerance, kHandleTolerance)
        .contains(p);
}

cv::Mat Circle::mask() const
{
    // A negative radius gives an empty 0×0 mask; otherwise a 2r square gets the disk at (r, r)
    // filled with 255 and the inner disk cleared back to 0, leaving a ring.
    const int side = std::max(0, 2 * radius);
    cv::Mat m = cv::Mat::zeros(side, side, CV_8UC1);
    if (side == 0)
        return m;
    const cv::Point c(radius, radius);
    cv::circle(m, c, radius, cv::Scalar(255), -1, cv::LINE_8, 0);
    // A zero inner radius still clears the centre pixel.
    cv::circle(m, c, innerRadius, cv::Scalar(0), -1, cv::LINE_8, 0);
    return m;
}

void Circle::dragHandle(int, const QPoint&, const QPoint& to)
{
    const double dx = to.x() - centerX;
    const double dy = to.y() - centerY;
    // The handle code and start point are ignored: the radius becomes the truncated distance from
    // the centre to the pointer, e.g. an offset of (30, 40) gives 50, and the centre stays where
    // it is.
    radius = int(std::sqrt(dx * dx + dy * dy));
    restoreInvariant();
}

void Circle::nudge(int part, int step, int imageWidth, int imageHeight)
{
    if (part == 0) {
        // Parts 0, 1 and 2 are the inner radius, the outer radius and the centre; a radius step
        // follows nudgeRadiusChange, and a centre step moves one pixel.
        innerRadius += nudgeRadiusChange(step);
    } else if (part == 1) {
        radius += nudgeRadiusChange(step);
    } else if (part == 2) {
        const QPoint d = nudgeOffset(step);
        centerX += d.x();
        centerY += d.y();
    }
    if (radius < 0)
        radius = 0;
    restoreInvariant();
    // The image clamp acts on bounds alone, so centre and radius can differ from bounds until
    // normalize derives them again.
    clampRectToImage(bounds, imageWidth, imageHeight, false);
}

void Circle::translate(int dx, int dy, int, int)
{
    // Only bounds moves, and the image size is ignored; the centre follows at the next normalize.
    bounds.translate(dx, dy);
}

QString Circle::displayName() const
{
    return tz("圆形");
}

}  // namespace mm
