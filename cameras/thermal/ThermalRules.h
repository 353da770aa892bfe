#pragma once
// What both thermal drivers share about measuring: which of the operator's regions become
// measurement rules on the device (temperature-alarm rectangles of detections 0 and 1), what each
// rule carries, and how a region's answer is chosen from what the device measured.

#include <QJsonObject>
#include <QRect>
#include <QVector>

#include <array>

namespace mm {

class DetectParams;

struct ThermalRule {
    int detection = 0;     // 0: measured as a point (the centre), 1: as a frame (the bounds)
    int index = 0;         // region number within the detection
    QRect bounds;          // image pixels
    int emissivity = 0;    // x 100
    int compensation = 0;  // added to the answer (Hikvision) or applied by the camera (Fotric)
    int type = 0;          // 1 average, 2 maximum, anything else minimum
    int reflection = 0;    // reflection temperature
    int slot() const { return 50 * detection + index; }
    bool point() const { return detection == 0; }
};

// The regions that take part: function 9 (temperature alarm), shape 1 (rectangle), detection 0 or 1.
QVector<ThermalRule> thermalRules(const DetectParams& params);

// The per-camera region tables, 400 entries indexed 50 d + i, cleared and refilled by every push.
struct ThermalRegionTables {
    std::array<int, 400> type{};
    std::array<int, 400> offset{};
    void fill(const QVector<ThermalRule>& rules);
};

struct ThermalReading {
    float maximum = 0, minimum = 0, average = 0;
};
// The reading the region's temperature type asks for.
float chooseTemperature(const ThermalReading& reading, int type);

// The request of the inspection: {"detect": d, "funcNO": i}; false when it is malformed or out of range.
bool temperatureRequest(const QJsonObject& request, int* detection, int* index);

}  // namespace mm
