#pragma once
// The settings tab "高级参数": search and spot limits, screen-off and logout times, template and
// picture-record counts, the display and password switches, and the maintenance buttons: the
// parameter groups, export and update, exit, the clock, touch calibration and the password.

#include "ui/TabParamWidget.h"

namespace mm {

class AdvanceParamWidget : public TabParamWidget {
    Q_OBJECT
public:
    explicit AdvanceParamWidget(SettingsHooks& hooks, QWidget* parent = nullptr);
    void loadFromParams() override;
    void storeToParams() override;

    ComboBox* groupChoice() const { return m_groups; }

public slots:
    void SlotChangePassword();
    void SlotModifyTime();

private:
    std::function<void()> withGroup(const std::function<void(const QString&)>& job);
    ComboBox* m_groups;
    QCheckBox* m_saveOriginal;
};

}  // namespace mm
