#pragma once
// A region an operator drew on a camera image. The shapes know only their geometry (image pixels,
// x right, y down); the function and its numbers sit beside them in DetectParams.

#include <QJsonObject>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QString>
#include <opencv2/core.hpp>

class QPainter;
class QTextStream;

namespace mm {

// Stored in the region row; any other stored code reads as a rectangle.
enum RegionShapeType : int {
    ShapeRectangle = 1,
    ShapePolygon = 2,
    ShapeCircle = 4,
};

// Handle codes reported by hitHandle and taken by dragHandle.
enum RegionHandle : int {
    HandleNone = -1,
    HandleTopLeft = 0,
    HandleTop = 1,
    HandleTopRight = 2,
    HandleLeft = 3,
    HandleRight = 4,
    HandleBottomLeft = 5,
    HandleBottom = 6,
    HandleBottomRight = 7,
};

// Touch tolerance of handles and picking, in image pixels.
constexpr int kHandleTolerance = 20;

class ROIInterface {
public:
    // The operations keep this order: other code relies on the layout of the table.
    virtual ~ROIInterface() = default;
    virtual void loadJson(const QJsonObject& object) = 0;
    // Reads what follows the point count of a region row; context holds "width", "height" and,
    // for polygons, "pointCount".
    virtual void loadText(QTextStream& stream, const QJsonObject& context) = 0;
    virtual void saveJson(QJsonObject& object) const = 0;
    // The point count and the geometry as written after the six leading numbers of a row.
    virtual QString rowText() const = 0;
    virtual void paint(QPainter& painter) const = 0;
    virtual void paintScaled(QPainter& painter, float sx, float sy) const = 0;
    // Same shape type and the same geometry (compared through the JSON form).
    virtual bool sameAs(const ROIInterface& other) const;
    // Only a selected region answers; handle is -1 when nothing is hit.
    virtual bool hitHandle(const QPoint& p, int& handle) const = 0;
    virtual void setSelected(bool on) = 0;
    virtual bool isSelected() const = 0;
    virtual void normalize() = 0;
    virtual bool pickContains(const QPoint& p) const = 0;
    // CV_8UC1 of bounds size: 255 inside, 0 outside.
    virtual cv::Mat mask() const = 0;
    virtual void dragHandle(int handle, const QPoint& from, const QPoint& to) = 0;
    // step: 0 up / +10, 1 left / +1, 2 down / -1, 3 right / -10 (the four editor buttons).
    virtual void nudge(int part, int step, int imageWidth, int imageHeight) = 0;
    virtual void translate(int dx, int dy, int imageWidth, int imageHeight) = 0;
    virtual QPoint anchor() const = 0;
    virtual int shapeType() const = 0;
    virtual QString displayName() const = 0;
    virtual int partCount() const = 0;

    // Bounding rectangle in image pixels; the mask has exactly its size.
    QRect bounds{0, 0, 0, 0};

protected:
    // The outline pen: the painter's colour (magenta when selected), 3 pixels wide.
    static QPen outlinePen(const QPainter& painter, bool selected);

    ROIInterface() = default;
    ROIInterface(const ROIInterface&) = default;
    ROIInterface& operator=(const ROIInterface&) = default;
};

// A new empty shape for a stored shape code (unknown codes give a rectangle).
ROIInterface* createRegion(int shapeCode);
// A new shape of the same type with the same geometry (through saveJson/loadJson, then normalize).
ROIInterface* cloneRegion(const ROIInterface& source);

}  // namespace mm
