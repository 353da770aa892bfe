#pragma once
// The settings tab "系统参数": detection delays, re-checks, filter and alarm size, the detection
// switches, password protection, the counter reset, the language and the power-off button.

#include "ui/TabParamWidget.h"

namespace mm {

class ComboBox;

class SystemParamWidget : public TabParamWidget {
    Q_OBJECT
public:
    explicit SystemParamWidget(SettingsHooks& hooks, QWidget* parent = nullptr);
    void loadFromParams() override;

    ComboBox* languageChoice() const { return m_language; }

private:
    ComboBox* m_language;
};

}  // namespace mm
