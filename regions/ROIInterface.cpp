/*
 * Makes shapes from stored codes, copies and compares them through their JSON form, and builds the
 * shared outline pen.
 */
#include "regions/ROIInterface.h"

#include "regions/Circle.h"
#include "regions/ClustomRect.h"
#include "regions/RePolygon.h"

#include <QJsonObject>
#include <QPainter>

namespace mm {

ROIInterface* createRegion(int shapeCode)
{
    switch (shapeCode) {
    case ShapePolygon:
        return new RePolygon;
    case ShapeCircle:
        return new Circle;
    default:
        // ShapeRectangle and every unknown code end up here.
        return new ClustomRect;
    }
}

ROIInterface* cloneRegion(const ROIInterface& source)
{
    // The caller owns the new shape. Selection is not in the JSON, so the copy starts unselected,
    // and normalize rebuilds bounds where loadJson leaves it stale, as for polygons.
    ROIInterface* copy = createRegion(source.shapeType());
    QJsonObject geometry;
    source.saveJson(geometry);
    copy->loadJson(geometry);
    copy->normalize();
    return copy;
}

QPen ROIInterface::outlinePen(const QPainter& painter, bool selected)
{
    QPen pen = painter.pen();
    pen.setWidth(3);
    if (selected)
        pen.setColor(Qt::magenta);
    return pen;
}

bool ROIInterface::sameAs(const ROIInterface& other) const
{
    if (other.shapeType() != shapeType())
        return false;
    QJsonObject mine, theirs;
    saveJson(mine);
    other.saveJson(theirs);
    // Selection does not take part, and neither does any geometry outside the JSON, such as a
    // circle's bounds after translate.
    return mine == theirs;
}

}  // namespace mm
