#pragma once
// Machine-wide settings as one flat record of 32-bit values plus the password text.
// Two process-wide instances exist: liveParams() is what the running system reads,
// editParams() is the copy the settings screens change until the operator accepts.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mm {

// Which notice an accepted change needs because the value is copied at start-up only.
enum class RestartNotice : int {
    None = 0,
    TemplatesOrRecords = 1,   // template count, OK/NG record counts
    PortOrCamera = 2,         // IO port, colour camera, gray channel, lens optimisation
    Other = 3,                // machine type and the other start-up-only fields
};

// X(name, count, restart): every numeric field in record order; count 1 fields are scalars.
#define MM_SYSPARAM_ARRAYS(X)                 \
    X(exposeTime, 8, None)                    \
    X(adjustPlus, 8, None)                    \
    X(sharp, 8, None)                         \
    X(contrast, 8, None)                      \
    X(gamma, 8, None)                         \
    X(mirrorH, 8, None)                       \
    X(mirrorV, 8, None)                       \
    X(targetDistance, 8, None)                \
    X(tempRange, 8, None)                     \
    X(trigInDelay, 8, None)                   \
    X(extraDelay, 8, None)                    \
    X(outInitState, 10, None)                 \
    X(detectTrigInput, 8, None)               \
    X(detectCutMode, 8, None)                 \
    X(outputDetect, 8, None)                  \
    X(inputNameChoice, 10, None)              \
    X(outputNameChoice, 10, None)             \
    X(reservedD, 16, None)

#define MM_SYSPARAM_SCALARS(X)                \
    X(semiAuto, None)                         \
    X(productDetectEnabled, None)             \
    X(syncMoldToProduct, None)                \
    X(motionCorrect, None)                    \
    X(noClampWhenStopped, None)               \
    X(cutEjectorOnClamp, None)                \
    X(passwordEnabled, None)                  \
    X(templateAutoUpdate, None)               \
    X(templateCount, TemplatesOrRecords)      \
    X(ngImageKeep, TemplatesOrRecords)        \
    X(okImageKeep, TemplatesOrRecords)        \
    X(screenOffTime, None)                    \
    X(captureSpeed, None)                     \
    X(diffAmplify, None)                      \
    X(autoLogoutTime, None)                   \
    X(moldRecheckCount, None)                 \
    X(ejectorPulse, None)                     \
    X(clampPulse, None)                       \
    X(preCutTime, None)                       \
    X(inputTimeout, None)                     \
    X(debounceTime, None)                     \
    X(filterSize, None)                       \
    X(alarmArea, None)                        \
    X(minSpot, None)                          \
    X(maxOffset, None)                        \
    X(rotateAngle, None)                      \
    X(productNoEjectorControl, None)          \
    X(productNgEjectorPulse, None)            \
    X(productOkTimedCutEjector, None)         \
    X(moldOkTimedCutClamp, None)              \
    X(okNgPulses, None)                       \
    X(productAlarmCutEjector, None)           \
    X(moldAlarmCutClamp, None)                \
    X(doorClearsAlarm, None)                  \
    X(doorTriggersDetect, None)               \
    X(spareInputUse, None)                    \
    X(spareOutputUse, None)                   \
    X(separateDetectSignals, None)            \
    X(pwdSkipMold, None)                      \
    X(pwdAddTemplate, None)                   \
    X(pwdStopDetect, None)                    \
    X(defectEnabled, None)                    \
    X(spotEnabled, None)                      \
    X(ignoreAreaEnabled, None)                \
    X(blackAreaEnabled, None)                 \
    X(whiteAreaEnabled, None)                 \
    X(whiteCountEnabled, None)                \
    X(similarityEnabled, None)                \
    X(tempAlarmEnabled, None)                 \
    X(manualLocateEdit, None)                 \
    X(showAllAlgoParams, None)                \
    X(matchTemplateBrightness, None)          \
    X(angleCorrect, None)                     \
    X(autoExposure, None)                     \
    X(autoShading, None)                      \
    X(useExternalTrigger, None)               \
    X(colorAsMono, PortOrCamera)              \
    X(grayChannel, PortOrCamera)              \
    X(noLensOptimize, PortOrCamera)           \
    X(ioPort, PortOrCamera)                   \
    X(machineTypeSetting, Other)              \
    X(machineType, None)                      \
    X(moldSide, None)                         \
    X(detectCount, None)                      \
    X(showManualSnap, None)                   \
    X(realtimeRoi, None)                      \
    X(templateAsNg, None)                     \
    X(statisticsEnabled, Other)               \
    X(tempWaveform, None)                     \
    X(logEnabled, None)                       \
    X(showFactoryParams, None)                \
    X(reservedA, None)                        \
    X(reservedB, None)                        \
    X(reservedC, None)                        \
    X(serialCount, None)                      \
    X(paramGroupIndex, None)

