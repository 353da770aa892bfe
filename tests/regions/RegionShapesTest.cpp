// Geometry, editing and text form of the region shapes.

#include "regions/Circle.h"
#include "regions/ClustomRect.h"
#include "regions/RePolygon.h"
#include "regions/RegionGeometry.h"

#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QTextStream>
#include <gtest/gtest.h>
#include <memory>

using namespace mm;

namespace {

// Tests the shared geometry helpers and the three region shapes through their public calls:
// clamping to an image with a three-pixel margin, loading and writing row text and JSON, cloning,
// handle hits and drags, nudging, translating, picking and painting. Most tests build a shape,
// call normalize after changing its points or bounds so that derived fields such as bounds and
// radius are recomputed, and then compare fields. fromRow chains createRegion, loadText and
// normalize, and reads the leading vertex count before the geometry. imageContext packs the image
// size and that count into the JSON context that loadText takes.
QJsonObject imageContext(int w, int h, int points = 0)
{
    return QJsonObject{{"width", w}, {"height", h}, {"pointCount", points}};
}

// Loads a shape from the geometry part of a row the way the parameter loader does.
std::unique_ptr<ROIInterface> fromRow(int shape, QString text, int w, int h)
{
    // r owns the new shape; the shape code decides its concrete type.
    std::unique_ptr<ROIInterface> r(createRegion(shape));
    QTextStream in(&text);
    // The first number of a row is the point count; it is read here and handed over in the
    // context, so loadText reads only the geometry that follows.
    int points = 0;
    in >> points;
    r->loadText(in, imageContext(w, h, points));
    // normalize recomputes bounds from the loaded geometry, so the bounds checks below see the
    // clamped result.
    r->normalize();
    return r;
}

}  // namespace

// With a 1280 x 1024 image, x stays in 3..1277 and y in 3..1021: -5, 0 and 2 rise to 3, 1278 falls
// to 1277, and a y of 5000 falls to 1021.
TEST(RegionGeometry, ClampCoordinateKeepsThreePixelMargin)
{
    struct Case { int value; bool isX; int expected; } cases[] = {
        {-5, true, 3}, {0, true, 3}, {2, true, 3}, {3, true, 3}, {500, true, 500},
        {1277, true, 1277}, {1278, true, 1277}, {5000, false, 1021}, {1021, false, 1021},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clampCoordinate(c.value, c.isX, 1280, 1024), c.expected) << c.value;
}

// keepSize shifts the whole rectangle. (-10,-20)-(90,80) moves by (13,23) to (3,3)-(103,103), and
// (1250,1000)-(1300,1030) moves by (-23,-9) so that it ends at (1277,1021). Without keepSize each
// edge is clamped on its own, so (0,0)-(1,2) collapses to the single pixel (3,3).
TEST(RegionGeometry, ClampRectSlidesOrClampsEdges)
{
    struct Case { QRect in; bool keep; QRect out; } cases[] = {
        // keepSize: slides back inside, size unchanged
        {QRect(QPoint(-10, -20), QPoint(90, 80)), true, QRect(QPoint(3, 3), QPoint(103, 103))},
        {QRect(QPoint(1250, 1000), QPoint(1300, 1030)), true, QRect(QPoint(1227, 991), QPoint(1277, 1021))},
        // without keepSize: every edge on its own
        {QRect(QPoint(-10, -20), QPoint(90, 80)), false, QRect(QPoint(3, 3), QPoint(90, 80))},
        {QRect(QPoint(1250, 1000), QPoint(1300, 1030)), false, QRect(QPoint(1250, 1000), QPoint(1277, 1021))},
        {QRect(QPoint(0, 0), QPoint(1, 2)), false, QRect(QPoint(3, 3), QPoint(3, 3))},
        // inverted corners are swapped first
        {QRect(QPoint(200, 300), QPoint(100, 100)), false, QRect(QPoint(100, 100), QPoint(200, 300))},
    };
    for (const Case& c : cases) {
        QRect r = c.in;
        clampRectToImage(r, 1280, 1024, c.keep);
        EXPECT_EQ(r, c.out) << c.in.left() << "," << c.in.top() << " keep " << c.keep;
    }
}

