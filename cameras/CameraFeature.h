#pragma once
// A camera's settings are data: a flat list of named features, each with its kind, range and
// current value. The settings screens read them, applyCameraSettings writes them, and a new
// driver adds a setting by adding a feature, not an operation to every camera class.

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace mm {

struct CameraFeature {
    enum class Kind {
        Integer,  // value within minimum..maximum
        Boolean,  // 0 or 1
        Command,  // runs when set; the value is its argument, if any
        Data,     // takes or answers structured values (thermal measuring)
    };
    QString name;
    Kind kind = Kind::Integer;
    int minimum = 0;
    int maximum = 0;
    int value = 0;  // current value of an Integer or Boolean feature
};

// The feature names every part of the monitor knows, with the scales of the settings records.
// A driver lists only the features its device has; setting one it does not list fails.
namespace CameraFeatures {
constexpr const char* Exposure = "Exposure";                  // ms
constexpr const char* Gain = "Gain";                          // 0..64
constexpr const char* Sharpness = "Sharpness";                // 0..100
constexpr const char* Contrast = "Contrast";                  // 0..200
constexpr const char* Gamma = "Gamma";                        // 0..250
constexpr const char* WideDynamicRange = "WideDynamicRange";  // automatic shading
constexpr const char* AutoExposure = "AutoExposure";          // the settings' automatic exposure flag
// 1 starts the device's automatic exposure; 0 stops it, after which Exposure and Gain hold
// what it chose.
constexpr const char* AutoExposureRunning = "AutoExposureRunning";
constexpr const char* WhiteBalanceOnce = "WhiteBalanceOnce";  // command
constexpr const char* MirrorHorizontal = "MirrorHorizontal";
constexpr const char* MirrorVertical = "MirrorVertical";
constexpr const char* CaptureSpeed = "CaptureSpeed";          // each driver maps it its own way
constexpr const char* ExternalTrigger = "ExternalTrigger";    // 1 waits for the hardware trigger input
constexpr const char* SoftwareTrigger = "SoftwareTrigger";    // command: deliver the next picture now
// Command: back to the device's defaults; the argument is a map of the settings to apply again
// afterwards (CaptureSpeed, AutoExposure, WideDynamicRange). Read the values back afterwards.
constexpr const char* LoadDefaults = "LoadDefaults";
// Data (thermal cameras): takes the camera's detection parameters ("CammerSingleton *").
constexpr const char* TemperatureRegions = "TemperatureRegions";
// Data (thermal cameras): answers the temperature of a region for {"detect": d, "funcNO": i}.
constexpr const char* Temperature = "Temperature";
constexpr const char* Spare = "Spare";  // reserved command; no device has it

constexpr int kExposureMinMs = 1;
constexpr int kExposureMaxMs = 100;
constexpr int kGainMax = 64;
constexpr int kSharpnessMax = 100;
constexpr int kContrastMax = 200;
constexpr int kGammaMax = 250;
constexpr int kCaptureSpeedMax = 100;
}  // namespace CameraFeatures

// The feature list of one driver: what it offers and what happens when a feature is set. A
// driver fills it once in its constructor; the camera interface reads and sets it.
class FeatureTable {
public:
    // Applies a value to the device; false when the device refused it (the old value stays).
    using Apply = std::function<bool(const QVariant& value)>;
    using Answer = std::function<QVariant(const QVariant& request)>;

    void addInteger(const QString& name, int minimum, int maximum, int initial, Apply apply = {});
    void addBoolean(const QString& name, bool initial, Apply apply = {});
    void addCommand(const QString& name, Apply run);
    void addData(const QString& name, Apply take, Answer answer = {});

    QList<CameraFeature> list() const;
    bool contains(const QString& name) const;
    // Range-checks, applies and stores; false with a reason when unknown, out of range or refused.
    bool set(const QString& name, const QVariant& value, QString* reason = nullptr);
    QVariant query(const QString& name, const QVariant& request) const;
    // A value the device reports of itself (read back after defaults or automatic exposure).
    void store(const QString& name, int value);

private:
    struct Entry {
        CameraFeature feature;
        Apply apply;
        Answer answer;
    };
    Entry* find(const QString& name);
    const Entry* find(const QString& name) const;
    std::vector<Entry> m_entries;
};

}  // namespace mm
