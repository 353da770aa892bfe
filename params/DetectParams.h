#pragma once
// The inspection settings of one camera: for each of its 8 detections the regions, their shapes,
// functions and the three numbers of each function, stored in table "cammer<index>" of PARAM.db.

#include "params/Databases.h"
#include "params/Limits.h"
#include "regions/ROIInterface.h"

#include <QList>
#include <QMetaType>
#include <QRect>
#include <QString>
#include <QVariant>
#include <opencv2/core.hpp>

namespace mm {

enum RegionFunction : int {
    FunctionDefect = 0,
    FunctionSpot = 1,
    FunctionIgnoreArea = 2,
    FunctionTarget = 3,
    FunctionBlackArea = 4,
    FunctionWhiteArea = 5,
    FunctionSimilarity = 6,
    FunctionWhiteCount = 7,
    FunctionReserved = 8,
    FunctionTemperature = 9,
    FunctionAngle = 10,
};

constexpr int kDetectReservedCount = 8;

// One 8-bit mask per (detection, region), kept by the camera view beside each record.
struct RegionMasks {
    cv::Mat mask[kMaxDetections][kMaxRegions];
};

class DetectParams {
public:
    explicit DetectParams(int camera = 0);
    ~DetectParams();
    DetectParams(const DetectParams& other);
    // Deep copy: every region is cloned; the old regions of this record are deleted first.
    DetectParams& operator=(const DetectParams& other);
    bool operator==(const DetectParams& other) const;
    bool operator!=(const DetectParams& other) const { return !(*this == other); }

    // "cammer<index>" for a camera index 0..7, empty otherwise.
    static QString tableName(int camera);

    // Fills the record from its table, clamping coordinates to a width x height image; masks
    // (when given) receive every region's mask. False when the table cannot be read. A detection
    // whose row names an impossible region count loads empty and counts in damagedDetections, so
    // that the caller can tell the operator ("相机参数文件打开错误！" once per damaged detection).
    bool load(int width, int height, RegionMasks* masks,
              const QString& connection = QLatin1String(Databases::kParam));
    // Writes the whole record in one transaction: either every row is new or none is.
    bool save(const QString& connection = QLatin1String(Databases::kParam)) const;

    void clearRegions(int detection);
    void clearAll();
    // Appends an owned region with its numbers; false (region deleted) when the detection is full.
    bool appendRegion(int detection, ROIInterface* region, int a, int b, int c, int function,
                      RegionMasks* masks = nullptr);
    // Removes region index of detection: the numbers and masks behind it move forward (for
    // detection 0 the output numbers too). Returns the removed region's bounds (empty when the
    // index is out of range).
    QRect deleteRegion(int detection, int index, RegionMasks* masks);
    // Detection to becomes a copy of detection from: regions cloned, masks, and the five
    // per-region arrays of all 50 slots.
    void copyDetection(int from, int to, RegionMasks* masks);

    int cameraIndex = 0;
    int damagedDetections = 0;  // of the last load
    int regionCount[kMaxDetections] = {};
    int paramA[kMaxDetections][kMaxRegions] = {};
    int paramB[kMaxDetections][kMaxRegions] = {};
    int paramC[kMaxDetections][kMaxRegions] = {};
    int functionCode[kMaxDetections][kMaxRegions] = {};
    int shapeCode[kMaxDetections][kMaxRegions] = {};
    int outputNumber[kMaxRegions] = {};
    int detectReserved[kMaxDetections][kDetectReservedCount] = {};
    QList<ROIInterface*> regions[kMaxDetections];
};

// Numbers a region takes when the operator switches it to a function; unset fields keep theirs.
struct FunctionDefaults {
    bool setA = false, setB = false, setC = false;
    int a = 0, b = 0, c = 0;
};
FunctionDefaults functionDefaults(int function, int filterSize, int alarmArea);
void applyFunctionDefaults(DetectParams& params, int detection, int index, int function,
                           int filterSize, int alarmArea);

// A temperature-alarm region keeps two signed 16-bit halves in each of its numbers: paramA the
// emissivity (low half) and the temperature compensation (high), paramB the low-temperature
// alarm and the temperature type, paramC the high-temperature alarm and the reflection
// temperature.
struct TemperatureAlarm {
    int emissivity = 0, compensation = 0;
    int lowAlarm = 0, type = 0;
    int highAlarm = 0, reflection = 0;
};
TemperatureAlarm temperatureAlarm(const DetectParams& params, int detection, int index);
// One number from its two signed 16-bit halves.
int packHalves(int low, int high);

// Whether saving copies product detections over mold detections.
bool copyRuleActive(bool syncMoldToProduct, int machineType, bool detection0Enabled);
// Detections that the copy rule overwrites (their masks come from the copy, not the editor).
bool copyRuleOverwrites(int machineType, int detection);
// CopyPara: machine types 1 and 2 copy detection 1 to 3 and 0 to 2; type 0 copies 0 to 1.
void CopyPara(DetectParams& saved, RegionMasks* masks, int machineType);

// Saving from the editors: saved := working with its masks, the copy rule when active, then
// working := saved, and the table written. False when the table could not be written.
bool saveWorkingRecord(DetectParams& saved, RegionMasks& savedMasks, DetectParams& working,
                       RegionMasks& workingMasks, bool syncMoldToProduct, int machineType,
                       bool detection0Enabled,
                       const QString& connection = QLatin1String(Databases::kParam));

// Hand-over of a camera's saved record to its driver, registered as "CammerSingleton *".
int registerDetectParamsType();
QVariant detectParamsHandOver(DetectParams* params);
DetectParams* detectParamsFromHandOver(const QVariant& value);

}  // namespace mm

Q_DECLARE_METATYPE(mm::DetectParams*)
