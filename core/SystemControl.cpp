/*
 * Ends the program in its several ways: exit, power-off or reboot, and the language switch with
 * its reboot. Each action asks the operator first and returns false when declined. Otherwise the
 * edited settings are saved and the action recorded before the pauses and the final step.
 * Recording, pausing, camera release and quitting go through a static set of hooks, which can be
 * replaced. Function-local statics also hold the edit and restart flags.
 */
#include "core/SystemControl.h"

#include "cameras/CameraInterface.h"
#include "cameras/CameraRegistry.h"

#include "text/TextTable.h"
#include "params/Databases.h"
#include "params/SystemParamStore.h"
#include "params/SystemParams.h"
#include "records/RecordLog.h"
#include "service/DialogService.h"
#include "service/SystemActions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QTimer>

namespace mm {

// The wait hook runs a local event loop until a single-shot timer quits it, so events keep being
// handled during the pause.
SystemControl::Hooks SystemControl::defaultHooks() {
    return Hooks{
        [](const QString& text) { RecordLog::InsertRecord(text); },
        [](int ms) {
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
        },
        [] {
            // Every camera is given back to its driver, so that the next program finds it free.
            CameraRegistry& registry = cameraRegistry();
            for (int c = 0; c < registry.cameraCount(); ++c)
                if (CameraInterface* camera = registry.camera(c)) camera->release();
        },
        [](int code) { QCoreApplication::exit(code); },
    };
}

SystemControl::Hooks& SystemControl::hooks() {
    // Built on the first call. Assigning through the returned reference replaces the hooks for
    // every later caller.
    static Hooks h = defaultHooks();
    return h;
}

bool& SystemControl::editInProgress() {
    static bool open = false;
    return open;
}

void SystemControl::acceptAndSave() {
    // These actions are started from the settings screens, whose edits live in editParams.
    if (editInProgress()) copy(liveParams(), editParams());
    SystemParamStore store;
    // A failed save is only logged; the exit or shutdown goes on.
    if (!store.save(liveParams())) qWarning() << "settings could not be saved before leaving";
}

bool SystemControl::exitSystem(bool releaseCameras) {
    if (!dialogs().question(tz("确定要退出监视器系统？"))) return false;
    hooks().record(tz("手动退出监视系统"));
    acceptAndSave();
    dialogs().note(tz("请点击\"确定\"退出"));
    // Cameras are released before the one-second pause and the quit with code 0.
    if (releaseCameras) hooks().releaseCameras();
    hooks().wait(1000);
    hooks().quit(0);
    return true;
}

bool SystemControl::powerOff() {
    if (!dialogs().question(tz("确定要关闭电源？"), DefaultButton::No)) return false;
    acceptAndSave();
    hooks().record(tz("手动关闭电源"));
    hooks().wait(1000);
    // The databases are closed after saving and before the reboot question, so either answer finds
    // them closed.
    FLushAll();
    if (dialogs().question(tz("是否重启系统？"), DefaultButton::No))
        systemActions().reboot();
    else
        systemActions().powerOff();
    return true;
}

bool SystemControl::switchLanguage(int newIndex) {
    // Example: with language 1 current, 1 and 4 both return false without asking; only 0, 2 or 3
    // proceed.
    if (newIndex == TextTable::language() || newIndex < 0 || newIndex > 3) return false;
    if (!dialogs().question(tz("是否切换语言并重启？"), DefaultButton::No)) return false;
    hooks().record(tz("切换语言并重启"));
    // The language is set before the settings are saved and the databases closed.
    TextTable::setLanguage(newIndex);
    acceptAndSave();
    hooks().wait(1000);
    FLushAll();
    systemActions().reboot();
    return true;
}

bool& SystemControl::restartRequested() {
    static bool requested = false;
    return requested;
}

void SystemControl::requestRestart() { restartRequested() = true; }

void SystemControl::FLushAll() {
    // Closes every database and then pauses 500 ms through the wait hook.
    Databases::closeAll();
    hooks().wait(500);
}

}  // namespace mm
