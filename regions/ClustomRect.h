/*
 * Declares the rectangle shape of the region interface; every override works on the inherited
 * bounds plus one selection flag.
 */
#pragma once
// Rectangle region: its geometry is bounds itself.

#include "regions/ROIInterface.h"

namespace mm {

class ClustomRect : public ROIInterface {
public:
    ClustomRect() = default;
    explicit ClustomRect(const QRect& rect) { bounds = rect; }

    void loadJson(const QJsonObject& object) override;
    void loadText(QTextStream& stream, const QJsonObject& context) override;
    void saveJson(QJsonObject& object) const override;
    QString rowText() const override;
    void paint(QPainter& painter) const override;
    void paintScaled(QPainter& painter, float sx, float sy) const override;
    bool hitHandle(const QPoint& p, int& handle) const override;
    void setSelected(bool on) override { selected = on; }
    bool isSelected() const override { return selected; }
    // Nothing is derived from bounds, so the normalize in cloneRegion leaves the loaded rectangle
    // as it is.
    void normalize() override {}
    bool pickContains(const QPoint& p) const override;
    cv::Mat mask() const override;
    void dragHandle(int handle, const QPoint& from, const QPoint& to) override;
    void nudge(int part, int step, int imageWidth, int imageHeight) override;
    void translate(int dx, int dy, int imageWidth, int imageHeight) override;
    QPoint anchor() const override { return bounds.topLeft(); }
    int shapeType() const override { return ShapeRectangle; }
    QString displayName() const override;
    // Two nudge parts: 0 is the top-left corner and 1 the bottom-right.
    int partCount() const override { return 2; }

    // The selection flag is not part of the JSON, so clones start unselected and sameAs ignores
    // it.
    bool selected = false;
};

}  // namespace mm
