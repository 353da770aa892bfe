// The signal rules of the GUI side: idle levels, the spare output and input, rising edges, the
// safety door on the standard machine, and the output word's hand-over to the IO link.

#include "IoFixture.h"
#include "io/ControlPort.h"
#include "io/SerialLink.h"
#include "io/SignalState.h"
#include "params/SystemParams.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using mm::ControlPort;
using mm::SignalState;

namespace {

// Adds nothing to the shared IO fixture. Each test first edits the live parameters, then builds a
// fresh SignalState from them with signalsFromLive.
class SignalRules : public mmtest::IoTest {};

}  // namespace

TEST_F(SignalRules, StartsWithIdleOutputsPublishedAndHighBitsOn) {
    mm::liveParams().outInitState[2] = 1;
    const SignalState port = signalsFromLive();
    // Bits 10..31 are always on. The low ten bits take outInitState, and only index 2 is 1 here,
    // so the word is 0xFFFFFC00 | 0x004. level(1, k) reads this output word; level(0, k) reads the
    // input word.
    EXPECT_EQ(port.outputs(), 0xFFFFFC04u);
    EXPECT_FALSE(port.level(1, 0));
    EXPECT_TRUE(port.level(1, 2));
    EXPECT_TRUE(port.level(1, 31));
}

TEST_F(SignalRules, SetOutputFollowsIdleLevelAndSpareOutput) {
    struct Case {
        const char* name;
        int idleMask;  // bit k = outInitState[k]
        int spareOutputUse;
        int k;
        bool active;
        std::uint32_t expectedLow10;
    };
    // The spare output is bit 3. spareOutputUse 1, 2 and 3 make it repeat outputs 0, 1 and 2. For
    // example, use 1 with output 0 active and idle 0 sets bits 0 and 3, giving 0x009. Use 3 with
    // the alarm idle at 1 clears bit 2, and bit 3 follows it to 0.
    const Case cases[] = {
        {"active with idle 0 sets the bit", 0x000, 0, 0, true, 0x001},
        {"active with idle 1 clears the bit", 0x004, 0, 2, true, 0x000},
        {"inactive with idle 1 keeps the bit", 0x004, 0, 2, false, 0x004},
        {"spare output repeats the clamp", 0x000, 1, 0, true, 0x009},
        {"spare output repeats the ejector", 0x000, 2, 1, true, 0x00A},
        {"spare output repeats the alarm at its level", 0x004, 3, 2, true, 0x000},
        {"spare output left alone for other outputs", 0x000, 1, 1, true, 0x002},
    };
    for (const Case& c : cases) {
        // Unpacks idleMask so that bit k becomes outInitState[k]. Every index 0..9 is rewritten,
        // so nothing is left over from the previous case.
        for (int k = 0; k < 10; ++k) mm::liveParams().outInitState[k] = (c.idleMask >> k) & 1;
        mm::liveParams().spareOutputUse = c.spareOutputUse;
        SignalState port = signalsFromLive();
        port.setOutput(c.k, c.active);
        EXPECT_EQ(port.outputs() & 0x3FF, c.expectedLow10) << c.name;
        EXPECT_EQ(port.outputs() >> 10, 0x3FFFFFu) << c.name;
    }
}

TEST_F(SignalRules, ResetOutputsEndsWithOutputFourAtItsOwnIdleLevel) {
    mm::liveParams().outInitState[0] = 1;
    mm::liveParams().outInitState[3] = 0;
    mm::liveParams().spareOutputUse = 1;
    SignalState port = signalsFromLive();
    port.setOutput(0, true);
    port.setOutput(5, true);
    port.resetOutputs();
    // Output 0 returns to its idle 1, and output 5 returns to 0. Bit 3 takes its own
    // outInitState[3] of 0 rather than repeating the clamp's idle 1, so the result is 0x001, not
    // 0x009.
    EXPECT_EQ(port.outputs() & 0x3FF, 0x001u);
}

