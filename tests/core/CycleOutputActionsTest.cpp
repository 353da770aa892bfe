// The cycle's output actions, its alarms from what cannot be judged, manual triggers and the
// two-colour machine's slots, driven without a board: input words are handed to the link as a
// status frame would bring them, and the published output word is read where the IO thread
// would take it.

#include "support/CycleRig.h"
#include "params/DetectParams.h"
#include "params/SystemParams.h"
#include "regions/ClustomRect.h"
#include "support/TestWorkdir.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>

using namespace mm;
using mmtest::CycleRig;

namespace {

using Out = CycleController::Output;

// One machine cycle: mold open end on, then off once both detections (or an alarm) are through.
void moldOpens(CycleRig& rig) {
    rig.feedInputs(0x001);
    rig.feedInputs(0x000);
}

// One row of the action table: name labels the failure through SCOPED_TRACE, settings edits the
// live parameters before the rig is built, and run drives the built rig and checks its outputs.
struct ActionCase {
    const char* name;
    std::function<void(SystemParams&)> settings;
    std::function<void(CycleRig&)> run;
};

// Used by rows that run on the loop's shared defaults alone.
void noSettings(SystemParams&) {}

// Each row gets its own work folder and its own rig, so pictures, records and timers of one row
// cannot reach the next.
TEST(CycleOutputs, OutputActionsOfTheCycle) {
    const std::vector<ActionCase> cases = {
        {"interlock mode: cycle start prohibits both, product OK allows the ejector, mold OK the clamp",
         noSettings,
         [](CycleRig& rig) {
             // In interlock mode an active Clamp bit means the clamp is prohibited, so a freshly
             // built rig must start with it prohibited.
             EXPECT_TRUE(rig.activeNow(Out::Clamp)) << "no mold closes before a detection allowed it";
             // Remembering where the published words stand limits the scan below to words
             // published by this one cycle.
             const size_t from = rig.words.size();
             moldOpens(rig);
             ASSERT_TRUE(rig.waitUntil([&] { return rig.detectionsOf(1) == 1; }));
             // clamp, ejector as published, in order
             std::vector<std::pair<bool, bool>> seen;
             // Consecutive equal (clamp, ejector) states are collapsed, so the comparison checks
             // the order of changes and not how often each word was republished.
             for (size_t i = from; i < rig.words.size(); ++i) {
                 const std::uint32_t w = rig.words[i];
                 const std::pair<bool, bool> state(CycleRig::active(w, Out::Clamp), CycleRig::active(w, Out::Ejector));
                 if (seen.empty() || seen.back() != state) seen.push_back(state);
             }
             // Traced: the cycle start prohibits both, product OK frees the ejector first (true,
             // false), and mold OK then frees the clamp (false, false).
             const std::vector<std::pair<bool, bool>> expected = {{true, true}, {true, false}, {false, false}};
             EXPECT_EQ(seen, expected);
             EXPECT_FALSE(rig.activeNow(Out::AlarmOutput));
         }},
        {"OK/NG pulses, all OK: the OK pulse for clampPulse, no alarm, no stop",
         [](SystemParams& p) {
             // In pulse mode the Ejector bit carries the OK pulse and the Clamp bit the NG pulse,
             // as the checks below and the pulse-mode fail-safe row show.
             p.okNgPulses = 1;
             p.clampPulse = 2;
         },
         [](CycleRig& rig) {
             bool pulseAtMold = false;
             // The hook runs when a stage reports its result, so the outputs sampled for stage 1
             // are those present at the moment of the mold verdict.
             rig.onDetection = [&](int stage, bool) {
                 if (stage == 1)
                     pulseAtMold = rig.activeNow(Out::Ejector) && !rig.activeNow(Out::Clamp) && !rig.activeNow(Out::AlarmOutput);
             };
             moldOpens(rig);
             ASSERT_TRUE(rig.waitUntil([&] { return rig.detectionsOf(1) == 1; }));
             EXPECT_TRUE(pulseAtMold);
             // The OK pulse must end on its own; its clampPulse length is not measured here, only
             // that it falls back off with no NG or alarm left behind.
             ASSERT_TRUE(rig.waitUntil([&] { return !rig.activeNow(Out::Ejector); }));
             EXPECT_FALSE(rig.activeNow(Out::Clamp));
             EXPECT_FALSE(rig.activeNow(Out::AlarmOutput));
             // A pulse-mode cycle never stops the machine, so the run mode stays Running.
             EXPECT_EQ(rig.cycle->runMode(), CycleController::Running);
             EXPECT_NE(rig.cycle->alarmState(), CycleController::Alarm);
         }},
        {"OK/NG pulses, mold NG: NG and alarm pulses, the cycle goes on",
         [](SystemParams& p) {
             p.okNgPulses = 1;
             p.clampPulse = 2;
         },
         [](CycleRig& rig) {
             bool pulseAtMold = false;
             rig.onDetection = [&](int stage, bool ok) {
                 // Turning on NG pictures after the product stage makes only the mold detection of
                 // this cycle fail.
                 if (stage == 0) rig.setPictures(true);
                 // Only an NG mold verdict is sampled; it must show the NG pulse on Clamp together
                 // with the alarm pulse and no OK pulse.
                 if (stage == 1 && !ok)
                     pulseAtMold = rig.activeNow(Out::Clamp) && rig.activeNow(Out::AlarmOutput) && !rig.activeNow(Out::Ejector);
             };
             moldOpens(rig);
             ASSERT_TRUE(rig.waitUntil([&] { return rig.detectionsOf(1) == 1; }));
             EXPECT_TRUE(pulseAtMold);
             // Both the NG pulse and the alarm pulse must fall back off by themselves, without the
             // machine being stopped.
             ASSERT_TRUE(rig.waitUntil([&] { return !rig.activeNow(Out::Clamp) && !rig.activeNow(Out::AlarmOutput); }));
             EXPECT_EQ(rig.cycle->runMode(), CycleController::Running);
             EXPECT_NE(rig.cycle->alarmState(), CycleController::Alarm);
             EXPECT_EQ(rig.ngReviews, 0);
         }},
        {"product-NG pulse: a failing region with output number 3 pulses output 5 with the ejector",
         [](SystemParams& p) {
             // The failing region gets output number 3 from the regionsHook set for every row in
             // the loop, which is what routes its NG to Output5.
             p.productNgEjectorPulse = 1;
             p.ejectorPulse = 2;
         },
         [](CycleRig& rig) {
             bool pulseAtProduct = false;
             rig.onDetection = [&](int stage, bool ok) {
                 // Sampled only on a failing product verdict: Output5 and the ejector pulse must
                 // be on together, without the alarm.
                 if (stage == 0 && !ok) {
                     pulseAtProduct = rig.activeNow(Out::Output5) && rig.activeNow(Out::Ejector) &&
                                      !rig.activeNow(Out::AlarmOutput) && !rig.activeNow(5);
                     // Switching back to good pictures lets the mold detection of the same cycle
                     // pass, giving the expected record {0, false} then {1, true}.
                     rig.setPictures(false);
                 }
             };
             // NG pictures are set before the cycle so that the product detection is the one that
             // fails.
             rig.setPictures(true);
             moldOpens(rig);
             ASSERT_TRUE(rig.waitUntil([&] { return rig.detectionsOf(1) == 1; })) << "the cycle goes on to the mold";
             EXPECT_TRUE(pulseAtProduct);
             // Both pulses have to end on their own before the remaining state is checked.
             ASSERT_TRUE(rig.waitUntil([&] { return !rig.activeNow(Out::Output5) && !rig.activeNow(Out::Ejector); }));
             EXPECT_EQ(rig.detections, (std::vector<std::pair<int, bool>>{{0, false}, {1, true}}));
             EXPECT_FALSE(rig.activeNow(Out::AlarmOutput));
             EXPECT_NE(rig.cycle->alarmState(), CycleController::Alarm);
             EXPECT_EQ(rig.cycle->runMode(), CycleController::Running);
         }},
        {"pre-cut: the clamp is prohibited 0.5 s before the mold detection, not at the cycle start",
         [](SystemParams& p) {
             // The test name ties preCutTime 5 to 0.5 s, and the mold delay of 10 is longer than
             // that, so the cut falls inside the delay.
             p.preCutTime = 5;
             p.trigInDelay[0] = 5;
             p.trigInDelay[1] = 10;
         },
         [](CycleRig& rig) {
             // The clamp starts prohibited, so only after one full cycle has allowed it can a
             // later prohibition be attributed to the pre-cut.
             moldOpens(rig);  // a first cycle allows the clamp
             ASSERT_TRUE(rig.waitUntil([&] { return rig.detectionsOf(1) == 1 && !rig.activeNow(Out::Clamp); }));
             std::vector<std::pair<float, bool>> ticks;  // remaining delay of the mold slot, clamp prohibited
             // Only ticks of slot 1, the mold detection, are recorded, each with the remaining
             // delay and whether the clamp was prohibited at that tick.
             QObject::connect(rig.cycle.get(), &CycleController::delayTick, rig.cycle.get(), [&](int slot) {
                 if (slot == 1) ticks.emplace_back(rig.cycle->delayRemaining(1), rig.activeNow(Out::Clamp));
             });
             moldOpens(rig);
             ASSERT_TRUE(rig.waitUntil([&] { return rig.detectionsOf(1) == 2; }));
             // The tick count is fixed by the delays configured above; a different count means the
             // mold slot counted down differently.
             ASSERT_EQ(ticks.size(), 14u);
             // Each tick is checked both ways: with 0.45 s or more left the clamp must still be
             // allowed, below that it must be prohibited, so the cut comes neither at the cycle
             // start nor late.
             for (const auto& [remaining, prohibited] : ticks)
                 EXPECT_EQ(prohibited, remaining < 0.45f) << "remaining " << remaining;
             // A good mold verdict at the end of the delay allows the clamp again.
             EXPECT_FALSE(rig.activeNow(Out::Clamp));
         }},
        {"camera lost: the clamp is prohibited also in pulse mode",
         [](SystemParams& p) { p.okNgPulses = 1; },
         [](CycleRig& rig) {
             // Idle in pulse mode with the camera connected, no NG pulse is on.
             ASSERT_TRUE(rig.runPasses(1));
             EXPECT_FALSE(rig.activeNow(Out::Clamp));
             // Losing the camera changes no input, so the controller must raise the clamp bit by
             // itself.
             rig.stations[0]->connected = false;
             ASSERT_TRUE(rig.waitUntil([&] { return rig.activeNow(Out::Clamp); }));
             EXPECT_TRUE(rig.cycle->cameraLost());
         }},
        {"timed windows: the clamp permission lasts clampPulse, the ejector permission ejectorPulse",
         [](SystemParams& p) {
             // Both timed-cut modes are on: a good verdict opens a permission window instead of a
             // lasting permission.
             p.moldOkTimedCutClamp = 1;
             p.clampPulse = 2;
             p.productOkTimedCutEjector = 1;
             p.ejectorPulse = 1;
             p.trigInDelay[1] = 5;
         },
         [](CycleRig& rig) {
             bool ejectorAllowedAtProduct = false, clampAllowedAtMold = false;
             rig.onDetection = [&](int stage, bool) {
                 // At each verdict the permission of that stage must already be given, the ejector
                 // at the product and the clamp at the mold.
                 if (stage == 0) ejectorAllowedAtProduct = !rig.activeNow(Out::Ejector);
                 if (stage == 1) clampAllowedAtMold = !rig.activeNow(Out::Clamp);
             };
             moldOpens(rig);
             ASSERT_TRUE(rig.waitUntil([&] { return rig.detectionsOf(1) == 1; }));
             EXPECT_TRUE(ejectorAllowedAtProduct);
             EXPECT_TRUE(clampAllowedAtMold);
             // Both windows close on their own after clampPulse and ejectorPulse; their lengths
             // are not measured here.
             ASSERT_TRUE(rig.waitUntil([&] { return rig.activeNow(Out::Clamp) && rig.activeNow(Out::Ejector); }));
         }},
        {"stopping detection with noClampWhenStopped prohibits the clamp; without it both are allowed",
         [](SystemParams& p) { p.noClampWhenStopped = 1; },
         [](CycleRig& rig) {
             // A first cycle allows the clamp so that the stop's effect on it can be seen.
             moldOpens(rig);
             ASSERT_TRUE(rig.waitUntil([&] { return rig.detectionsOf(1) == 1 && !rig.activeNow(Out::Clamp); }));
             // With noClampWhenStopped the stop prohibits the clamp while the ejector stays
             // allowed.
             rig.cycle->StopDetect();
             EXPECT_TRUE(rig.activeNow(Out::Clamp));
             EXPECT_FALSE(rig.activeNow(Out::Ejector));
             // The flag is changed on the live parameters after build; the next stop must already
             // follow the new value.
             liveParams().noClampWhenStopped = 0;
             // Restarting and stopping again, now without the flag, must lift the prohibition the
             // first stop set.
             rig.cycle->StartDetect();
             rig.cycle->StopDetect();
             EXPECT_FALSE(rig.activeNow(Out::Clamp));
         }},
        {"moldAlarmCutClamp: the cycle start leaves the clamp allowed; a mold NG still prohibits it",
         [](SystemParams& p) { p.moldAlarmCutClamp = 1; },
         [](CycleRig& rig) {
             // The clamp has to be allowed by a first cycle, or the new cycle start could not be
             // seen leaving it so.
             moldOpens(rig);
             ASSERT_TRUE(rig.waitUntil([&] { return rig.detectionsOf(1) == 1 && !rig.activeNow(Out::Clamp); }));
             // Starting from true makes the check fail if the product stage never reports.
             bool clampProhibitedAtProduct = true;
             rig.onDetection = [&](int stage, bool) {
                 if (stage != 0) return;
                 clampProhibitedAtProduct = rig.activeNow(Out::Clamp);
                 // NG pictures from the product verdict on make the mold detection of this cycle
                 // fail.
                 rig.setPictures(true);
             };
             moldOpens(rig);
             // The mold NG still raises the alarm and prohibits the clamp, whatever
             // moldAlarmCutClamp does at the cycle start.
             ASSERT_TRUE(rig.waitUntil([&] { return rig.cycle->alarmState() == CycleController::Alarm; }));
             EXPECT_FALSE(clampProhibitedAtProduct);
             EXPECT_TRUE(rig.activeNow(Out::Clamp));
             EXPECT_TRUE(rig.activeNow(Out::AlarmOutput));
         }},
        {"productAlarmCutEjector: the cycle start leaves the ejector allowed; a product NG prohibits it with the alarm",
         [](SystemParams& p) { p.productAlarmCutEjector = 1; },
         [](CycleRig& rig) {
             // NG pictures before the cycle make the product detection fail; the record below
             // shows that no mold detection follows it.
             rig.setPictures(true);
             const size_t from = rig.words.size();
             moldOpens(rig);
             ASSERT_TRUE(rig.waitUntil([&] { return rig.cycle->alarmState() == CycleController::Alarm; }));
             EXPECT_EQ(rig.detections, (std::vector<std::pair<int, bool>>{{0, false}}));
             // Every word of this cycle with the ejector prohibited must also carry the alarm, so
             // the ejector is never cut by the cycle start alone.
             for (size_t i = from; i < rig.words.size(); ++i) {
                 if (CycleRig::active(rig.words[i], Out::Ejector)) {
                     EXPECT_TRUE(CycleRig::active(rig.words[i], Out::AlarmOutput)) << i;
                 }
             }
             EXPECT_TRUE(rig.activeNow(Out::Ejector));
             EXPECT_TRUE(rig.activeNow(Out::AlarmOutput));
         }},
        {"productNoEjectorControl: the ejector is never prohibited, a product NG raises the alarm",
         [](SystemParams& p) { p.productNoEjectorControl = 1; },
         [](CycleRig& rig) {
             rig.setPictures(true);
             const size_t from = rig.words.size();
             moldOpens(rig);
             ASSERT_TRUE(rig.waitUntil([&] { return rig.cycle->alarmState() == CycleController::Alarm; }));
             // No word published during this cycle may prohibit the ejector, not even with the
             // alarm on.
             for (size_t i = from; i < rig.words.size(); ++i) EXPECT_FALSE(CycleRig::active(rig.words[i], Out::Ejector)) << i;
             EXPECT_TRUE(rig.activeNow(Out::AlarmOutput));
             // The product NG still prohibits the clamp with the alarm.
             EXPECT_TRUE(rig.activeNow(Out::Clamp));
         }},
        {"cutEjectorOnClamp: the ejector is allowed after the product and cut again when the clamp is allowed",
         [](SystemParams& p) { p.cutEjectorOnClamp = 1; },
         [](CycleRig& rig) {
             // The ejector starts prohibited here, as in plain interlock mode.
             EXPECT_TRUE(rig.activeNow(Out::Ejector));
             bool ejectorAllowedAtProduct = false;
             rig.onDetection = [&](int stage, bool) {
                 if (stage == 0) ejectorAllowedAtProduct = !rig.activeNow(Out::Ejector);
             };
             moldOpens(rig);
             ASSERT_TRUE(rig.waitUntil([&] { return rig.detectionsOf(1) == 1; }));
             EXPECT_TRUE(ejectorAllowedAtProduct);
             EXPECT_FALSE(rig.activeNow(Out::Clamp));
             // After the mold verdict the clamp is allowed and the ejector has been cut again.
             EXPECT_TRUE(rig.activeNow(Out::Ejector));
         }},
        {"separateDetectSignals: the mold-open signal takes back only the ejector, input 3 only the clamp",
         [](SystemParams& p) { p.separateDetectSignals = 1; },
         [](CycleRig& rig) {
             moldOpens(rig);
             // The first cycle leaves the clamp allowed, which the second cycle must keep through
             // its product stage.
             ASSERT_TRUE(rig.waitUntil([&] { return rig.detectionsOf(1) == 1 && !rig.activeNow(Out::Clamp); }));
             bool clampProhibitedAtProduct = true;
             rig.onDetection = [&](int stage, bool) {
                 if (stage == 0) clampProhibitedAtProduct = rig.activeNow(Out::Clamp);
             };
             // The second mold-open signal takes back only the ejector, so the clamp is still
             // allowed when the product stage reports.
             moldOpens(rig);
             ASSERT_TRUE(rig.waitUntil([&] { return rig.detectionsOf(1) == 2; }));
             EXPECT_FALSE(clampProhibitedAtProduct);
             // Input 3 (0x004), given as an on and off edge, is what takes back the clamp in this
             // mode.
             rig.feedInputs(0x004);
             rig.feedInputs(0x000);
             ASSERT_TRUE(rig.waitUntil([&] { return rig.activeNow(Out::Clamp); }));
             // Input 3 leaves the ejector allowed.
             EXPECT_FALSE(rig.activeNow(Out::Ejector));
         }},
        {"semi-automatic: the mold detection waits for input 3 with the clamp prohibited",
         [](SystemParams& p) { p.semiAuto = 1; },
         [](CycleRig& rig) {
             moldOpens(rig);
             // The product detection runs on the mold-open signal as usual.
             ASSERT_TRUE(rig.waitUntil([&] { return rig.detectionsOf(0) == 1; }));
             // Three idle passes show that the mold detection does not start without input 3.
             ASSERT_TRUE(rig.runPasses(3));
             EXPECT_EQ(rig.detectionsOf(1), 0);
             EXPECT_TRUE(rig.activeNow(Out::Clamp));
             // Input 3 releases the held mold detection, whose good verdict then allows the clamp.
             rig.feedInputs(0x004);
             rig.feedInputs(0x000);
             ASSERT_TRUE(rig.waitUntil([&] { return rig.detectionsOf(1) == 1; }));
             EXPECT_FALSE(rig.activeNow(Out::Clamp));
         }},
        {"doorTriggersDetect: the safety door starts a mold detection that allows the clamp",
         [](SystemParams& p) { p.doorTriggersDetect = 1; },
         [](CycleRig& rig) {
             // The clamp starts prohibited; only the door's detection may allow it here.
             EXPECT_TRUE(rig.activeNow(Out::Clamp));
             // Input 2 (0x002) is the safety door.
             rig.feedInputs(0x002);
             rig.feedInputs(0x000);
             ASSERT_TRUE(rig.waitUntil([&] { return rig.detectionsOf(1) == 1; }));
             // The door runs the mold detection without counting a cycle start.
             EXPECT_TRUE(rig.cycleStarts.empty());
             EXPECT_FALSE(rig.activeNow(Out::Clamp));
         }},
        {"doorClearsAlarm: the door's good re-check lifts the alarm and allows the clamp",
         [](SystemParams& p) { p.doorClearsAlarm = 1; },
         [](CycleRig& rig) {
             rig.onDetection = [&](int stage, bool) {
                 // Only the mold detection of this cycle fails, so the alarm comes from a mold NG.
                 if (stage == 0) rig.setPictures(true);
             };
             moldOpens(rig);
             ASSERT_TRUE(rig.waitUntil([&] { return rig.cycle->alarmState() == CycleController::Alarm; }));
             // The hook is cleared and good pictures restored so that the door's re-check passes.
             rig.onDetection = nullptr;
             rig.setPictures(false);
             rig.feedInputs(0x002);
             rig.feedInputs(0x000);
             // The good re-check must lift the alarm, allow the clamp and drop the alarm output.
             ASSERT_TRUE(rig.waitUntil([&] { return rig.cycle->alarmState() != CycleController::Alarm; }));
             EXPECT_FALSE(rig.activeNow(Out::Clamp));
             EXPECT_FALSE(rig.activeNow(Out::AlarmOutput));
         }},
        {"output-5 timers: input 4 and input 5 switch output 5 on after their delays, a good detection off",
         [](SystemParams& p) {
             // Input 4 uses the first extra delay and input 5 the second.
             p.extraDelay[0] = 1;
             p.extraDelay[1] = 2;
         },
         [](CycleRig& rig) {
             // Input 4 (0x008) runs first, then input 5 (0x010); each round must find Output5 off
             // again at its start.
             for (std::uint32_t input : {0x008u, 0x010u}) {
                 EXPECT_FALSE(rig.activeNow(Out::Output5)) << input;
                 rig.feedInputs(input);
                 rig.feedInputs(0x000);
                 ASSERT_TRUE(rig.waitUntil([&] { return rig.activeNow(Out::Output5); })) << input;
                 moldOpens(rig);
                 ASSERT_TRUE(rig.waitUntil([&] { return !rig.activeNow(Out::Output5); })) << input;
                 // Shifting by 3 gives 1 for 0x008 and 2 for 0x010, the running total of mold
                 // detections after each round.
                 ASSERT_TRUE(rig.waitUntil([&] { return rig.detectionsOf(1) == int(input >> 3); })) << input;
             }
         }},
        {"turntable, left mold: input 1 starts the left side's detections, input 4 nothing",
         [](SystemParams& p) {
             // Turntable machine with the mold on the left side.
             p.machineType = 2;
             p.moldSide = 0;
         },
         [](CycleRig& rig) {
             moldOpens(rig);
             ASSERT_TRUE(rig.waitUntil([&] { return rig.detectionsOf(1) == 1; }));
             EXPECT_FALSE(rig.activeNow(Out::Clamp));
             // After the left side's detections the controller reports side 1.
             EXPECT_EQ(rig.cycle->side(), 1);
             // Input 4 must start nothing on this setup: no second cycle start appears after three
             // idle passes.
             rig.feedInputs(0x008);
             rig.feedInputs(0x000);
             ASSERT_TRUE(rig.runPasses(3));
             EXPECT_EQ(rig.cycleStarts.size(), 1u);
             EXPECT_FALSE(rig.activeNow(Out::Clamp));
         }},
        {"fail-safe word of interlock mode: clamp and ejector prohibited, the rest as published",
         noSettings,
         [](CycleRig& rig) {
             moldOpens(rig);
             ASSERT_TRUE(rig.waitUntil([&] { return rig.detectionsOf(1) == 1; }));
             // desired is the word the controller wants on the outputs now; the fail-safe word is
             // compared with it after a good cycle.
             const std::uint32_t word = rig.desired(), safe = rig.cycle->failSafeOutputs();
             EXPECT_FALSE(CycleRig::active(word, Out::Clamp));
             EXPECT_TRUE(CycleRig::active(safe, Out::Clamp));
             EXPECT_TRUE(CycleRig::active(safe, Out::Ejector));
             // Masking off the two lowest bits, the fail-safe word must equal the published word
             // everywhere else, so it differs from it only in clamp and ejector.
             EXPECT_EQ(safe & ~3u, word & ~3u);
             // The same fail-safe word must already have been handed to the port.
             EXPECT_EQ(rig.port->failSafeOutputs(), std::optional<std::uint32_t>(safe));
         }},
        {"fail-safe word of pulse mode: the NG pulse on, no OK pulse",
         [](SystemParams& p) { p.okNgPulses = 1; },
         [](CycleRig& rig) {
             // Checked straight after build: the pulse-mode fail-safe word has the NG pulse on and
             // no OK pulse.
             const std::uint32_t safe = rig.cycle->failSafeOutputs();
             EXPECT_TRUE(CycleRig::active(safe, Out::Clamp));
             EXPECT_FALSE(CycleRig::active(safe, Out::Ejector));
         }},
    };
    // The loop resets these shared live parameters in every iteration, so each row starts from the
    // same zero debounce, no input timeout and short delays whatever the row before changed here.
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        mmtest::TestWorkdir workdir;
        CycleRig rig;
        SystemParams& p = liveParams();
        p.debounceTime = 0;
        p.inputTimeout = 0;
        p.trigInDelay[0] = 1;
        p.trigInDelay[1] = 1;
        // Settings and the regions hook are applied before build, since the row's configuration
        // must already be in place when the rig is built.
        c.settings(p);
        // Every row gets output number 3 on the first entry of outputNumber; the product-NG pulse
        // row relies on it.
        rig.regionsHook = [](DetectParams& params) { params.outputNumber[0] = 3; };
        rig.build();
        c.run(rig);
    }
}

