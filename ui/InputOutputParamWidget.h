#pragma once
// The settings tab "输入输出": input timeout, pulses, pre-cut and debounce times, the spare input
// and output, the initial output states, the interlock switches, the IO port and the machine type
// with its mold side; the buttons to the custom IO names and the multi-detection IO screen.

#include "ui/TabParamWidget.h"

namespace mm {

class InputOutputParamWidget : public TabParamWidget {
    Q_OBJECT
public:
    explicit InputOutputParamWidget(SettingsHooks& hooks, QWidget* parent = nullptr);
    void loadFromParams() override;

private:
    void showMoldSide();
    ComboBox* m_machineType;
    ComboBox* m_moldSide;
};

}  // namespace mm
