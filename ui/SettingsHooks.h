#pragma once
// What the settings screens reach beyond editParams(): the apply step, the cameras (preview,
// switching, automatic exposure, defaults, ordering), the maintenance actions, and the jobs of
// the parameter groups, export and update and the statistics switch, which other parts of the
// program fill in. A button whose hook is empty is shown disabled.

#include "core/SettingsApply.h"

#include <QStringList>

#include <functional>

namespace mm {

struct SettingsHooks {
    // The apply step with the program's targets.
    std::function<SettingsApply::Outcome()> apply;

    // Cameras.
    std::function<int()> cameraCount;
    std::function<int()> currentCamera;
    std::function<void(int camera)> switchToCamera;
    std::function<bool(int camera)> thermalCamera;
    // The camera shows the image values of editParams() at once (the camera tab's preview).
    std::function<void(int camera)> previewCamera;
    std::function<void(int camera)> autoExposure;      // "一键曝光"; editParams() then holds the values
    std::function<bool(int camera)> restoreDefaults;   // "恢复默认"; editParams() then holds the values
    std::function<void()> orderCameras;                // "排序": the camera ordering dialog

    // Maintenance.
    std::function<void()> clearCounters;  // "计数清零" (asks and records itself)
    std::function<bool()> requireAdvancedUser;
    std::function<bool()> saveOriginalImages;
    std::function<void(bool)> setSaveOriginalImages;

    // Parameter groups, export and update (each asks, records and reports itself).
    std::function<QStringList()> groupNames;
    std::function<void(const QString& group)> backupGroup;
    std::function<void(const QString& group)> restoreGroup;
    std::function<void(const QString& group)> deleteGroup;
    std::function<void()> exportData;
    std::function<void()> factoryReset;
    std::function<void()> updateProgram;
    std::function<void()> versionLibrary;

    // The statistics switch was accepted with this value (the statistics screens follow it).
    std::function<void(bool on)> statisticsSwitched;

    // The other screens the settings reach.
    std::function<void()> ioNames;          // the custom IO name screen
    std::function<void()> multiDetection;   // the multi-detection IO screen
    std::function<void()> hardwarePage;
    std::function<void()> helpPages;
};

}  // namespace mm