TEST_F(SignalRules, PublishSignalsOnlyChanges) {
    SignalState rules = signalsFromLive();
    ControlPort port(QString{});
    port.publishOutputs(rules.outputs());
    QSignalSpy spy(&port, &ControlPort::outputsChanged);
    port.publishOutputs(rules.outputs());
    EXPECT_EQ(spy.count(), 0);
    rules.setOutput(1, true);
    // SignalState only changes its own copy. The port's desired word moves only when
    // publishOutputs is called, and outputsChanged fires only when the published word differs from
    // the last one.
    EXPECT_EQ(port.desiredOutputs() & 0x3FF, 0u) << "nothing reaches the IO thread before publishing";
    port.publishOutputs(rules.outputs());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(port.desiredOutputs() & 0x3FF, 0x002u);
    port.publishOutputs(rules.outputs());
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(SignalRules, AnInputThatStaysOnGivesOneEdge) {
    SignalState port = signalsFromLive();
    // inputEdge is true only when the input was off in the previous word and is on in this one.
    // Staying on, or going off, gives false.
    const std::uint32_t sequence[] = {0, 1, 1, 1, 0, 1, 1};
    const bool expected[] = {false, true, false, false, false, true, false};
    for (size_t i = 0; i < std::size(sequence); ++i) {
        EXPECT_EQ(port.inputEdge(0, sequence[i]), expected[i]) << "step " << i;
        EXPECT_EQ(port.level(0, 0), sequence[i] == 1) << "step " << i;
    }
}

TEST_F(SignalRules, AnInputOffAndOnAgainBetweenTwoTestsIsAnEdge) {
    // The link latches the inputs seen off between two tests of the cycle.
    SignalState port = signalsFromLive();
    EXPECT_TRUE(port.inputEdge(0, 0x001));
    // The third argument is a mask of inputs seen off meanwhile. If input 0 is on now and its bit
    // is set in that mask, this counts as an edge even though both words showed it on.
    EXPECT_FALSE(port.inputEdge(0, 0x001, 0x000));
    EXPECT_TRUE(port.inputEdge(0, 0x001, 0x001)) << "off meanwhile, on again now";
    EXPECT_FALSE(port.inputEdge(0, 0x001, 0x3FE)) << "only other inputs off meanwhile";
    EXPECT_FALSE(port.inputEdge(0, 0x000, 0x3FF)) << "off now: no edge";
    EXPECT_TRUE(port.inputEdge(0, 0x001, 0x3FF));
    // The spare input stands in for input 1 with what it saw meanwhile.
    mm::liveParams().spareInputUse = 1;
    SignalState spare = signalsFromLive();
    EXPECT_TRUE(spare.inputEdge(0, 0x008));
    // With spareInputUse 1, input 4 (bit 3) stands in for input 1, so its meanwhile bit 0x008
    // decides. Bit 0x001 does not.
    EXPECT_FALSE(spare.inputEdge(0, 0x008, 0x001)) << "input 1 itself off meanwhile does not count";
    EXPECT_TRUE(spare.inputEdge(0, 0x008, 0x008));
}

TEST_F(SignalRules, EdgeMemoryIsPerInput) {
    SignalState port = signalsFromLive();
    for (int k = 0; k < 8; ++k) EXPECT_TRUE(port.inputEdge(k, 0x0FF)) << k;
    for (int k = 0; k < 8; ++k) EXPECT_FALSE(port.inputEdge(k, 0x0FF)) << k;
    // Only indices 0..7 keep an edge memory. Anything outside that range always returns false.
    EXPECT_FALSE(port.inputEdge(8, 0x0FF)) << "inputs 9 and 10 take no part in the cycle";
    EXPECT_FALSE(port.inputEdge(-1, 0x0FF));
}

TEST_F(SignalRules, SpareInputReplacesTheChosenInput) {
    struct Case {
        int spareInputUse;
        std::uint32_t board;
        std::uint32_t seen;
    };
    // The spare input's level replaces the chosen input rather than adding to it. With use 2,
    // board 0x008 becomes 0x00A, while board 0x002 becomes 0x000. Uses 1 and 3 put input 4 on bits
    // 0 and 2. Uses 0 and 4 leave the word as the board sent it.
    const Case cases[] = {
        {2, 0x008, 0x00A},  // input 4 on, input 2 off: the safety door is on
        {2, 0x002, 0x000},  // input 2 on, input 4 off: the door counts as off
        {1, 0x008, 0x009},
        {3, 0x00C, 0x00C},
        {0, 0x008, 0x008},
        {4, 0x008, 0x008},  // not a spare-input choice
    };
    for (const Case& c : cases) {
        mm::liveParams().spareInputUse = c.spareInputUse;
        mm::liveParams().machineType = 1;  // no door rule in the way
        SignalState port = signalsFromLive();
        // The edge result is ignored; the call only feeds the word, so inputs() shows it after the
        // spare mapping.
        port.inputEdge(0, c.board);
        EXPECT_EQ(port.inputs() & 0x3FF, c.seen) << "spareInputUse " << c.spareInputUse;
    }
}

TEST_F(SignalRules, SafetyDoorOpeningResetsTheAlarmOnTheStandardMachine) {
    struct Case {
        const char* name;
        int machineType;
        int alarmIdle;
        int spareOutputUse;
        std::uint32_t alarmBitsAfter;  // bits 2 and 3
        bool doorMark;
        bool published;
    };
    const Case cases[] = {
        {"alarm idle 0: output 3 back to idle", 0, 0, 0, 0x0, true, true},
        {"alarm idle 0 with spare output 4 repeating it", 0, 0, 3, 0x0, true, true},
        {"alarm idle 1: only the door mark", 0, 1, 0, 0x4, true, false},
        {"two-colour machine: no door rule", 1, 0, 0, 0x4, false, false},
        {"turntable machine: no door rule", 2, 0, 0, 0x4, false, false},
    };
    for (const Case& c : cases) {
        mm::liveParams().machineType = c.machineType;
        mm::liveParams().outInitState[2] = c.alarmIdle;
        mm::liveParams().spareOutputUse = c.spareOutputUse;
        SignalState port = signalsFromLive();
        // Alarm active: with idle level 1 the active level is 0, so force bit 2 on to test the
        // rule's own condition (output 3's bit is 1).
        port.setOutput(2, c.alarmIdle == 0);
        if (c.spareOutputUse == 3) {
            EXPECT_EQ(port.outputs() & 0xC, 0xCu) << c.name;
        }
        // setOutput on its own leaves the changed flag down, so only the door rule can raise it
        // below.
        EXPECT_FALSE(port.takeOutputsChanged()) << c.name;

        EXPECT_TRUE(port.inputEdge(1, 0x002)) << c.name;
        EXPECT_FALSE(port.doorMark) << c.name;
        // On machine type 0, the door input (index 1) going from on to off sets doorMark. With the
        // alarm idle at 0, it also returns bit 2, and bit 3 when it repeats the alarm, to idle and
        // raises the changed flag. Machine types 1 and 2 do neither.
        EXPECT_FALSE(port.inputEdge(1, 0x000)) << c.name;
        EXPECT_EQ(port.outputs() & (c.spareOutputUse == 3 ? 0xCu : 0x4u), c.alarmBitsAfter) << c.name;
        EXPECT_EQ(port.doorMark, c.doorMark) << c.name;
        EXPECT_EQ(port.takeOutputsChanged(), c.published) << c.name;
        // takeOutputsChanged clears the flag as it reports it, so a second call is false.
        EXPECT_FALSE(port.takeOutputsChanged()) << c.name;
    }
}

TEST_F(SignalRules, DoorClosedAgainKeepsTheMarkUntilTheCycleClearsIt) {
    SignalState port = signalsFromLive();
    port.inputEdge(1, 0x002);
    port.inputEdge(1, 0x000);
    ASSERT_TRUE(port.doorMark);
    // Nothing in SignalState clears the mark; whatever clears it lives outside it. A repeated off
    // word is no falling edge, so the mark stays down.
    port.doorMark = false;  // cycle start
    port.inputEdge(1, 0x000);
    EXPECT_FALSE(port.doorMark) << "the door stayed open: no new edge";
}

TEST_F(SignalRules, DeviceNamesFollowThePortNumber) {
#ifdef Q_OS_WIN
    // Port numbers count from 0. On Windows this gives COM1 for 0; elsewhere it gives /dev/ttySn
    // with the same n.
    EXPECT_EQ(mm::SerialLink::deviceForPort(0), QStringLiteral("COM1"));
#else
    EXPECT_EQ(mm::SerialLink::deviceForPort(0), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(mm::SerialLink::deviceForPort(3), QStringLiteral("/dev/ttyS3"));
#endif
}