// A tolerance below 3 is raised to 3 and one above 50 is limited to 50. The comparison is strict
// and made per axis: (49,49) is near at 50 although its straight distance is about 69, while
// (50,0) is not.
TEST(RegionGeometry, NearnessToleranceIsLimited)
{
    EXPECT_TRUE(nearPoint({0, 0}, {2, 2}, 0));     // raised to 3
    EXPECT_FALSE(nearPoint({0, 0}, {3, 0}, 0));
    EXPECT_TRUE(nearPoint({0, 0}, {49, 49}, 500)); // limited to 50
    EXPECT_FALSE(nearPoint({0, 0}, {50, 0}, 500));
    EXPECT_TRUE(nearEdge(100, 110, 50, 0, 50, 20));
    EXPECT_FALSE(nearEdge(100, 110, 51, 0, 50, 20));
}

TEST(RegionText, RectangleOutsideTheImageLoadsClamped)
{
    // The corners (1,1) and (5000,5000) are clamped edge by edge to the margin of the 1280 x 1024
    // image.
    auto r = fromRow(ShapeRectangle, "0 1 1 5000 5000", 1280, 1024);
    EXPECT_EQ(r->bounds, QRect(QPoint(3, 3), QPoint(1277, 1021)));
}

TEST(RegionText, CircleRadiiAreLimitedToTheImage)
{
    // A centre x of 10 leaves only 7 pixels before the margin, so the outer radius of 50 is cut to
    // 7.
    auto c = fromRow(ShapeCircle, "0 10 10 50", 1280, 1024);
    auto* circle = static_cast<Circle*>(c.get());
    EXPECT_EQ(circle->radius, 7);  // centerX - 3
    EXPECT_EQ(circle->innerRadius, 0);

    // inner 80 packed above outer 40: cut to the outer radius
    auto a = fromRow(ShapeCircle, QStringLiteral("0 500 500 %1").arg(80 * 65536 + 40), 1280, 1024);
    auto* annulus = static_cast<Circle*>(a.get());
    // The radius number packs the inner radius times 65536 above the outer one, so 80 * 65536 + 40
    // decodes to inner 80 and outer 40. The bounds are the square around the outer radius, from
    // 460 to 540.
    EXPECT_EQ(annulus->radius, 40);
    EXPECT_EQ(annulus->innerRadius, 40);
    EXPECT_EQ(annulus->bounds, QRect(460, 460, 80, 80));
}

TEST(RegionText, EveryShapeRoundTripsThroughRowTextAndJson)
{
    ClustomRect rect(QRect(QPoint(50, 50), QPoint(100, 100)));
    // The leading 0 is the point count that fromRow reads. The corners follow as left, top, right
    // and bottom.
    EXPECT_EQ(rect.rowText(), "0 50 50 100 100");
    Circle circle(300, 200, 60, 20);
    // A circle row uses the same packed radius that loading decodes.
    EXPECT_EQ(circle.rowText(), QStringLiteral("0 300 200 %1").arg(20 * 65536 + 60));
    RePolygon poly;
    for (QPoint p : {QPoint(10, 10), QPoint(90, 15), QPoint(60, 70)})
        poly.addPoint(p);
    poly.normalize();
    // A polygon row holds the vertex count and then x y pairs, each followed by a space, so the
    // text ends in a space.
    EXPECT_EQ(poly.rowText(), "3 10 10 90 15 60 70 ");
    // The vertices span x 10..90 and y 10..70, but the bounds are 80 x 60, so right() is 89 and
    // the vertex at x 90 lies one past the bounds.
    EXPECT_EQ(poly.bounds, QRect(10, 10, 80, 60));

    // Each shape must come back equal both after writing its row and loading it through fromRow,
    // and after cloning.
    for (const ROIInterface* shape : std::initializer_list<const ROIInterface*>{&rect, &circle, &poly}) {
        auto back = fromRow(shape->shapeType(), shape->rowText(), 1280, 1024);
        EXPECT_TRUE(back->sameAs(*shape)) << shape->shapeType();
        std::unique_ptr<ROIInterface> clone(cloneRegion(*shape));
        EXPECT_TRUE(clone->sameAs(*shape));
        EXPECT_EQ(clone->bounds, shape->bounds);
    }
    QJsonObject j;
    circle.saveJson(j);
    EXPECT_EQ(j, (QJsonObject{{"xc", 300}, {"yc", 200}, {"r", 60}, {"rn", 20}}));
    // saveJson writes into the object it is given, so j is reset first to keep the circle's keys
    // out of the rectangle's result.
    rect.saveJson(j = {});
    EXPECT_EQ(j, (QJsonObject{{"x", 50}, {"y", 50}, {"right", 100}, {"bottom", 100}}));
}

TEST(RegionText, UnknownShapeCodeIsARectangle)
{
    std::unique_ptr<ROIInterface> r(createRegion(7));
    EXPECT_EQ(r->shapeType(), ShapeRectangle);
}

