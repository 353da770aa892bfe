#pragma once
// The main screen's zoom and pan of the camera views: a view draws its picture scaled by (scaleX,
// scaleY) and shifted by (offsetX, offsetY) screen pixels. The zoom point is where the finger
// last pressed a view (view pixels); a scale change keeps it in place.

#include <QPointF>
#include <QSizeF>

namespace mm {

struct ZoomState {
    static constexpr double kStep = 1.2;
    static constexpr double kMaxScale = 32.0;
    // Screen pixels a move button shifts the picture at scale 1.
    static constexpr double kMoveStep = 40.0;

    double offsetX = 0;
    double offsetY = 0;
    double scaleX = 1;
    double scaleY = 1;
    QPointF zoomPoint;

    bool zoomed() const { return scaleX != 1 || scaleY != 1 || offsetX != 0 || offsetY != 0; }
    void reset();
    // Scales by 1.2 (at most 32) or back by 1.2 (below 1.1 becomes 1) around the zoom point; the
    // view of that size keeps being covered by the picture.
    void enlarge(const QSizeF& view);
    void reduce(const QSizeF& view);
    // Shifts the picture by one step per unit of dx, dy (times the scale), within the view.
    void move(int dx, int dy, const QSizeF& view);

    // View pixels of the unzoomed view to screen pixels and back.
    QPointF toScreen(const QPointF& viewPoint) const;
    QPointF toView(const QPointF& screenPoint) const;

private:
    void rescale(double factor, const QSizeF& view);
    void keepInside(const QSizeF& view);
};

}  // namespace mm
