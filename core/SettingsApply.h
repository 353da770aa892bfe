#pragma once
// The one apply step of the settings screens. The screens edit editParams(); leaving them with OK
// runs apply(), which checks that some detection algorithm stays on, asks once, records one
// sentence naming every change with its old and new value, hands the accepted record to the
// running system and the store, pushes what the cameras and stations must redo, and tells the
// operator which changes wait for a restart. A declined question changes nothing and gives the
// cameras their stored image values back.

#include "params/SystemParams.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace mm {

class SettingsApply {
public:
    enum class Outcome { NoAlgorithm, Unchanged, Declined, Applied };

    // Where the step sends its work; Startup fills them for the real program, tests with
    // recorders. Any hook left empty is skipped.
    struct Targets {
        // The settings the system runs with now (the live record, or one accepted but held
        // until the next cycle start).
        std::function<const SystemParams&()> current;
        // Takes the accepted record over (at once, or at the next cycle start while a detection
        // is under way).
        std::function<void(const SystemParams&)> publish;
        std::function<bool(const SystemParams&)> store;
        std::function<void(const QString&)> record;
        int cameraCount = 1;
        // Camera c shows the image values (exposure, gain, sharpness, contrast, gamma, mirror,
        // automatic exposure and shading) of the record.
        std::function<void(int c, const SystemParams&)> cameraImageValues;
        std::function<void(int c)> cameraFreeRun;
        std::function<void(int c, int captureSpeed)> cameraRestart;
        std::function<void(int c)> prepareTemplates;
        std::function<void(int c)> prepareDifference;
        std::function<void()> repaint;
    };

    // The sentence for the changes from before to after: "修改了系统参数" and one clause per
    // changed setting, in the operator's order, then the settings that order leaves out; empty
    // when nothing changed.
    static QString changeSentence(const SystemParams& before, const SystemParams& after);
    static QStringList changeClauses(const SystemParams& before, const SystemParams& after);

    // Runs the apply step on edit (normally editParams()).
    static Outcome apply(SystemParams& edit, const Targets& targets);

    // True when at least one detection algorithm of the record is on.
    static bool anyAlgorithm(const SystemParams& p);
};

}  // namespace mm