TEST(RegionText, PolygonKeepsAtMostItsCapacity)
{
    // The row announces 900 more vertices than a polygon can hold.
    const int named = RePolygon::kMaxPoints + 900;
    QString row = QString::number(named) + ' ';
    // x cycles through 10..509 and y rises by one every 500 vertices, so every pair differs from
    // the others.
    for (int i = 0; i < named; ++i)
        row += QStringLiteral("%1 %2 ").arg(10 + i % 500).arg(10 + i / 500);
    auto p = fromRow(ShapePolygon, row, 1280, 1024);
    // Loading from text keeps exactly kMaxPoints vertices.
    EXPECT_EQ(p->partCount(), RePolygon::kMaxPoints);

    QJsonArray list;
    for (int i = 0; i < named; ++i)
        list.append(QJsonObject{{"x", i % 700}, {"y", i / 700}});
    RePolygon fromJson;
    fromJson.loadJson(QJsonObject{{"points", list}});
    // Loading from JSON stops at the same capacity.
    EXPECT_EQ(fromJson.pointCount, RePolygon::kMaxPoints);
    // Once the polygon is full, addPoint returns false.
    EXPECT_FALSE(fromJson.addPoint({1, 1}));

    // a negative count reads no vertices
    auto none = fromRow(ShapePolygon, "-4 1 2 3 4", 1280, 1024);
    // With no vertices read, normalize leaves the bounds as the empty rectangle at the origin.
    EXPECT_EQ(none->partCount(), 0);
    EXPECT_EQ(none->bounds, QRect(0, 0, 0, 0));
}

TEST(RegionText, DifferentShapesAreNeverTheSame)
{
    ClustomRect rect(QRect(0, 0, 10, 10));
    Circle circle(5, 5, 5);
    EXPECT_FALSE(rect.sameAs(circle));
    EXPECT_FALSE(circle.sameAs(rect));
    Circle other(5, 5, 5, 2);
    // A circle with the same centre and radius but a different inner radius is not the same.
    EXPECT_FALSE(circle.sameAs(other));
}

TEST(RegionEditing, UnselectedRegionsHaveNoHandles)
{
    ClustomRect rect(QRect(100, 100, 200, 100));
    Circle circle(500, 500, 100);
    RePolygon poly;
    poly.addPoint({10, 10});
    for (ROIInterface* r : std::initializer_list<ROIInterface*>{&rect, &circle, &poly}) {
        // handle starts at 42 so the test can see hitHandle overwrite it with -1 even when it
        // returns false.
        int handle = 42;
        EXPECT_FALSE(r->hitHandle(r->anchor(), handle));
        EXPECT_EQ(handle, -1);
    }
}

TEST(RegionEditing, RectangleHandles)
{
    // Corners are hit within a few pixels inside or outside, and edges near their middle. The
    // centre and a point 40 below the bottom hit nothing.
    ClustomRect rect(QRect(QPoint(100, 100), QPoint(299, 199)));  // 200 x 100
    rect.setSelected(true);
    struct Case { QPoint p; int handle; } cases[] = {
        {{105, 95}, HandleTopLeft}, {{295, 104}, HandleTopRight}, {{101, 198}, HandleBottomLeft},
        {{300, 200}, HandleBottomRight}, {{110, 150}, HandleLeft}, {{290, 150}, HandleRight},
        {{200, 110}, HandleTop}, {{200, 190}, HandleBottom}, {{200, 150}, HandleNone},
        {{200, 240}, HandleNone},
    };
    for (const Case& c : cases) {
        int handle = 99;
        // The return value is true exactly when a handle was found, and handle is written in both
        // cases.
        EXPECT_EQ(rect.hitHandle(c.p, handle), c.handle != HandleNone) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(handle, c.handle) << c.p.x() << "," << c.p.y();
    }
}

TEST(RegionEditing, CircleHandlesFollowThePositionAroundTheCentre)
{
    // The handle is chosen by direction from the centre, with greater y named top: (500,600) is
    // HandleTop and (430,570) is HandleTopLeft. The centre itself and a point 150 away hit
    // nothing.
    Circle c(500, 500, 100);
    c.setSelected(true);
    struct Case { QPoint p; int handle; } cases[] = {
        {{500, 600}, HandleTop}, {{500, 400}, HandleBottom}, {{600, 500}, HandleRight},
        {{400, 500}, HandleLeft}, {{430, 570}, HandleTopLeft}, {{570, 570}, HandleTopRight},
        {{430, 430}, HandleBottomLeft}, {{570, 430}, HandleBottomRight},
        {{500, 500}, HandleNone}, {{500, 650}, HandleNone},
    };
    for (const Case& k : cases) {
        int handle = 99;
        EXPECT_EQ(c.hitHandle(k.p, handle), k.handle != HandleNone) << k.p.x() << "," << k.p.y();
        EXPECT_EQ(handle, k.handle) << k.p.x() << "," << k.p.y();
    }
}