// ---- what cannot be judged is NG ----------------------------------------------------------

TEST(CycleOutputs, ARegionThatCannotBeJudgedWithholdsTheClampAndRaisesTheAlarm) {
    // regions shapes the regions before build, afterBuild spoils a saved region afterwards, and
    // record is a sentence the records must contain, or null when none is checked.
    struct Case {
        const char* name;
        std::function<void(DetectParams&)> regions;
        std::function<void(CycleRig&)> afterBuild;
        const char* record;
    };
    // Two ways to get a region that cannot be judged: a function the camera cannot measure, and
    // bounds changed after training.
    const std::vector<Case> cases = {
        {"a temperature region on a camera that measures no temperature",
         [](DetectParams& p) { p.appendRegion(1, new ClustomRect(QRect(10, 10, 20, 20)), 90, 65616, 1310840, FunctionTemperature); },
         [](CycleRig&) {}, nullptr},
        {"a region whose trained model no longer fits it",
         [](DetectParams&) {},
         [](CycleRig& rig) { rig.stations[0]->savedParams().regions[1][0]->bounds = QRect(30, 20, 90, 80); },
         "REG RUN ERROR = 0, 1, 252"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mmtest::TestWorkdir workdir;
        CycleRig rig;
        liveParams().debounceTime = 0;
        liveParams().trigInDelay[0] = 1;
        liveParams().trigInDelay[1] = 1;
        rig.regionsHook = c.regions;
        rig.build();
        // The saved region is changed after build, so the change is only met when the detection
        // runs.
        c.afterBuild(rig);
        // Before the cycle the clamp is prohibited, as in interlock mode.
        EXPECT_TRUE(rig.activeNow(Out::Clamp));
        const size_t from = rig.words.size();
        moldOpens(rig);
        ASSERT_TRUE(rig.waitUntil([&] { return rig.cycle->alarmState() == CycleController::Alarm; }));
        // The product stage passes and the mold stage fails, so the region that cannot be judged
        // counts as NG.
        EXPECT_EQ(rig.detections, (std::vector<std::pair<int, bool>>{{0, true}, {1, false}}));
        EXPECT_TRUE(rig.activeNow(Out::Clamp));
        EXPECT_TRUE(rig.activeNow(Out::AlarmOutput));
        bool clampAllowed = false;
        // Scans every word of this cycle: the clamp must never have been allowed, not even for a
        // single published word.
        for (size_t i = from; i < rig.words.size(); ++i) clampAllowed = clampAllowed || !CycleRig::active(rig.words[i], Out::Clamp);
        EXPECT_FALSE(clampAllowed);
        // Only the spoiled-bounds case names a record sentence.
        if (c.record) {
            EXPECT_TRUE(mmtest::recordSentences().contains(QString::fromLatin1(c.record)));
        }
        // Both cases must record the camera alarm sentence as well.
        EXPECT_TRUE(mmtest::recordSentences().contains(QString::fromUtf8("1号相机 报警")));
    }
}

// ---- manual triggers -------------------------------------------------------------------------

TEST(CycleOutputs, ManualTriggersStartAStageAtOnceAndRefuseADisabledProductDetection) {
    mmtest::TestWorkdir workdir;
    CycleRig rig;
    // Long trigger delays make any waiting visible: a manual trigger that honoured them would
    // leave delay ticks behind.
    liveParams().trigInDelay[0] = 50;
    liveParams().trigInDelay[1] = 50;
    rig.build();
    // Stage 1, the mold detection, runs at once with no delay ticks counted.
    rig.cycle->SlotManualTrig(1);
    ASSERT_TRUE(rig.waitUntil([&] { return rig.detections.size() == 1; }));
    EXPECT_EQ(rig.detections.front(), std::make_pair(1, true)) << "the mold detection without delay";
    EXPECT_EQ(rig.delayTicks[1], 0);
    EXPECT_FALSE(rig.activeNow(Out::Clamp));
    EXPECT_EQ(rig.cycle->recordState(0, 1), 0) << "its picture record was released";

    // The product stage can be triggered by hand just the same.
    rig.cycle->SlotManualTrig(0);
    ASSERT_TRUE(rig.waitUntil([&] { return rig.detections.size() == 2; }));
    EXPECT_EQ(rig.detections.back(), std::make_pair(0, true));

    // With product detection disabled, a manual product trigger must be refused.
    liveParams().productDetectEnabled = 0;
    rig.cycle->SlotManualTrig(0);
    // The refusal is a single note to the user and nothing else.
    EXPECT_EQ(rig.dialogs->notes, QStringList{QString::fromUtf8("警告：成品检测没有启用！")});
    // Three idle passes show that no detection starts late after the refusal.
    ASSERT_TRUE(rig.runPasses(3));
    EXPECT_EQ(rig.detections.size(), 2u);
}

// ---- two-colour machine -----------------------------------------------------------------------

TEST(CycleOutputs, TwoColourMachineJudgesTheLeftAndTheRightMoldInTheirOwnSlots) {
    mmtest::TestWorkdir workdir;
    CycleRig rig;
    SystemParams& p = liveParams();
    // Two-colour machine: each side has its own product slot and mold slot, four slots in all.
    p.machineType = 1;
    p.moldSide = 2;
    p.debounceTime = 0;
    p.trigInDelay[0] = 0;
    p.trigInDelay[1] = 0;
    rig.build();
    ASSERT_EQ(detectSlotCount(), 4);
    // Input 1 opens the mold; input 3 says the left mold is in front, input 4 the right one. The
    // product slot follows the side of the mold detection before it.
    const std::vector<std::uint32_t> steps = {0x001, 0x005, 0x000, 0x001, 0x009, 0x000, 0x001, 0x005, 0x000};
    // One pass after each word lets the controller see every state before the next word arrives.
    for (std::uint32_t word : steps) {
        rig.feedInputs(word);
        ASSERT_TRUE(rig.runPasses(1));
    }
    // Traced: a left cycle gives 0 then 1; the next, right cycle gives product 0 (following the
    // left mold before it) then mold 3; the last, left cycle gives product 2 (following the right
    // mold) then mold 1.
    const std::vector<std::pair<int, bool>> expected = {{0, true}, {1, true}, {0, true}, {3, true}, {2, true}, {1, true}};
    EXPECT_EQ(rig.detections, expected);
    EXPECT_FALSE(rig.activeNow(Out::Clamp));
    // Each slot files its pictures in its own folder.
    ASSERT_TRUE(rig.waitUntil([] {
        for (int d = 1; d <= 4; ++d)
            if (QDir(QStringLiteral("alarmimage/camera1/detect%1/OK").arg(d)).entryList({"*.jpg"}).isEmpty()) return false;
        return true;
    }));

    // A part left in the right mold stops the machine as on the standard machine.
    rig.onDetection = [&](int stage, bool) {
        // NG pictures are turned on only once a product verdict lands on slot 2, so the right mold
        // detection after it fails.
        if (stage == 2) rig.setPictures(true);
    };
    rig.feedInputs(0x009);  // right side in front
    rig.feedInputs(0x000);
    rig.feedInputs(0x001);
    rig.feedInputs(0x009);
    // The failed right mold detection raises the alarm and prohibits the clamp, as a mold NG does
    // on the standard machine.
    ASSERT_TRUE(rig.waitUntil([&] { return rig.cycle->alarmState() == CycleController::Alarm; }));
    EXPECT_EQ(rig.detections.back(), std::make_pair(3, false));
    EXPECT_TRUE(rig.activeNow(Out::Clamp));
    EXPECT_TRUE(rig.activeNow(Out::AlarmOutput));
}

}  // namespace

