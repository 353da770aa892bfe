/*
 * Rectangle region read and written as inclusive corner coordinates (x, y, right, bottom), both in
 * JSON and in region rows. Handles are the four corners and the four edges: dragging moves the
 * matching edges by the pointer's delta, and nudging moves one corner by a pixel. Only nudge
 * clamps to the image. The mask is a solid 255 block of the bounds' size.
 */
#include "regions/ClustomRect.h"

#include "text/TextTable.h"
#include "regions/RegionGeometry.h"

#include <QPainter>
#include <QTextStream>

namespace mm {

void ClustomRect::loadJson(const QJsonObject& object)
{
    // setCoords takes an inclusive right and bottom, which is what saveJson writes, so a JSON
    // round trip keeps the rectangle exactly.
    bounds.setCoords(object.value("x").toInt(), object.value("y").toInt(),
                     object.value("right").toInt(), object.value("bottom").toInt());
}

void ClustomRect::loadText(QTextStream& stream, const QJsonObject& context)
{
    const int w = context.value("width").toInt();
    const int h = context.value("height").toInt();
    int left = 0, top = 0, right = 0, bottom = 0;
    stream >> left >> top >> right >> bottom;
    // Each corner is clamped into 3..size-3 on its own axis; the corners are not reordered here.
    bounds.setTopLeft(QPoint(clampCoordinate(left, true, w, h), clampCoordinate(top, false, w, h)));
    bounds.setBottomRight(
        QPoint(clampCoordinate(right, true, w, h), clampCoordinate(bottom, false, w, h)));
}

void ClustomRect::saveJson(QJsonObject& object) const
{
    object.insert("x", bounds.left());
    object.insert("y", bounds.top());
    object.insert("right", bounds.right());
    object.insert("bottom", bounds.bottom());
}

QString ClustomRect::rowText() const
{
    // The leading 0 stands where polygons keep their point count.
    return QStringLiteral("0 %1 %2 %3 %4")
        .arg(bounds.left())
        .arg(bounds.top())
        .arg(bounds.right())
        .arg(bounds.bottom());
}

void ClustomRect::paint(QPainter& painter) const
{
    painter.save();
    painter.setPen(outlinePen(painter, selected));
    painter.drawRects(&bounds, 1);
    painter.restore();
}

void ClustomRect::paintScaled(QPainter& painter, float sx, float sy) const
{
    painter.save();
    painter.setPen(outlinePen(painter, selected));
    const QRect scaled(int(bounds.left() * sx), int(bounds.top() * sy), int(bounds.width() * sx),
                       int(bounds.height() * sy));
    painter.drawRects(&scaled, 1);
    painter.restore();
}

bool ClustomRect::hitHandle(const QPoint& p, int& handle) const
{
    handle = HandleNone;
    if (!selected)
        return false;
    const int t = kHandleTolerance;
    // Corners win over edges. A corner accepts touches within 20 pixels. An edge's tolerance is a
    // quarter of the width (left and right) or of the height (top and bottom), held to 3..50, e.g.
    // width 100 gives 25 and width 400 gives 50. The touch must also lie within the edge's span.
    if (nearPoint(bounds.topLeft(), p, t))
        handle = HandleTopLeft;
    else if (nearPoint(bounds.topRight(), p, t))
        handle = HandleTopRight;
    else if (nearPoint(bounds.bottomLeft(), p, t))
        handle = HandleBottomLeft;
    else if (nearPoint(bounds.bottomRight(), p, t))
        handle = HandleBottomRight;
    else if (nearEdge(bounds.left(), p.x(), p.y(), bounds.top(), bounds.bottom(), bounds.width() / 4))
        handle = HandleLeft;
    else if (nearEdge(bounds.right(), p.x(), p.y(), bounds.top(), bounds.bottom(), bounds.width() / 4))
        handle = HandleRight;
    else if (nearEdge(bounds.top(), p.y(), p.x(), bounds.left(), bounds.right(), bounds.height() / 4))
        handle = HandleTop;
    else if (nearEdge(bounds.bottom(), p.y(), p.x(), bounds.left(), bounds.right(),
                      bounds.height() / 4))
        handle = HandleBottom;
    return handle != HandleNone;
}

bool ClustomRect::pickContains(const QPoint& p) const
{
    return bounds.adjusted(-kHandleTolerance, -kHandleTolerance, kHandleTolerance, kHandleTolerance)
        .contains(p);
}

cv::Mat ClustomRect::mask() const
{
    // Rows come from the height and columns from the width; a negative size gives an empty mat.
    return cv::Mat(std::max(0, bounds.height()), std::max(0, bounds.width()), CV_8UC1,
                   cv::Scalar(255));
}

void ClustomRect::dragHandle(int handle, const QPoint& from, const QPoint& to)
{
    // Each move adds the delta since the last pointer position to the handle's edges. The corners
    // are not reordered here; clampRectToImage in nudge swaps them.
    const int dx = to.x() - from.x();
    const int dy = to.y() - from.y();
    switch (handle) {
    case HandleTopLeft:
        bounds.setTopLeft(bounds.topLeft() + QPoint(dx, dy));
        break;
    case HandleTop:
        bounds.setTop(bounds.top() + dy);
        break;
    case HandleTopRight:
        bounds.setTop(bounds.top() + dy);
        bounds.setRight(bounds.right() + dx);
        break;
    case HandleLeft:
        bounds.setLeft(bounds.left() + dx);
        break;
    case HandleRight:
        bounds.setRight(bounds.right() + dx);
        break;
    case HandleBottomLeft:
        bounds.setLeft(bounds.left() + dx);
        bounds.setBottom(bounds.bottom() + dy);
        break;
    case HandleBottom:
        bounds.setBottom(bounds.bottom() + dy);
        break;
    case HandleBottomRight:
        bounds.setBottomRight(bounds.bottomRight() + QPoint(dx, dy));
        break;
    default:
        break;
    }
}

void ClustomRect::nudge(int part, int step, int imageWidth, int imageHeight)
{
    // Part 0 is the top-left corner and part 1 the bottom-right, each moved one pixel by
    // nudgeOffset; any other part only clamps.
    if (part == 0)
        bounds.setTopLeft(bounds.topLeft() + nudgeOffset(step));
    else if (part == 1)
        bounds.setBottomRight(bounds.bottomRight() + nudgeOffset(step));
    // Reorders swapped edges and pulls each edge into 3..size-3 without keeping the size.
    clampRectToImage(bounds, imageWidth, imageHeight, false);
}

void ClustomRect::translate(int dx, int dy, int, int)
{
    // Moved without the image clamp; the image size parameters are unused.
    bounds.translate(dx, dy);
}

QString ClustomRect::displayName() const
{
    return tz("矩形");
}

}  // namespace mm
