/*
 * Builds the camera settings tab. Per-camera values live in arrays of eight inside SystemParams,
 * and each accessor indexes them with m_camera when it is called, so the same fields show another
 * camera once m_camera changes and the tab reloads. Image fields and the mirror and shading
 * switches store and preview at once, guarded by m_loading so that loads do not count as edits.
 * relabel swaps labels and one range for thermal cameras, and SlotShowMode hides or shows the
 * detail fields and switches.
 */
#include "ui/CameraParamWidget.h"

#include "service/DialogService.h"
#include "text/TextTable.h"
#include "ui/EditBox.h"
#include "ui/SettingsHooks.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>

namespace mm {

namespace {
// Both tables follow the order of the five image fields; relabel picks one table per camera.
const char* const kNormalLabels[] = {"曝光时间", "增益调节", "清晰度", "真实度", "Gamma"};
const char* const kThermalLabels[] = {"发射率", "反射温度", "大气温度", "温度范围", "目标距离"};
}  // namespace

CameraParamWidget::CameraParamWidget(SettingsHooks& hooks, QWidget* parent) : TabParamWidget(hooks, parent) {
    setObjectName(QStringLiteral("cameraWgt"));
    // m_camera counts from 0 and indexes the per-camera arrays.
    if (m_hooks.currentCamera) m_camera = m_hooks.currentCamera();
    using Array = int32_t (SystemParams::*)[8];
    const Array arrays[] = {&SystemParams::exposeTime, &SystemParams::adjustPlus, &SystemParams::sharp,
                            &SystemParams::contrast, &SystemParams::gamma};
    const int maxima[] = {100, 64, 100, 200, 250};
    const int minima[] = {1, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        const Array a = arrays[i];
        EditBox* box = addNumber(i, 0, kNormalLabels[i],
                                 [this, a](SystemParams& p) -> int32_t& { return (p.*a)[m_camera]; }, minima[i],
                                 maxima[i]);
        m_imageBoxes << box;
        // The camera shows the value at once; a declined save gives it the stored one back.
        connect(box, &EditBox::valueChanged, this, [this, box] {
            // Values set by loadFromParams or relabel end here; storeNow writes just this box into
            // the params before previewCamera runs.
            if (m_loading) return;
            storeNow(box);
            if (m_hooks.previewCamera) m_hooks.previewCamera(m_camera);
        });
    }
    m_detailed << addNumber(5, 0, "距离", [this](SystemParams& p) -> int32_t& { return p.targetDistance[m_camera]; }, 0, 300);
    m_detailed << addNumber(6, 0, "温度范围", [this](SystemParams& p) -> int32_t& { return p.tempRange[m_camera]; }, 0, 2);
    m_detailed << addNumber(7, 0, "采集速度", [](SystemParams& p) -> int32_t& { return p.captureSpeed; }, 0, 32);

    auto preview = [this](QCheckBox* check) {
        connect(check, &QCheckBox::toggled, this, [this, check] {
            if (m_loading) return;
            storeNow(check);
            if (m_hooks.previewCamera) m_hooks.previewCamera(m_camera);
        });
    };
    preview(addCheck(0, 1, "水平镜像", [this](SystemParams& p) -> int32_t& { return p.mirrorH[m_camera]; }));
    preview(addCheck(1, 1, "垂直镜像", [this](SystemParams& p) -> int32_t& { return p.mirrorV[m_camera]; }));
    preview(addCheck(2, 1, "自动明暗调节", [](SystemParams& p) -> int32_t& { return p.autoShading; }));
    struct Switch {
        const char* label;
        int32_t SystemParams::*field;
        bool detail;
    };
    const Switch switches[] = {
        {"禁止镜头优化", &SystemParams::noLensOptimize, true},
        {"彩色相机代替黑白相机", &SystemParams::colorAsMono, true},
        {"灰度通道替代颜色通道", &SystemParams::grayChannel, true},
        {"使用相机外部触发", &SystemParams::useExternalTrigger, true},
        {"显示算法详细参数", &SystemParams::showAllAlgoParams, false},
        {"匹配模板亮度", &SystemParams::matchTemplateBrightness, true},
        {"角度校正", &SystemParams::angleCorrect, false},
        {"启用缺陷检测算法", &SystemParams::defectEnabled, false},
        {"启用斑点检测算法", &SystemParams::spotEnabled, false},
        {"启用忽略区域算法", &SystemParams::ignoreAreaEnabled, false},
        {"启用手动编辑定位区域", &SystemParams::manualLocateEdit, true},
        {"启用黑斑面积", &SystemParams::blackAreaEnabled, false},
        {"启用白斑面积", &SystemParams::whiteAreaEnabled, false},
        {"启用相似度", &SystemParams::similarityEnabled, false},
        {"启用白斑个数", &SystemParams::whiteCountEnabled, false},
        {"温度警报", &SystemParams::tempAlarmEnabled, false},
    };
    // 16 switches: rows 3..10 of column 1, then rows 0..7 of column 2 once the row passes 10.
    int row = 3;
    int column = 1;
    for (const Switch& s : switches) {
        const auto field = s.field;
        QCheckBox* check = addCheck(row, column, s.label, [field](SystemParams& p) -> int32_t& { return p.*field; });
        // Detail switches join m_detailed and are hidden in simplified mode.
        if (s.detail) m_detailed << check;
        if (++row > 10) {
            row = 0;
            column = 2;
        }
    }
    m_modeButton = addButton(0, 3, "简易显示", [this] { SlotShowMode(); });
    addButton(1, 3, "相机切换", [this] { SlotSwitchCamera(); });
    addButton(2, 3, "一键曝光",
              m_hooks.autoExposure ? std::function<void()>([this] { SlotAutoExposure(); }) : nullptr);
    addButton(3, 3, "恢复默认",
              m_hooks.restoreDefaults ? std::function<void()>([this] { SlotRestoreDefaults(); }) : nullptr);
    addButton(4, 3, "相机重新排序",
              m_hooks.orderCameras ? std::function<void()>([this] { m_hooks.orderCameras(); }) : nullptr);
    m_grid->setRowStretch(11, 1);
    relabel();
}

void CameraParamWidget::relabel() {
    // A new range may move a box's value; that is no edit of the operator.
    const bool wasLoading = m_loading;
    m_loading = true;
    const bool thermal = m_hooks.thermalCamera && m_hooks.thermalCamera(m_camera);
    for (int i = 0; i < m_imageBoxes.size(); ++i)
        m_imageBoxes[i]->setLabel(tz(thermal ? kThermalLabels[i] : kNormalLabels[i]) +
                                  (i == 0 ? QStringLiteral(" (%1)").arg(m_camera + 1) : QString()));
    // Box 3 is the fourth image field: a thermal camera limits it to 0..2, any other camera to
    // 0..200.
    m_imageBoxes[3]->setRange(0, thermal ? 2 : 200);
    m_loading = wasLoading;
}

void CameraParamWidget::loadFromParams() {
    // Set before relabel and the base load, so no value set here is stored or previewed.
    m_loading = true;
    relabel();
    TabParamWidget::loadFromParams();
    m_loading = false;
}

void CameraParamWidget::SlotSwitchCamera() {
    // The values typed for this camera stay in editParams before the next one is shown.
    storeToParams();
    // A missing or zero count still gives 1; with 3 cameras, index 2 wraps to 0.
    const int count = m_hooks.cameraCount ? std::max(1, m_hooks.cameraCount()) : 1;
    m_camera = (m_camera + 1) % count;
    if (m_hooks.switchToCamera) m_hooks.switchToCamera(m_camera);
    loadFromParams();
}

void CameraParamWidget::SlotShowMode() {
    m_simplified = !m_simplified;
    for (QWidget* w : m_detailed) w->setVisible(!m_simplified);
    m_modeButton->setText(tz(m_simplified ? "完整显示" : "简易显示"));
    // Emits 1 for simplified and 0 for full.
    emit showModeChange(m_simplified ? 1 : 0);
}

void CameraParamWidget::SlotAutoExposure() {
    // Edits go into the params first so the hook works on current values; the reload then shows
    // the params as the hook leaves them.
    storeToParams();
    m_hooks.autoExposure(m_camera);
    loadFromParams();
}

void CameraParamWidget::SlotRestoreDefaults() {
    // Declining returns before anything is stored.
    if (!dialogs().question(tz("确定要恢复默认设置吗"))) return;
    storeToParams();
    m_hooks.restoreDefaults(m_camera);
    loadFromParams();
}

}  // namespace mm
