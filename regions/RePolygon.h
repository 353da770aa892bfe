/*
 * Declares the polygon shape of the region interface, adding addPoint for building it vertex by
 * vertex.
 */
#pragma once
// Polygon region, drawn closed. The vertices live inside the object; at most kMaxPoints.

#include "regions/ROIInterface.h"

#include <QPoint>

namespace mm {

class RePolygon : public ROIInterface {
public:
    // The cap shared by addPoint, loadJson and loadText.
    static constexpr int kMaxPoints = 8096;

    RePolygon() = default;

    void loadJson(const QJsonObject& object) override;
    void loadText(QTextStream& stream, const QJsonObject& context) override;
    void saveJson(QJsonObject& object) const override;
    QString rowText() const override;
    void paint(QPainter& painter) const override;
    void paintScaled(QPainter& painter, float sx, float sy) const override;
    bool hitHandle(const QPoint& p, int& handle) const override;
    void setSelected(bool on) override { selected = on; }
    bool isSelected() const override { return selected; }
    void normalize() override;
    bool pickContains(const QPoint& p) const override;
    cv::Mat mask() const override;
    void dragHandle(int handle, const QPoint& from, const QPoint& to) override;
    void nudge(int part, int step, int imageWidth, int imageHeight) override;
    void translate(int dx, int dy, int imageWidth, int imageHeight) override;
    QPoint anchor() const override;
    int shapeType() const override { return ShapePolygon; }
    QString displayName() const override;
    // Each vertex is one nudge part.
    int partCount() const override { return pointCount; }

    // Appends a vertex; false (and nothing written) when the polygon is full.
    bool addPoint(const QPoint& p);

    // Only the first pointCount entries are used. The whole array of 8096 QPoints, roughly 64 KB,
    // is held inside every object.
    QPoint points[kMaxPoints];
    int pointCount = 0;
    // The selection flag is not in the JSON, so clones start unselected.
    bool selected = false;
};

}  // namespace mm
