#include "app/TaskManager.h"

#include "app/MoJuWizard.h"

#include <QWidget>

namespace mm {

TaskManager::TaskManager(QObject* parent) : QObject(parent) {
    connect(&m_timer, &QTimer::timeout, this, &TaskManager::SlotLoopShowTask);
}

void TaskManager::SlotLoopShowTask() {
    MoJuWizard* w = mainWindow();
    if (!w) return;
    ++m_passes;
    if (QWidget* status = w->findChild<QWidget*>(QStringLiteral("DottomDock_Describe_part1"))) status->update();
    for (QWidget* panel : w->findChildren<QWidget*>(QStringLiteral("CameraPanel")))
        if (panel->isVisible()) panel->update();
}

}  // namespace mm