constexpr int kPasswordBytes = 100;

struct SystemParams {
#define MM_DECLARE_ARRAY(n, c, r) int32_t n[c];
#define MM_DECLARE_SCALAR(n, r) int32_t n;
    MM_SYSPARAM_ARRAYS(MM_DECLARE_ARRAY)
    MM_SYSPARAM_SCALARS(MM_DECLARE_SCALAR)
#undef MM_DECLARE_ARRAY
#undef MM_DECLARE_SCALAR
    int32_t detectEnable[4];   // derived: product left, mold left, product right, mold right
    int32_t detectTrigger[2];  // derived: 0-based input starting slot 0 / 1; 255 = either side
    // Stored form of the operator password: empty (no password) or a salted hash.
    char password[kPasswordBytes];

    SystemParams() { reset(); }
    // The values before loading: all zero except idle outputs closed, mold detection on, two detections.
    void reset();

    QString passwordText() const;
    // Stores the stored form (hash text or empty); texts of 100 bytes or more are refused.
    bool setPasswordText(const QString& stored);
    // Hashes and stores a new operator password (at most 32 Latin-1 characters are kept).
    void setPlainPassword(const QString& plain);
    // Hashes a password that an older version kept in the clear, whole (up to 99 characters), so
    // that the operator can still enter it as it was set.
    void migratePlainPassword(const QString& plain);
    bool passwordMatches(const QString& entry) const;

    // Derives detectEnable and detectTrigger from machineType, moldSide, productDetectEnabled
    // and semiAuto; returns the number of detection slots per camera (2 or 4).
    int deriveRunFlags();
};

// copy(to, from): whole-record copy.
inline void copy(SystemParams& to, const SystemParams& from) { to = from; }

// One value slot of the record, for listing the changes between two records.
struct FieldChange {
    const char* name;
    int index;  // -1 for a scalar
    int32_t before;
    int32_t after;
    RestartNotice restart;
};

// Every numeric field that differs between the two records (derived flags excluded) and
// whether the password changed.
std::vector<FieldChange> compareParams(const SystemParams& before, const SystemParams& after,
                                       bool* passwordChanged = nullptr);
// The strongest restart notice among the changes (None when nothing needs a restart).
RestartNotice restartNoticeFor(const std::vector<FieldChange>& changes);

// Process-wide values copied once at start-up; later changes take effect after a restart.
struct StartupCopies {
    int templateCount = 10;
    int ngImageKeep = 0;
    int okImageKeep = 0;
    int ioPort = 0;
    int grayChannel = 0;
    int colorAsMono = 0;
    int lensOptimize = 1;
    int statisticsEnabled = 0;
    int detectSlotCount = 2;
    int cameraCount = 1;
};

SystemParams& liveParams();
SystemParams& editParams();
StartupCopies& startupCopies();
// Remembered camera serial numbers (8 slots) and the custom signal names read from name.txt.
QStringList& cameraSerials();
QStringList& customSignalNames();

inline int detectSlotCount() { return startupCopies().detectSlotCount; }

}  // namespace mm