// ---- cameras judged side by side --------------------------------------------------------------

namespace sideBySide {
// Points at the current run's list only while that run captures; null makes the handler collect
// nothing.
QStringList* messages = nullptr;
// The previously installed handler, which every message is still passed on to.
QtMessageHandler passOn = nullptr;
void capture(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Only messages with the inspection prefix are collected, so unrelated log lines do not
    // disturb the order comparison.
    if (messages && text.startsWith(QLatin1String("Inspection: camera"))) messages->append(text);
    if (passOn) passOn(type, context, text);
}
}  // namespace sideBySide

TEST(CycleOutputs, SideBySideInspectionsKeepTheCameraOrderOfEverythingThatFollows) {
    // Cameras 1 and 3 cannot judge their region any more; camera 2 is fine. Judged one after the
    // other or side by side, the records, the technical messages and the signals come in camera
    // order.
    std::vector<QStringList> recordsSeen, messagesSeen;
    std::vector<std::vector<int>> ngSeen;
    // With 0 helpers the cameras are judged one after the other, with 2 side by side; both runs
    // must give the same results.
    for (int helpers : {0, 2}) {
        SCOPED_TRACE(helpers);
        mmtest::TestWorkdir workdir;
        CycleRig rig;
        liveParams().debounceTime = 0;
        liveParams().trigInDelay[0] = 1;
        liveParams().trigInDelay[1] = 1;
        // Three cameras are built, and the helper count is set afterwards on the built controller.
        rig.build(3);
        rig.cycle->setInspectionHelpers(helpers);
        // Cameras 0 and 2 get bounds their trained model no longer fits; camera 1 keeps its
        // regions.
        for (int c : {0, 2}) rig.stations[size_t(c)]->savedParams().regions[1][0]->bounds = QRect(30, 20, 90, 80);
        std::vector<int> ng;
        // Each judgedNg is logged with its camera index, giving the order in which NG verdicts
        // were announced.
        for (int c = 0; c < 3; ++c)
            QObject::connect(rig.stations[size_t(c)].get(), &CameraStation::judgedNg, rig.cycle.get(),
                             [&ng, c](int) { ng.push_back(c); });
        QStringList messages;
        sideBySide::messages = &messages;
        // The capture handler is installed, keeping the previous one so it can be put back.
        sideBySide::passOn = qInstallMessageHandler(sideBySide::capture);
        moldOpens(rig);
        // The result is kept rather than asserted here: the handler must be restored and the
        // pointer cleared before an ASSERT can leave the test early.
        const bool alarm = rig.waitUntil([&] { return rig.cycle->alarmState() == CycleController::Alarm; });
        qInstallMessageHandler(sideBySide::passOn);
        sideBySide::messages = nullptr;
        ASSERT_TRUE(alarm);
        // Only the region-error records and the camera alarm records are kept for the comparison.
        recordsSeen.push_back(mmtest::recordSentences().filter(QRegularExpression("REG RUN ERROR|报警")));
        messagesSeen.push_back(messages);
        ngSeen.push_back(ng);
    }
    // Camera 0's record comes before camera 2's, and a single alarm sentence names both cameras.
    EXPECT_EQ(recordsSeen[0], (QStringList{"REG RUN ERROR = 0, 1, 252", "REG RUN ERROR = 2, 1, 252",
                                           QString::fromUtf8("1号相机、3号相机 报警")}));
    EXPECT_EQ(recordsSeen[1], recordsSeen[0]);
    ASSERT_GE(messagesSeen[0].size(), 2);
    // The first inspection message concerns camera 0 and the last camera 2.
    EXPECT_TRUE(messagesSeen[0].front().contains("camera 0 detection 1")) << qPrintable(messagesSeen[0].join('\n'));
    EXPECT_TRUE(messagesSeen[0].back().contains("camera 2 detection 1"));
    // Side-by-side judging must give the same messages, in the same order, as sequential judging.
    EXPECT_EQ(messagesSeen[1], messagesSeen[0]);
    // NG verdicts are announced for cameras 0 and 2 in that order in both runs.
    EXPECT_EQ(ngSeen[0], (std::vector<int>{0, 2}));
    EXPECT_EQ(ngSeen[1], ngSeen[0]);
}
