// The apply step of the settings screens without a screen: the change sentence, the question, a
// declined question changing nothing, the restart notices, the accepted values surviving a
// restart of the program, and a change made during a detection delay waiting for the next
// cycle start.

#include "core/SettingsApply.h"
#include "params/SystemParamStore.h"
#include "params/SystemParams.h"
#include "records/RecordLog.h"
#include "support/CycleRig.h"
#include "support/TestWorkdir.h"
#include "text/TextTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace mm;
using mmtest::CycleRig;

namespace {

// Baseline for every sentence case. The "from" values in the expected sentences come from here
// (ngImageKeep 50, both trigInDelay entries 10). Fields left unset start from SystemParams'
// defaults, which the expected sentences show as 0 for gamma, exposure, capture speed, filter size
// and extra delay.
SystemParams factory() {
    SystemParams p;
    p.trigInDelay[0] = 10;
    p.trigInDelay[1] = 10;
    p.ngImageKeep = 50;
    p.defectEnabled = 1;
    return p;
}

// Each case changes a copy of factory() and compares changeSentence against the expected text. The
// empty change must give an empty string, not a bare prefix. Clauses follow a fixed field order,
// not the order of assignment. Per-camera arrays are named by index plus one: gamma[0] is camera
// 1, exposeTime[1] is camera 2, and mirrorH[2] is camera 3.
TEST(SettingsSentence, NamesEveryChangeInTheOperatorsOrder) {
    // The sentences are built from the text tables, so the tables must be filled and language 0
    // chosen before any comparison.
    TextTable::fillTextTables();
    TextTable::setLanguage(0);
    const struct {
        std::function<void(SystemParams&)> change;
        const char* sentence;
    } cases[] = {
        {[](SystemParams&) {}, ""},
        {[](SystemParams& p) { p.ngImageKeep = 80; }, "修改了系统参数，NG图记录从50改为80"},
        {[](SystemParams& p) {
             p.noClampWhenStopped = 1;  // stands late in the order, given first here
             p.motionCorrect = -1;
             p.semiAuto = 1;
             p.trigInDelay[1] = 25;
         },
         "修改了系统参数，模腔延时从10改为25，半自动 改为启用，运动矫正 改为不用，停止检测时禁止合模 改为禁止合模"},
        {[](SystemParams& p) {
             // captureSpeed is assigned first yet expected last, and gamma[0] is assigned last yet
             // expected first: the field order decides.
             p.captureSpeed = 3;
             p.exposeTime[1] = 40;
             p.gamma[0] = 120;
         },
         "修改了系统参数，1号相机Gamma从0改为120，2号相机曝光时间从0改为40，采集速度从0改为3"},
        {[](SystemParams& p) {
             p.extraDelay[0] = 5;  // outside the operator's order: named after it
             p.filterSize = 4;
             // Only the fact of a password change is expected in the sentence, never its value,
             // and that clause comes after the extra delay.
             p.setPlainPassword(QStringLiteral("1234"));
         },
         "修改了系统参数，过滤尺寸从0改为4，一次延时从0改为5，密码已被修改"},
        {[](SystemParams& p) { p.mirrorH[2] = 1; }, "修改了系统参数，相机3水平镜像 改为启用"},
    };
    for (const auto& c : cases) {
        // A fresh baseline per case keeps one case's change out of the next.
        const SystemParams before = factory();
        SystemParams after = before;
        c.change(after);
        EXPECT_EQ(SettingsApply::changeSentence(before, after), QString::fromUtf8(c.sentence));
    }
}

// The apply step with the targets of the program, on the rig's real work folder and cycle.
class SettingsApplyTest : public mmtest::WorkdirTest {
protected:
    // Setting trigInDelay[1] to 30 before build(2) makes the cycle start with that value; the
    // delay test relies on it staying 30 while a detection runs. The edit buffer is then copied
    // from the live values, so an untouched screen starts equal to what is running.
    void SetUp() override {
        rig = std::make_unique<CycleRig>();
        liveParams().trigInDelay[1] = 30;
        rig->build(2);
        copy(editParams(), liveParams());
        // current returns a reference into the rig's cycle, so the targets are only usable while
        // rig lives.
        targets.current = [this]() -> const SystemParams& { return rig->cycle->newestSettings(); };
        targets.publish = [this](const SystemParams& p) { rig->cycle->takeSettings(p); };
        targets.store = [](const SystemParams& p) { return SystemParamStore().save(p); };
        targets.record = [](const QString& s) { RecordLog::InsertRecord(s); };
        targets.cameraCount = 2;
        // Each call to cameraImageValues is logged as the camera index and the exposure it was
        // given, for the declined test to check.
        targets.cameraImageValues = [this](int c, const SystemParams& p) { cameraValues.push_back({c, p.exposeTime[c]}); };
    }
    // Releases the rig, and with it the cycle, at the end of each test.
    void TearDown() override { rig.reset(); }

