/*
 * Small geometry helpers for the region shapes. They keep coordinates and rectangles 3 pixels
 * inside the image, turn the four nudge steps into offsets or radius changes, and test touches
 * against points and edges with a tolerance held to 3..50.
 */
#include "regions/RegionGeometry.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace mm {

int clampCoordinate(int value, bool isX, int imageWidth, int imageHeight)
{
    // Values of 2 or less become 3, and larger ones are capped at size-3; e.g. with width 640, 700
    // gives 637 and 100 stays 100.
    if (value > 2)
        return std::min(value, (isX ? imageWidth : imageHeight) - 3);
    return 3;
}

void clampRectToImage(QRect& rect, int imageWidth, int imageHeight, bool keepSize)
{
    int left = rect.left();
    int top = rect.top();
    int right = rect.right();
    int bottom = rect.bottom();
    // Swapped edges are reordered first, so both branches see left ≤ right and top ≤ bottom.
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    const int maxX = imageWidth - 3;
    const int maxY = imageHeight - 3;
    if (keepSize) {
        // keepSize shifts the whole rectangle back inside by moving both edges by the same amount;
        // e.g. left 1 and right 51 become 3 and 53.
        if (left < 3) {
            right += 3 - left;
            left = 3;
        }
        if (top < 3) {
            bottom += 3 - top;
            top = 3;
        }
        if (right > maxX) {
            left += maxX - right;
            right = maxX;
        }
        if (bottom > maxY) {
            top += maxY - bottom;
            bottom = maxY;
        }
    } else {
        // Otherwise each edge is clamped on its own into 3..size-3, which can shrink the
        // rectangle.
        if (left < 3)
            left = 3;
        else if (left > maxX)
            left = maxX;
        if (top < 3)
            top = 3;
        else if (top > maxY)
            top = maxY;
        if (right <= 2)
            right = 3;
        else if (right > maxX)
            right = maxX;
        if (bottom <= 2)
            bottom = 3;
        else if (bottom > maxY)
            bottom = maxY;
    }
    rect.setTopLeft(QPoint(left, top));
    rect.setBottomRight(QPoint(right, bottom));
}

QPoint nudgeOffset(int step)
{
    // Each step moves one pixel: up is y - 1 because y grows downward. Any step outside 0..3 gives
    // no move.
    switch (step) {
    case 0:
        return {0, -1};
    case 1:
        return {-1, 0};
    case 2:
        return {0, 1};
    case 3:
        return {1, 0};
    default:
        return {0, 0};
    }
}

int nudgeRadiusChange(int step)
{
    static const int changes[4] = {10, 1, -1, -10};
    // Steps outside 0..3 change nothing instead of reading past the table.
    return step >= 0 && step < 4 ? changes[step] : 0;
}

int clampTolerance(int tolerance)
{
    return std::clamp(tolerance, 3, 50);
}

bool nearPoint(const QPoint& a, const QPoint& b, int tolerance)
{
    const int t = clampTolerance(tolerance);
    // A square test: both axis distances must be strictly under the clamped tolerance, so
    // tolerance 20 accepts offsets up to 19.
    return std::abs(a.x() - b.x()) < t && std::abs(a.y() - b.y()) < t;
}

bool nearEdge(int edgeCoordinate, int pointCoordinate, int pointOther, int spanLow, int spanHigh,
              int tolerance)
{
    const int t = clampTolerance(tolerance);
    // The point must be close on the edge's own axis and lie within its span, ends included.
    return std::abs(edgeCoordinate - pointCoordinate) < t && spanLow <= pointOther &&
           pointOther <= spanHigh;
}

}  // namespace mm