TEST(RegionEditing, DragHandles)
{
    ClustomRect rect(QRect(QPoint(100, 100), QPoint(200, 200)));
    // A corner drag moves only that corner's two edges, by end minus start: (10,-5) takes the
    // right edge to 210 and the top edge to 95.
    rect.dragHandle(HandleTopRight, {0, 0}, {10, -5});
    EXPECT_EQ(rect.bounds, QRect(QPoint(100, 95), QPoint(210, 200)));
    rect.dragHandle(HandleBottomLeft, {0, 0}, {-4, 6});
    EXPECT_EQ(rect.bounds, QRect(QPoint(96, 95), QPoint(210, 206)));
    // 12 is not a rectangle handle, so the bounds do not change.
    rect.dragHandle(12, {0, 0}, {50, 50});
    EXPECT_EQ(rect.bounds, QRect(QPoint(96, 95), QPoint(210, 206)));

    Circle c(100, 100, 50, 40);
    // A circle drag sets the outer radius to the distance from the centre to the drag end:
    // (130,140) lies (30,40) from (100,100), a distance of 50.
    c.dragHandle(HandleLeft, {0, 0}, {130, 140});  // distance 50
    EXPECT_EQ(c.radius, 50);
    // The distance is truncated to 14, and the inner radius of 40 drops to match it.
    c.dragHandle(HandleLeft, {0, 0}, {110, 110});  // distance 14.1: inner follows the outer
    EXPECT_EQ(c.radius, 14);
    EXPECT_EQ(c.innerRadius, 14);

    RePolygon poly;
    poly.addPoint({10, 10});
    poly.addPoint({50, 10});
    // A polygon handle is a vertex index. Vertex 1 moves by end minus start, (3,4), from (50,10)
    // to (53,14).
    poly.dragHandle(1, {5, 5}, {8, 9});
    EXPECT_EQ(poly.points[1], QPoint(53, 14));
    poly.dragHandle(2, {0, 0}, {8, 9});  // no such vertex
    EXPECT_EQ(poly.points[0], QPoint(10, 10));
}

TEST(RegionEditing, NudgeButtons)
{
    ClustomRect rect(QRect(QPoint(100, 100), QPoint(200, 200)));
    // For a rectangle, part 0 with button 0 moves the top up by one, and part 1 with button 3
    // moves the right edge out by one.
    rect.nudge(0, 0, 1280, 1024);
    EXPECT_EQ(rect.bounds.top(), 99);
    rect.nudge(1, 3, 1280, 1024);
    EXPECT_EQ(rect.bounds.right(), 201);
    EXPECT_EQ(rect.partCount(), 2);

    Circle c(500, 500, 100, 20);
    // For a circle, part 1 with button 0 adds 10 to the outer radius, part 0 with button 3 takes
    // 10 from the inner radius, and part 2 with button 1 moves the centre. normalize runs after
    // each nudge, before the fields are read.
    c.nudge(1, 0, 1280, 1024);
    c.normalize();
    EXPECT_EQ(c.radius, 110);
    c.nudge(0, 3, 1280, 1024);  // inner -10
    c.normalize();
    EXPECT_EQ(c.innerRadius, 10);
    c.nudge(2, 1, 1280, 1024);  // centre one to the left
    c.normalize();
    EXPECT_EQ(QPoint(c.centerX, c.centerY), QPoint(499, 500));
    EXPECT_EQ(c.partCount(), 3);

    RePolygon poly;
    poly.addPoint({3, 3});
    poly.nudge(0, 1, 1280, 1024);  // left, clamped back to the margin
    EXPECT_EQ(poly.points[0], QPoint(3, 3));
    // Button 2 moves the vertex one pixel down in y.
    poly.nudge(0, 2, 1280, 1024);
    EXPECT_EQ(poly.points[0], QPoint(3, 4));
    poly.nudge(5, 2, 1280, 1024);  // beyond pointCount: nothing
    EXPECT_EQ(poly.points[0], QPoint(3, 4));
}