    // Loads PARAM.db into a fresh SystemParams, the same read a restarted program does.
    SystemParams stored() {
        SystemParams p;
        SystemParamStore().load(p);
        return p;
    }

    std::unique_ptr<CycleRig> rig;
    SettingsApply::Targets targets;
    std::vector<std::pair<int, int>> cameraValues;
};

// Ten settings from every tab.
void changeTen(SystemParams& p) {
    // Exactly ten fields change here. The accept test counts ten change markers in the record, so
    // adding or dropping an assignment breaks that count.
    p.trigInDelay[0] = 42;
    p.filterSize = 7;
    p.semiAuto = 1;
    p.exposeTime[1] = 66;
    p.captureSpeed = 9;
    p.inputTimeout = 120;
    p.clampPulse = 15;
    p.ngImageKeep = 80;
    p.autoLogoutTime = 300;
    p.pwdSkipMold = 1;
}

TEST_F(SettingsApplyTest, AcceptedChangesAreRecordedOnceAndSurviveARestart) {
    // Earlier steps may already have written records, so the test counts from here and expects
    // exactly one more.
    const int recordsBefore = int(mmtest::recordSentences().size());
    const SystemParams before = liveParams();
    changeTen(editParams());
    rig->dialogs->answer = true;
    EXPECT_EQ(SettingsApply::apply(editParams(), targets), SettingsApply::Outcome::Applied);
    EXPECT_EQ(rig->dialogs->questions, QStringList{QStringLiteral("是否保存系统参数的修改？")});
    const QStringList sentences = mmtest::recordSentences();
    ASSERT_EQ(sentences.size(), recordsBefore + 1) << "one record per accept";
    EXPECT_EQ(sentences.last().count(QStringLiteral("改为")), 10) << sentences.last().toStdString();
    EXPECT_TRUE(rig->dialogs->notes.contains(QStringLiteral("注意：最大模板张数或图片记录张数的\r\n修改需要重启才生效！")));
    EXPECT_EQ(liveParams().filterSize, 7) << "no detection was under way: taken over at once";

    // A restart reads every value back from PARAM.db.
    const SystemParams again = stored();
    // The expectation gets deriveRunFlags too, since the stored copy is compared with its derived
    // run flags included.
    SystemParams expected = before;
    changeTen(expected);
    expected.deriveRunFlags();
    // Starting at true means the later false check passes only if compareParams itself wrote
    // false.
    bool passwordChanged = true;
    // Each differing field becomes its own failure, naming the field, its index and both values.
    for (const FieldChange& c : compareParams(expected, again, &passwordChanged))
        ADD_FAILURE() << c.name << "[" << c.index << "] " << c.before << " read back as " << c.after;
    EXPECT_FALSE(passwordChanged);
    EXPECT_EQ(again.exposeTime[1], 66);
    EXPECT_EQ(again.autoLogoutTime, 300);

    // Reopened and left with OK untouched: no question, no record.
    rig->dialogs->questions.clear();
    // Loading the cycle's newest settings into the edit buffer is a reopened screen: apply finds
    // no difference, asks nothing and records nothing.
    copy(editParams(), rig->cycle->newestSettings());
    EXPECT_EQ(SettingsApply::apply(editParams(), targets), SettingsApply::Outcome::Unchanged);
    EXPECT_TRUE(rig->dialogs->questions.isEmpty());
    EXPECT_EQ(mmtest::recordSentences().size(), sentences.size());
}

TEST_F(SettingsApplyTest, DeclinedQuestionChangesNothingAndGivesCamerasTheirValuesBack) {
    // The stored and live states are captured before any edit, so the byte comparisons below can
    // prove the decline touched neither.
    const SystemParams before = stored();
    const SystemParams live = liveParams();
    const int recordsBefore = int(mmtest::recordSentences().size());
    changeTen(editParams());
    rig->dialogs->answer = false;
    EXPECT_EQ(SettingsApply::apply(editParams(), targets), SettingsApply::Outcome::Declined);
    // memcmp over the whole struct: a declined apply must put every byte of the edit buffer back
    // to the live values.
    EXPECT_EQ(std::memcmp(&editParams(), &live, sizeof(SystemParams)), 0) << "the edits are dropped";
    EXPECT_EQ(std::memcmp(&liveParams(), &live, sizeof(SystemParams)), 0);
    const SystemParams after = stored();
    EXPECT_EQ(std::memcmp(&after, &before, sizeof(SystemParams)), 0);
    EXPECT_EQ(int(mmtest::recordSentences().size()), recordsBefore);
    // changeTen alters only exposeTime[1], so the one expected call gives the second camera (index
    // 1) its live exposure back.
    ASSERT_EQ(cameraValues.size(), 1u) << "only camera 2 previewed another exposure";
    EXPECT_EQ(cameraValues[0], std::make_pair(1, live.exposeTime[1]));
}

TEST_F(SettingsApplyTest, NoDetectionAlgorithmKeepsTheEditsUnapplied) {
    SystemParams& e = editParams();
    // All seven algorithm flags are cleared, so apply stops with NoAlgorithm before any question.
    e.defectEnabled = e.spotEnabled = e.blackAreaEnabled = e.whiteAreaEnabled = e.whiteCountEnabled = 0;
    e.similarityEnabled = e.tempAlarmEnabled = 0;
    e.filterSize = 9;
    EXPECT_EQ(SettingsApply::apply(e, targets), SettingsApply::Outcome::NoAlgorithm);
    EXPECT_EQ(rig->dialogs->notes, QStringList{QStringLiteral("警告：检测算法都不启用，请重新设置！")});
    EXPECT_TRUE(rig->dialogs->questions.isEmpty());
    EXPECT_EQ(e.filterSize, 9) << "the edits stay for the operator to mend";
    EXPECT_NE(liveParams().filterSize, 9);
}

TEST_F(SettingsApplyTest, DelaysChangedDuringADelayTakeEffectAtTheNextCycleStart) {
    // Waiting until station 1 reports a remaining delay ensures the apply below lands inside a
    // running detection delay.
    rig->feedInputs(0x001);
    ASSERT_TRUE(rig->waitUntil([&] { return rig->cycle->delayRemaining(1) > 0; }));
    editParams().trigInDelay[1] = 5;
    editParams().trigInDelay[0] = 5;
    rig->dialogs->answer = true;
    ASSERT_EQ(SettingsApply::apply(editParams(), targets), SettingsApply::Outcome::Applied);
    // The cycle holds the accepted settings. Live keeps 30 from SetUp, while the store and
    // newestSettings already have 5.
    EXPECT_TRUE(rig->cycle->settingsHeld());
    EXPECT_EQ(liveParams().trigInDelay[1], 30) << "the running detection keeps its delay";
    EXPECT_EQ(stored().trigInDelay[1], 5) << "the store has the new value at once";
    EXPECT_EQ(rig->cycle->newestSettings().trigInDelay[1], 5) << "a reopened screen shows the new value";
    rig->feedInputs(0x000);
    // The first detection completes with the old delay.
    ASSERT_TRUE(rig->waitUntil([&] { return rig->detectionsOf(1) == 1; }));
    EXPECT_EQ(liveParams().trigInDelay[1], 30) << "held until the next cycle start";

    rig->feedInputs(0x001);
    // The next cycle start releases the held settings, and only then does live show 5.
    ASSERT_TRUE(rig->waitUntil([&] { return !rig->cycle->settingsHeld(); }));
    EXPECT_EQ(liveParams().trigInDelay[1], 5);
    rig->feedInputs(0x000);
    // Waiting for the second detection lets the cycle finish with the new delay before TearDown.
    ASSERT_TRUE(rig->waitUntil([&] { return rig->detectionsOf(1) == 2; }));
}

}  // namespace
