#pragma once
// The ways the program ends: exit, power off with or without restart, and the language switch
// with its restart; and FLushAll, which closes the databases before the computer goes down.

#include <functional>

#include <QString>

namespace mm {

class SystemControl {
public:
    // Hooks the tests (and the record log) replace: the operation-record writer, the pause
    // between steps, the release of the cameras and the end of the event loop.
    struct Hooks {
        std::function<void(const QString&)> record;
        std::function<void(int ms)> wait;
        std::function<void()> releaseCameras;
        std::function<void(int code)> quit;
    };
    static Hooks& hooks();
    static Hooks defaultHooks();

    // Asks, records, saves the settings and ends with code 0. Returns false when not confirmed.
    static bool exitSystem(bool releaseCameras);
    // Asks, saves, records, flushes, then reboots (yes) or powers off (no).
    static bool powerOff();
    // Switches the interface language and restarts the computer; nothing happens when the index is
    // the current one or outside 0..3, or when the operator declines.
    static bool switchLanguage(int newIndex);
    static void FLushAll();
    // Asks for a new instance of the program once this one has ended (after a restore); the
    // program's end starts it, with the same arguments, when the work folder is free again.
    static void requestRestart();
    static bool& restartRequested();
    // Accepting the settings screen before leaving: publishes editParams and saves.
    static void acceptAndSave();
    // True while a settings screen edits editParams (set by the settings screens).
    static bool& editInProgress();
};

// The language switch of the settings screen's chooser.
inline bool switchLanguage(int newIndex) { return SystemControl::switchLanguage(newIndex); }

}  // namespace mm
