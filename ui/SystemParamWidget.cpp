/*
 * Lays out the "系统参数" tab on the TabParamWidget grid: number fields in column 0 and switches in
 * column 1, each bound to a SystemParams field, and column 2 holding the counter reset, the
 * language chooser, the power label and power-off. The language combo is not a bound field:
 * loadFromParams sets it from TextTable, and choosing an entry calls SystemControl at once rather
 * than waiting for storeToParams.
 */
#include "ui/SystemParamWidget.h"

#include "core/SystemControl.h"
#include "text/TextTable.h"
#include "ui/ComboBox.h"
#include "ui/SettingsHooks.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace mm {

SystemParamWidget::SystemParamWidget(SettingsHooks& hooks, QWidget* parent) : TabParamWidget(hooks, parent) {
    setObjectName(QStringLiteral("systemWgt"));
    // The 0..10000 range applies to the stored integer; tenths asks the EditBox for its display
    // divided by 10.
    addNumber(0, 0, "成品延时", [](SystemParams& p) -> int32_t& { return p.trigInDelay[0]; }, 0, 10000, "秒", true);
    addNumber(1, 0, "模腔延时", [](SystemParams& p) -> int32_t& { return p.trigInDelay[1]; }, 0, 10000, "秒", true);
    addNumber(2, 0, "一次延时", [](SystemParams& p) -> int32_t& { return p.extraDelay[0]; }, 0, 10000, "秒", true);
    addNumber(3, 0, "二次延时", [](SystemParams& p) -> int32_t& { return p.extraDelay[1]; }, 0, 10000, "秒", true);
    addNumber(4, 0, "模腔重检", [](SystemParams& p) -> int32_t& { return p.moldRecheckCount; }, 0, 10);
    addNumber(5, 0, "过滤尺寸", [](SystemParams& p) -> int32_t& { return p.filterSize; }, 1, 10);
    addNumber(6, 0, "报警面积", [](SystemParams& p) -> int32_t& { return p.alarmArea; }, 0, 1000);

    addCheck(0, 1, "启用成品检测", [](SystemParams& p) -> int32_t& { return p.productDetectEnabled; });
    addCheck(1, 1, "半自动", [](SystemParams& p) -> int32_t& { return p.semiAuto; });
    // Inverted: ticked stores 0 and unticked stores -1, and only a stored 0 loads as ticked.
    addCheck(2, 1, "运动矫正", [](SystemParams& p) -> int32_t& { return p.motionCorrect; }, true);
    addCheck(3, 1, "模腔参数同步成品参数", [](SystemParams& p) -> int32_t& { return p.syncMoldToProduct; });
    addCheck(4, 1, "启用密码保护", [](SystemParams& p) -> int32_t& { return p.passwordEnabled; });
    addCheck(5, 1, "模板自动更新", [](SystemParams& p) -> int32_t& { return p.templateAutoUpdate; });

    // Without a clearCounters hook a null action is passed and addButton leaves the button
    // disabled; otherwise the hook is called through m_hooks at click time.
    addButton(0, 2, "计数清零", m_hooks.clearCounters ? std::function<void()>([this] { m_hooks.clearCounters(); }) : nullptr);
    auto* languageCell = new QWidget(this);
    auto* line = new QHBoxLayout(languageCell);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel(tz("系统语言"), languageCell));
    m_language = new ComboBox(languageCell);
    m_language->setObjectName(QStringLiteral("系统语言"));
    m_language->addItems({QStringLiteral("简体中文"), QStringLiteral("English"), QStringLiteral("繁體中文"),
                          QStringLiteral("日文")});
    m_language->setMinimumSize(200, 44);
    line->addWidget(m_language);
    line->addStretch();
    // Placed at row 1, column 2, between the reset button and the power label, and never entered
    // in the bound list.
    m_grid->addWidget(languageCell, 1, 2);
    // The language switch restarts the computer after its own question (nothing when declined).
    connect(m_language, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        // If switchLanguage returns false the combo returns to the current TextTable language, so
        // it never shows a choice that was not applied. Because activated fires only on user
        // choice, this setCurrentIndex does not trigger the lambda again.
        if (!SystemControl::switchLanguage(index)) m_language->setCurrentIndex(TextTable::language());
    });
    auto* power = new QLabel(tz("电源管理"), this);
    m_grid->addWidget(power, 3, 2);
    addButton(4, 2, "关闭电源", [] { SystemControl::powerOff(); });
    // Row 8 takes the spare height, keeping rows 0 to 6 packed at the top.
    m_grid->setRowStretch(8, 1);
}

void SystemParamWidget::loadFromParams() {
    TabParamWidget::loadFromParams();
    // Clamped to 0..3, the four items added in the constructor, so an out-of-range language index
    // still selects a valid item.
    m_language->setCurrentIndex(std::clamp(TextTable::language(), 0, 3));
}

}  // namespace mm
