#include "regions/ROIInterface.h"

#include "regions/Circle.h"
#include "regions/ClustomRect.h"
#include "regions/RePolygon.h"

namespace mm {

ROIInterface* createRegion(int shapeCode)
{
    switch (shapeCode) {
    case ShapePolygon:
        return new RePolygon;
    case ShapeCircle:
        return new Circle;
    default:
        return new ClustomRect;
    }
}

ROIInterface* cloneRegion(const ROIInterface& source)
{
    ROIInterface* copy = createRegion(source.shapeType());
    QJsonObject geometry;
    source.saveJson(geometry);
    copy->loadJson(geometry);
    copy->normalize();
    return copy;
}

}  // namespace mm
