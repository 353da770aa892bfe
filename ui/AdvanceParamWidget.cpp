/*
 * Builds the advanced settings tab on TabParamWidget's grid. Column 0 holds numeric fields and
 * column 1 switches, each bound through an accessor that returns a reference into SystemParams, so
 * the base class can load and store through the same function. Columns 2 and 3 hold action
 * buttons, and a button whose optional hook is missing gets an empty function. The save-all-images
 * box and the group list are not in SystemParams; loadFromParams and storeToParams pass them
 * through the hooks instead.
 */
#include "ui/AdvanceParamWidget.h"

#include "core/SystemControl.h"
#include "text/TextTable.h"
#include "ui/ComboBox.h"
#include "ui/EditBox.h"
#include "ui/PasswordChangeBox.h"
#include "ui/SettingsHooks.h"
#include "ui/modifyTimeWidget.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>

namespace mm {

AdvanceParamWidget::AdvanceParamWidget(SettingsHooks& hooks, QWidget* parent) : TabParamWidget(hooks, parent) {
    setObjectName(QStringLiteral("advanceWgt"));
    // The two numbers after the accessor bound the value; the screen-off field below adds zero to
    // its 30..9999.
    addNumber(0, 0, "最大偏移", [](SystemParams& p) -> int32_t& { return p.maxOffset; }, 1, 8000);
    addNumber(1, 0, "差异倍数", [](SystemParams& p) -> int32_t& { return p.diffAmplify; }, 0, 4);
    addNumber(2, 0, "最小斑点", [](SystemParams& p) -> int32_t& { return p.minSpot; }, 1, 20);
    addNumber(3, 0, "旋转矫正", [](SystemParams& p) -> int32_t& { return p.rotateAngle; }, 0, 180);
    // 0 keeps the screen on for good.
    addNumber(4, 0, "屏幕熄屏", [](SystemParams& p) -> int32_t& { return p.screenOffTime; }, 30, 9999, "秒")
        ->setAllowZero(true);
    addNumber(5, 0, "自动注销", [](SystemParams& p) -> int32_t& { return p.autoLogoutTime; }, 0, 1000, "秒");
    addNumber(6, 0, "模板张数", [](SystemParams& p) -> int32_t& { return p.templateCount; }, 1, 100);
    addNumber(7, 0, "NG图记录", [](SystemParams& p) -> int32_t& { return p.ngImageKeep; }, 0, 500);
    addNumber(8, 0, "OK图记录", [](SystemParams& p) -> int32_t& { return p.okImageKeep; }, 0, 500);
    // A label plus a pointer to an int32_t member of SystemParams, so one loop can bind all ten
    // switches.
    struct Switch {
        const char* label;
        int32_t SystemParams::*field;
    };
    const Switch switches[] = {
        {"显示厂家参数", &SystemParams::showFactoryParams},
        {"显示手动抓拍", &SystemParams::showManualSnap},
        {"不检测此模密码保护", &SystemParams::pwdSkipMold},
        {"添加为模板密码保护", &SystemParams::pwdAddTemplate},
        {"停止检测密码保护", &SystemParams::pwdStopDetect},
        {"模板为NG图像", &SystemParams::templateAsNg},
        {"实时显示ROI", &SystemParams::realtimeRoi},
        {"启用结果统计", &SystemParams::statisticsEnabled},
        {"启用日志", &SystemParams::logEnabled},
        {"温度波形图", &SystemParams::tempWaveform},
    };
    int row = 0;
    for (const Switch& s : switches) {
        // The member pointer is copied into the lambda because the switches array is gone once the
        // constructor returns, while the accessor runs later.
        const auto field = s.field;
        addCheck(row++, 1, s.label, [field](SystemParams& p) -> int32_t& { return p.*field; });
    }
    // Held by the cycle for this run only, not stored.
    m_saveOriginal = new QCheckBox(tz("全部保存为测试图片"), this);
    m_saveOriginal->setObjectName(QStringLiteral("全部保存为测试图片"));
    m_saveOriginal->setFocusPolicy(Qt::NoFocus);
    // Usable only when the setter hook exists; it sits in row 10, below the last switch.
    m_saveOriginal->setEnabled(bool(m_hooks.setSaveOriginalImages));
    m_grid->addWidget(m_saveOriginal, row, 1);

    m_groups = new ComboBox(this);
    m_groups->setObjectName(QStringLiteral("groupChoice"));
    m_groups->setMinimumSize(200, 44);
    m_grid->addWidget(m_groups, 0, 2);
    // The group buttons act on whichever name the combo box shows at the moment of the click.
    addButton(1, 2, "参数组备份", withGroup(m_hooks.backupGroup));
    addButton(2, 2, "参数组还原", withGroup(m_hooks.restoreGroup));
    addButton(3, 2, "参数组删除", withGroup(m_hooks.deleteGroup));
    addButton(4, 2, "导出数据", m_hooks.exportData ? std::function<void()>([this] { m_hooks.exportData(); }) : nullptr);
    addButton(5, 2, "重置参数", m_hooks.factoryReset ? std::function<void()>([this] { m_hooks.factoryReset(); }) : nullptr);
    addButton(6, 2, "更新程序", m_hooks.updateProgram ? std::function<void()>([this] { m_hooks.updateProgram(); }) : nullptr);
    addButton(7, 2, "版本库", m_hooks.versionLibrary ? std::function<void()>([this] { m_hooks.versionLibrary(); }) : nullptr);

    // Exit, clock, touch calibration and password need no hook, so these buttons always get a
    // function.
    addButton(0, 3, "退出系统", [] { SystemControl::exitSystem(true); });
    addButton(1, 3, "修改时间", [this] { SlotModifyTime(); });
    addButton(2, 3, "校准触摸屏", [] { SystemControl::touchCalibration(); });
    addButton(3, 3, "修改密码", [this] { SlotChangePassword(); });
    addButton(4, 3, "硬件配置", m_hooks.hardwarePage ? std::function<void()>([this] { m_hooks.hardwarePage(); }) : nullptr);
    addButton(5, 3, "帮助", m_hooks.helpPages ? std::function<void()>([this] { m_hooks.helpPages(); }) : nullptr);
    // Row 12 takes the spare height, which keeps the rows above packed at the top.
    m_grid->setRowStretch(12, 1);
}

// An empty job gives an empty function, like the other optional hooks; otherwise the combo box
// text is read when the button is clicked, not now.
std::function<void()> AdvanceParamWidget::withGroup(const std::function<void(const QString&)>& job) {
    if (!job) return nullptr;
    return [this, job] { job(m_groups->currentText()); };
}

void AdvanceParamWidget::loadFromParams() {
    TabParamWidget::loadFromParams();
    // Stays unchecked when the getter hook is missing.
    m_saveOriginal->setChecked(m_hooks.saveOriginalImages && m_hooks.saveOriginalImages());
    m_groups->clear();
    // The list is rebuilt on every load, so a group backed up or deleted since the last load shows
    // up here.
    if (m_hooks.groupNames) m_groups->addItems(m_hooks.groupNames());
}

void AdvanceParamWidget::storeToParams() {
    TabParamWidget::storeToParams();
    // The choice goes only to the hook, never into SystemParams.
    if (m_hooks.setSaveOriginalImages) m_hooks.setSaveOriginalImages(m_saveOriginal->isChecked());
}

void AdvanceParamWidget::SlotChangePassword() {
    PasswordChangeBox box(this);
    box.exec();
}

void AdvanceParamWidget::SlotModifyTime() {
    modifyTimeWidget picker(QDateTime::currentDateTime(), this);
    // A cancelled picker changes nothing.
    if (picker.exec() != QDialog::Accepted) return;
    // The edits of every tab go with the clock change, as with the other restarts.
    if (QWidget* w = window()) {
        // storeToParams of every tab under this window moves its fields into the params before the
        // clock is set.
        for (TabParamWidget* tab : w->findChildren<TabParamWidget*>()) tab->storeToParams();
    }
    SystemControl::changeClock(picker.dateTime());
}

}  // namespace mm
