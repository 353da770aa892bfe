/*
 * Holds the zoom and pan transform as plain values, with screen = offset + point * scale on each
 * axis. enlarge and reduce go through rescale, which scales both axes by one factor around
 * zoomPoint. move shifts the offsets. Both end in keepInside, which clamps the offsets so that the
 * scaled picture still covers the view.
 */
#include "ui/ZoomState.h"

#include <algorithm>

namespace mm {

void ZoomState::reset() {
    offsetX = offsetY = 0;
    scaleX = scaleY = 1;
}

void ZoomState::enlarge(const QSizeF& view) { rescale(kStep, view); }

void ZoomState::reduce(const QSizeF& view) { rescale(1.0 / kStep, view); }

void ZoomState::rescale(double factor, const QSizeF& view) {
    auto next = [factor](double s) {
        double n = std::min(s * factor, kMaxScale);
        // Reducing from 1.2 gives 1.0, which snaps to 1; from 1.44 it gives 1.2 and stays.
        if (n < 1.1) n = 1;
        return n;
    };
    const double newX = next(scaleX);
    const double newY = next(scaleY);
    // From scale 1, offset 0 and zoomPoint x 100, enlarging gives offsetX = 100 - 100 * 1.2 = -20,
    // so point 100 still lands at -20 + 120 = 100.
    offsetX = zoomPoint.x() - (zoomPoint.x() - offsetX) / scaleX * newX;
    offsetY = zoomPoint.y() - (zoomPoint.y() - offsetY) / scaleY * newY;
    scaleX = newX;
    scaleY = newY;
    if (scaleX == 1 && scaleY == 1) {
        // Back at scale 1 the offsets are cleared too, so zoomed() turns false.
        reset();
        return;
    }
    keepInside(view);
}

void ZoomState::move(int dx, int dy, const QSizeF& view) {
    // At scale 2, dx = 1 shifts the picture by 80 screen pixels.
    offsetX += dx * kMoveStep * scaleX;
    offsetY += dy * kMoveStep * scaleY;
    keepInside(view);
}

void ZoomState::keepInside(const QSizeF& view) {
    // The picture never leaves part of the view empty.
    if (view.isEmpty()) return;
    // For a view 800 wide at scale 2, offsetX is held within [-800, 0].
    offsetX = std::clamp(offsetX, view.width() * (1 - scaleX), 0.0);
    offsetY = std::clamp(offsetY, view.height() * (1 - scaleY), 0.0);
}

QPointF ZoomState::toScreen(const QPointF& p) const { return QPointF(offsetX + p.x() * scaleX, offsetY + p.y() * scaleY); }

QPointF ZoomState::toView(const QPointF& p) const {
    return QPointF((p.x() - offsetX) / scaleX, (p.y() - offsetY) / scaleY);
}

}  // namespace mm
