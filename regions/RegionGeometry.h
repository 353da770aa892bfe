#pragma once
// Clamping and nearness rules shared by the region shapes and the views that edit them.
// Stored coordinates keep a 3-pixel margin from every image border.

#include <QPoint>
#include <QRect>

namespace mm {

// A coordinate read from a region row: values of 2 or less become 3, larger ones are limited to
// (W or H) - 3.
int clampCoordinate(int value, bool isX, int imageWidth, int imageHeight);

// Puts rect inside the image with the 3-pixel margin. keepSize slides the rectangle back inside
// without changing its size; otherwise every edge is clamped on its own.
void clampRectToImage(QRect& rect, int imageWidth, int imageHeight, bool keepSize);

// Touch tolerance is limited to [3, 50] pixels.
// One-pixel move of a nudge button: 0 up, 1 left, 2 down, 3 right.
QPoint nudgeOffset(int step);
// Radius change of a nudge button: 0 +10, 1 +1, 2 -1, 3 -10.
int nudgeRadiusChange(int step);

int clampTolerance(int tolerance);
bool nearPoint(const QPoint& a, const QPoint& b, int tolerance);
bool nearEdge(int edgeCoordinate, int pointCoordinate, int pointOther, int spanLow, int spanHigh,
              int tolerance);

}  // namespace mm
