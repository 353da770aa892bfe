/*
 * Turns detection parameters into measurement rules for the thermal drivers, fills the per-camera
 * type and offset tables by slot, picks the reading a region's type asks for and checks inspection
 * requests. thermalRules feeds both ThermalRegionTables::fill and the drivers' rule stores.
 */
#include "cameras/thermal/ThermalRules.h"

#include "params/DetectParams.h"
#include "regions/ROIInterface.h"

namespace mm {

QVector<ThermalRule> thermalRules(const DetectParams& params) {
    QVector<ThermalRule> rules;
    for (int d = 0; d < 2; ++d) {
        // A region count outside the range is clamped, so a negative count gives no rules.
        const int count = qBound(0, params.regionCount[d], kMaxRegions);
        for (int i = 0; i < count; ++i) {
            if (params.functionCode[d][i] != FunctionTemperature || params.shapeCode[d][i] != 1) continue;
            ThermalRule r;
            r.detection = d;
            r.index = i;
            // A region that is missing keeps empty bounds, yet its rule is still added.
            if (i < params.regions[d].size() && params.regions[d].at(i)) r.bounds = params.regions[d].at(i)->bounds;
            const TemperatureAlarm a = temperatureAlarm(params, d, i);
            r.emissivity = a.emissivity;
            r.compensation = a.compensation;
            r.type = a.type;
            r.reflection = a.reflection;
            rules.append(r);
        }
    }
    return rules;
}

void ThermalRegionTables::fill(const QVector<ThermalRule>& rules) {
    // Both tables are zeroed first, so slots without a rule read type 0 (minimum) and offset 0.
    type.fill(0);
    offset.fill(0);
    for (const ThermalRule& r : rules) {
        type[size_t(r.slot())] = r.type;
        offset[size_t(r.slot())] = r.compensation;
    }
}

float chooseTemperature(const ThermalReading& reading, int type) {
    if (type == 1) return reading.average;
    if (type == 2) return reading.maximum;
    return reading.minimum;
}

bool temperatureRequest(const QJsonObject& request, int* detection, int* index) {
    const QJsonValue d = request.value(QStringLiteral("detect"));
    const QJsonValue i = request.value(QStringLiteral("funcNO"));
    if (!d.isDouble() || !i.isDouble()) return false;
    *detection = d.toInt(-1);
    *index = i.toInt(-1);
    // The bounds d < 8 and i < 50 keep 50 d + i inside the 400-entry tables.
    return *detection >= 0 && *detection < 8 && *index >= 0 && *index < 50;
}

}  // namespace mm
