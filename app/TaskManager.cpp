/*
 * Each timer tick counts a pass and asks the main window to refresh its screens; ticks before the
 * window exists are skipped uncounted.
 */
#include "app/TaskManager.h"

#include "app/MoJuWizard.h"

namespace mm {

TaskManager::TaskManager(QObject* parent) : QObject(parent) {
    connect(&m_timer, &QTimer::timeout, this, &TaskManager::SlotLoopShowTask);
}

void TaskManager::SlotLoopShowTask() {
    MoJuWizard* w = mainWindow();
    if (!w) return;
    ++m_passes;
    w->refreshScreens();
}

}  // namespace mm
