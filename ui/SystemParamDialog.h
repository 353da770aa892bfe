#pragma once
// The settings dialog "参数设置": five tabs over editParams(), left only with OK, which stores
// every tab and runs the one apply step.

#include "ui/CComp_DialogFrame.h"

#include <QList>

class QLabel;
class QTabWidget;

namespace mm {

class TabParamWidget;
struct SettingsHooks;

class SystemParamDialog : public CComp_DialogFrame {
    Q_OBJECT
public:
    SystemParamDialog(SettingsHooks& hooks, QWidget* parent = nullptr);
    ~SystemParamDialog() override;

    QTabWidget* tabs() const { return m_tabs; }
    TabParamWidget* tab(int index) const { return m_pages.value(index); }
    QWidget* recordTab() const { return m_record; }

public slots:
    void acceptDialog() override;
    void currentTabChanged(int index);
    void showModeChange(int simplified);

private:
    SettingsHooks& m_hooks;
    QTabWidget* m_tabs;
    QList<TabParamWidget*> m_pages;
    QWidget* m_record;
};

}  // namespace mm
