/*
 * Assembles the settings dialog inside a CComp_DialogFrame: four TabParamWidget pages, each loaded
 * from the edit parameters as it is added, plus a record tab. OK runs acceptDialog, which stores
 * every page, runs the hooks' apply step and closes the dialog unless that step reports
 * NoAlgorithm. Tab changes call closeKeypads and log the tab number; the camera page's
 * showModeChange is only logged.
 */
#include "ui/SystemParamDialog.h"

#include "ui/AdvanceParamWidget.h"
#include "ui/CameraParamWidget.h"
#include "ui/InputOutputParamWidget.h"
#include "ui/RecordWidget.h"
#include "ui/SettingsHooks.h"
#include "ui/SystemParamWidget.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace mm {

SystemParamDialog::SystemParamDialog(SettingsHooks& hooks, QWidget* parent)
    : CComp_DialogFrame(QStringLiteral("参数设置"), parent), m_hooks(hooks) {
    setObjectName(QStringLiteral("systemParamDialog"));
    setFixedSize(1800, 950);
    auto* column = new QVBoxLayout(contentWgt());
    column->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(contentWgt());
    m_tabs->setObjectName(QStringLiteral("tabWidget"));
    m_tabs->setTabsClosable(false);
    m_tabs->setMovable(false);
    m_tabs->setUsesScrollButtons(false);
    column->addWidget(m_tabs);
    auto* camera = new CameraParamWidget(hooks);
    // The order here matches captions and is the index tab() uses; the record tab is kept apart,
    // so it is never loaded or stored.
    m_pages = {new SystemParamWidget(hooks), camera, new InputOutputParamWidget(hooks), new AdvanceParamWidget(hooks)};
    const char* captions[] = {"系统参数", "相机参数", "输入输出", "高级参数"};
    for (int i = 0; i < m_pages.size(); ++i) {
        m_tabs->addTab(m_pages[i], QString::fromUtf8(captions[i]));
        m_pages[i]->loadFromParams();
    }
    m_record = new RecordWidget(hooks);
    m_tabs->addTab(m_record, QStringLiteral("操作记录"));
    connect(m_tabs, &QTabWidget::currentChanged, this, &SystemParamDialog::currentTabChanged);
    connect(camera, &CameraParamWidget::showModeChange, this, &SystemParamDialog::showModeChange);

    auto* version = new QLabel(QStringLiteral("17.4.0.15"));
    version->setObjectName(QStringLiteral("labVersion"));
    // count() - 1 inserts the label before the last item of the bottom bar.
    bottomBar()->insertWidget(bottomBar()->count() - 1, version);
}

SystemParamDialog::~SystemParamDialog() { qInfo() << "Close System Param Setting Widget"; }

void SystemParamDialog::currentTabChanged(int index) {
    closeKeypads();
    // The logged tab number counts from 1.
    qInfo() << "settings tab" << index + 1;
}

void SystemParamDialog::showModeChange(int simplified) { qInfo() << "settings: simplified display" << simplified; }

void SystemParamDialog::acceptDialog() {
    // Every page writes into the edit parameters before apply runs, so the stored values remain
    // there even when the dialog stays open.
    for (TabParamWidget* page : m_pages) page->storeToParams();
    // Without an apply hook the outcome is taken as Unchanged and the dialog closes.
    const SettingsApply::Outcome outcome = m_hooks.apply ? m_hooks.apply() : SettingsApply::Outcome::Unchanged;
    // With every detection algorithm off the edits stay on the screen to be mended.
    if (outcome == SettingsApply::Outcome::NoAlgorithm) return;
    CComp_DialogFrame::acceptDialog();
}

}  // namespace mm