TEST(RegionEditing, TranslateStopsAtTheImageEdges)
{
    RePolygon poly;
    for (QPoint p : {QPoint(1000, 100), QPoint(1100, 100), QPoint(1050, 200)})
        poly.addPoint(p);
    poly.normalize();
    // The move stops where bounds.right() is 1279, the last column, not at the 1277 that the
    // margin clamping uses.
    poly.translate(500, 0, 1280, 1024);
    EXPECT_EQ(poly.bounds.right(), 1279);
    // A large move up and left stops with the top left at (0,0).
    poly.translate(-5000, -5000, 1280, 1024);
    EXPECT_EQ(poly.bounds.topLeft(), QPoint(0, 0));

    Circle c(100, 100, 50);
    // The move takes the circle's bounds past the left edge. clampRectToImage with keepSize slides
    // the 100-wide square back to a left of 3, and normalize then derives a centre x of 3 + 50 =
    // 53 and keeps the radius of 50.
    c.translate(-200, 0, 1280, 1024);
    clampRectToImage(c.bounds, 1280, 1024, true);
    c.normalize();
    EXPECT_EQ(QPoint(c.centerX, c.centerY), QPoint(53, 100));
    EXPECT_EQ(c.radius, 50);
}

TEST(RegionEditing, CircleNormalizesToTheTopLeftSquare)
{
    Circle c;
    // For 100 x 60 bounds the radius is half the shorter side, 30, and the square is kept at the
    // top left, so the centre is (10+30, 20+30).
    c.bounds = QRect(10, 20, 100, 60);
    c.normalize();
    EXPECT_EQ(c.radius, 30);
    EXPECT_EQ(QPoint(c.centerX, c.centerY), QPoint(40, 50));
    EXPECT_EQ(c.bounds, QRect(10, 20, 60, 60));
}

TEST(RegionEditing, PickingPolygonsAndRectangles)
{
    RePolygon big;  // tolerant rectangle 220 x 220: strictly inside only
    for (QPoint p : {QPoint(100, 100), QPoint(300, 100), QPoint(100, 300)})
        big.addPoint(p);
    big.normalize();
    EXPECT_TRUE(big.pickContains({150, 150}));
    EXPECT_FALSE(big.pickContains({280, 280}));  // inside the bounds, outside the triangle
    EXPECT_FALSE(big.pickContains({100, 100}));  // on a vertex is not strictly inside

    RePolygon small;  // tolerant rectangle 60 x 60: anywhere inside it
    for (QPoint p : {QPoint(100, 100), QPoint(140, 100), QPoint(100, 140)})
        small.addPoint(p);
    small.normalize();
    EXPECT_TRUE(small.pickContains({135, 135}));
    EXPECT_TRUE(small.pickContains({85, 85}));
    EXPECT_FALSE(small.pickContains({145, 120}));  // grows only to the left and upward

    // The 10 x 10 rectangle is picked at (125,125), well outside its bounds, but not at x 131.
    ClustomRect rect(QRect(100, 100, 10, 10));
    EXPECT_TRUE(rect.pickContains({125, 125}));
    EXPECT_FALSE(rect.pickContains({131, 100}));
}

TEST(RegionPainting, SelectedShapesDrawInMagentaAndCircleInnerInYellow)
{
    // Only the selected rectangle is drawn in magenta. The unselected circle keeps the painter's
    // green pen for its outer ring and draws its inner ring in yellow.
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        // The painter lives in its own scope, so it has finished before any pixel is read.
        QPainter painter(&image);
        painter.setPen(QPen(Qt::green));
        ClustomRect rect(QRect(20, 20, 50, 50));
        rect.setSelected(true);
        rect.paint(painter);
        Circle c(140, 140, 40, 10);
        c.paint(painter);
        RePolygon poly;
        for (QPoint p : {QPoint(10, 100), QPoint(60, 100), QPoint(10, 150)})
            poly.addPoint(p);
        poly.paintScaled(painter, 2.0f, 1.0f);  // x doubled
    }
    EXPECT_EQ(image.pixel(20, 45), QColor(Qt::magenta).rgb());
    EXPECT_EQ(image.pixel(100, 140), QColor(Qt::green).rgb());   // outer circle, unselected
    EXPECT_EQ(image.pixel(130, 140), QColor(Qt::yellow).rgb());  // inner circle
    // With an x factor of 2, the top edge runs from (20,100) to (120,100), so both (60,100) and
    // (110,100) lie on it.
    EXPECT_EQ(image.pixel(60, 100), QColor(Qt::green).rgb());    // scaled polygon edge
    EXPECT_EQ(image.pixel(110, 100), QColor(Qt::green).rgb());
}
