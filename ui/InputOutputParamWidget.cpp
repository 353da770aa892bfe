/*
 * Fills the input/output settings tab through TabParamWidget's add helpers: numbers and choices in
 * column 0, a check for each interlock switch in column 1, and the port, machine type, mold side
 * and two screen buttons in column 2. Each control gets a lambda that returns a reference to its
 * SystemParams field, so the base class can read and write it through that. The mold side row
 * shows only for machine types other than the first, and is brought in step both when the type
 * combo changes and after each load.
 */
#include "ui/InputOutputParamWidget.h"

#include "text/TextTable.h"
#include "ui/ComboBox.h"
#include "ui/SettingsHooks.h"

#include <QGridLayout>

namespace mm {

namespace {
// Passes each text through tz before it becomes an item of a choice.
QStringList texts(std::initializer_list<const char*> zh) {
    QStringList out;
    for (const char* t : zh) out << tz(t);
    return out;
}
}  // namespace

InputOutputParamWidget::InputOutputParamWidget(SettingsHooks& hooks, QWidget* parent)
    : TabParamWidget(hooks, parent) {
    setObjectName(QStringLiteral("ioWgt"));
    // The two numbers after the getter are passed as the bounds, 0 and 10000 for the input
    // timeout.
    addNumber(0, 0, "输入超时", [](SystemParams& p) -> int32_t& { return p.inputTimeout; }, 0, 10000, "秒");
    addNumber(1, 0, "顶针脉冲", [](SystemParams& p) -> int32_t& { return p.ejectorPulse; }, 0, 1000, "秒", true);
    addNumber(2, 0, "合模脉冲", [](SystemParams& p) -> int32_t& { return p.clampPulse; }, 0, 1000, "秒", true);
    addNumber(3, 0, "前切合模", [](SystemParams& p) -> int32_t& { return p.preCutTime; }, 0, 100, "秒", true);
    addNumber(4, 0, "去抖时长", [](SystemParams& p) -> int32_t& { return p.debounceTime; }, 0, 100, "秒", true);
    addChoice(5, 0, "备用输入代替", [](SystemParams& p) -> int32_t& { return p.spareInputUse; },
              texts({"保留", "开模终", "安全门", "托退终"}));
    addChoice(6, 0, "备用输出代替", [](SystemParams& p) -> int32_t& { return p.spareOutputUse; },
              texts({"保留", "合模", "顶针", "警报"}));
    const char* const initial[] = {"输出1初始状态", "输出2初始状态", "警报初始状态", "输出4初始状态"};
    // k is captured by value, so each of the four choices reaches its own outInitState entry; a
    // reference capture would leave all four on a loop variable that no longer exists.
    for (int k = 0; k < 4; ++k)
        addChoice(7 + k, 0, initial[k], [k](SystemParams& p) -> int32_t& { return p.outInitState[k]; },
                  texts({"断开", "闭合"}));
    // A pointer to member lets one loop bind each label to its own int32_t field of SystemParams.
    struct Switch {
        const char* label;
        int32_t SystemParams::*field;
    };
    const Switch switches[] = {
        {"停止检测时禁止合模", &SystemParams::noClampWhenStopped},
        {"合模时切断顶针", &SystemParams::cutEjectorOnClamp},
        {"成品检测不控制顶针信号", &SystemParams::productNoEjectorControl},
        {"成品检测NG时顶针输出脉冲，不报警停机", &SystemParams::productNgEjectorPulse},
        {"OK和NG各输出脉冲", &SystemParams::okNgPulses},
        {"模腔检测OK后定时切断合模", &SystemParams::moldOkTimedCutClamp},
        {"成品检测OK后定时切断顶针", &SystemParams::productOkTimedCutEjector},
        {"安全门触发检测", &SystemParams::doorTriggersDetect},
        {"先开安全门才能解除警报", &SystemParams::doorClearsAlarm},
        {"成品检测警报时切断顶针信号", &SystemParams::productAlarmCutEjector},
        {"模腔检测警报时切断合模信号", &SystemParams::moldAlarmCutClamp},
    };
    int row = 0;
    for (const Switch& s : switches) {
        // Copied into a local so the lambda captures only the member pointer, not a reference into
        // the array that ends with the constructor.
        const auto field = s.field;
        // The counter restarts at 0, so the eleven switches fill rows 0 to 10 of column 1.
        addCheck(row++, 1, s.label, [field](SystemParams& p) -> int32_t& { return p.*field; });
    }
    QStringList ports;
    // The entries COM1 to COM10 sit at indexes 0 to 9.
    for (int i = 1; i <= 10; ++i) ports << QStringLiteral("COM%1").arg(i);
    addChoice(0, 2, "IO通讯口", [](SystemParams& p) -> int32_t& { return p.ioPort; }, ports);
    m_machineType = addChoice(1, 2, "系统功能", [](SystemParams& p) -> int32_t& { return p.machineTypeSetting; },
                              texts({"标准", "双色机", "转盘机"}));
    m_moldSide = addChoice(2, 2, "左右模", [](SystemParams& p) -> int32_t& { return p.moldSide; },
                           texts({"左模", "右模", "左右模"}));
    // QOverload selects the int overload of currentIndexChanged for the connection.
    connect(m_machineType, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { showMoldSide(); });
    // When the hook is empty the button gets a null function instead of a lambda that would call
    // nothing.
    addButton(4, 2, "自定义IO",
              m_hooks.ioNames ? std::function<void()>([this] { m_hooks.ioNames(); }) : nullptr);
    addButton(5, 2, "多次检测IO设置",
              m_hooks.multiDetection ? std::function<void()>([this] { m_hooks.multiDetection(); }) : nullptr);
    // Row 12 lies below every filled row, so its stretch keeps the controls packed at the top.
    m_grid->setRowStretch(12, 1);
}

// Hides the mold side combo's parent widget, not the combo alone.
void InputOutputParamWidget::showMoldSide() {
    // The mold side only means something on two-colour and turntable machines.
    m_moldSide->parentWidget()->setVisible(m_machineType->currentIndex() != 0);
}

// currentIndexChanged does not fire when the loaded type equals the current index, so the mold
// side is set here after every load.
void InputOutputParamWidget::loadFromParams() {
    TabParamWidget::loadFromParams();
    showMoldSide();
}

}  // namespace mm
