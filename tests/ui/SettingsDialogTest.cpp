// The settings dialog on a provisioned work folder, typed through the number pad as a finger
// would: values go through the one apply step into the record log and PARAM.db, the thermal
// camera's labels and ranges, the password change, and the maintenance buttons through the
// recorder of system actions.

#include "core/SettingsApply.h"
#include "core/SystemControl.h"
#include "core/WorkFolder.h"
#include "params/Databases.h"
#include "params/SystemParamStore.h"
#include "params/SystemParams.h"
#include "records/RecordLog.h"
#include "service/DialogService.h"
#include "service/SystemActions.h"
#include "support/TestWorkdir.h"
#include "text/TextTable.h"
#include "TouchInput.h"
#include "ui/AdvanceParamWidget.h"
#include "ui/CameraParamWidget.h"
#include "ui/EditBox.h"
#include "ui/PasswordChangeBox.h"
#include "ui/SettingsHooks.h"
#include "ui/SystemParamDialog.h"
#include "ui/modifyTimeWidget.h"

#include <QCheckBox>
#include <QSqlQuery>
#include <QTabWidget>

using namespace mm;
using mmtest::tap;
using mmtest::tapKeys;

namespace {

// Builds the dialog over a freshly provisioned work folder: PARAM.db is loaded into the live
// parameters and copied into the edit copy, so the dialog starts with no differences. Questions
// are answered yes, system actions are recorded instead of run, and the system hooks neither wait
// nor release cameras, and store the quit code instead of leaving.
class SettingsDialogTest : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        TextTable::fillTextTables();
        TextTable::setLanguage(0);
        Databases::closeAll();
        WorkFolder::provision();
        ASSERT_TRUE(Databases::openParamAndSerial());
        RecordLog::startup();
        SystemParamStore().load(liveParams());
        // The dialog edits editParams(); the OK step compares this copy with the live one, so both
        // must be equal before any typing.
        copy(editParams(), liveParams());
        auto d = std::make_unique<ScriptedDialogService>();
        d->answer = true;
        dlg = d.get();
        setDialogService(std::move(d));
        auto r = std::make_unique<RecordingSystemActions>();
        actions = r.get();
        setSystemActions(std::move(r));
        SystemControl::hooks().wait = [](int) {};
        SystemControl::hooks().releaseCameras = [] {};
        // Captures the exit code so the test process survives the exit button; -1 means quit was
        // never called.
        SystemControl::hooks().quit = [this](int code) { quitCode = code; };

        // The apply step of the dialog: the edit copy is published into the live parameters, saved
        // to PARAM.db and described as a record sentence, all for two cameras; its result is
        // handed back to the dialog.
        hooks.apply = [this] {
            SettingsApply::Targets t;
            t.publish = [](const SystemParams& p) { copy(liveParams(), p); };
            t.store = [](const SystemParams& p) { return SystemParamStore().save(p); };
            t.record = [](const QString& s) { RecordLog::InsertRecord(s); };
            t.cameraCount = 2;
            return SettingsApply::apply(editParams(), t);
        };
        hooks.cameraCount = [] { return 2; };
        // Read at call time, so a test can set secondThermal after SetUp; only the second camera
        // (index 1) can be thermal.
        hooks.thermalCamera = [this](int c) { return c == 1 && secondThermal; };
        dialog = std::make_unique<SystemParamDialog>(hooks);
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
    }
    void TearDown() override {
        dialog.reset();
        SystemControl::hooks() = SystemControl::defaultHooks();
        setSystemActions(std::make_unique<DryRunSystemActions>());
        setDialogService(std::make_unique<UnattendedDialogService>());
        Databases::closeAll();
        liveParams().reset();
    }
    void showTab(int i) { dialog->tabs()->setCurrentIndex(i); }
    // Taps the value field to open the pad, taps the keys and then "d", which commits the entry,
    // as the later value() checks show.
    void type(int tab, const char* label, const char* keys) {
        showTab(tab);
        EditBox* box = dialog->tab(tab)->numberField(QString::fromUtf8(label));
        ASSERT_NE(box, nullptr) << label;
        tap(box->valueField());
        tapKeys(keys);
        tapKeys("d");
    }
    // After an action that closed the databases before the computer would go down.
    void reopen() {
        // The record log is restarted with the databases so that records() can read RECORD again.
        ASSERT_TRUE(Databases::openParamAndSerial());
        RecordLog::startup();
    }
    QStringList records() {
        // Starts with one empty string so last() is defined even on an empty table; size() is thus
        // one more than the row count, which the comparisons of sizes tolerate.
        QStringList out{QString()};
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("dbRecord")));
        q.exec(QStringLiteral("select remarks from RECORD"));
        while (q.next()) out << q.value(0).toString();
        return out;
    }

    ScriptedDialogService* dlg = nullptr;
    RecordingSystemActions* actions = nullptr;
    SettingsHooks hooks;
    std::unique_ptr<SystemParamDialog> dialog;
    bool secondThermal = false;
    int quitCode = -1;
};

TEST_F(SettingsDialogTest, ValuesTypedOnThePadAreAppliedRecordedAndStored) {
    ASSERT_EQ(dialog->tabs()->count(), 5);
    EXPECT_EQ(dialog->tabs()->tabText(0), QStringLiteral("系统参数"));
    EXPECT_EQ(dialog->size(), QSize(1800, 950));
    const SystemParams before = liveParams();
    type(0, "成品延时", "25");
    // Typed "25" is kept as 25 and shown as 2.5: the field shows tenths, and the store holds the
    // raw 25.
    EXPECT_EQ(dialog->tab(0)->numberField(QStringLiteral("成品延时"))->shownText(), QStringLiteral("2.5"));
    type(3, "屏幕熄屏", "5");
    // Typed 5 falls in 1..29, so the box raises it to 30 before anything is applied.
    EXPECT_EQ(dialog->tab(3)->numberField(QStringLiteral("屏幕熄屏"))->value(), 30) << "1..29 become 30";
    type(3, "NG图记录", "80");
    showTab(0);
    tap(dialog->tab(0)->checkField(QStringLiteral("半自动")));

    tap(dialog->okButton());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dlg->questions, QStringList{QStringLiteral("是否保存系统参数的修改？")});
    QString expected = QStringLiteral("修改了系统参数，成品延时从%1改为25，半自动 改为启用，NG图记录从%2改为80")
                           .arg(before.trigInDelay[0])
                           .arg(before.ngImageKeep);
    // Unchanged fields are not recorded, so the screen-off part appears only if the stored value
    // was not already 30; it comes last in the sentence.
    if (before.screenOffTime != 30) expected += QStringLiteral("，屏幕熄屏从%1改为30").arg(before.screenOffTime);
    EXPECT_EQ(records().last(), expected) << records().last().toStdString();
    EXPECT_TRUE(dlg->notes.contains(QStringLiteral("注意：最大模板张数或图片记录张数的\r\n修改需要重启才生效！")));
    SystemParams stored;
    SystemParamStore().load(stored);
    EXPECT_EQ(stored.trigInDelay[0], 25);
    EXPECT_EQ(stored.screenOffTime, 30);
    EXPECT_EQ(stored.ngImageKeep, 80);
    EXPECT_EQ(stored.semiAuto, 1);
}

// With equal copies, no field differs, no save question is asked and no record row is added.
TEST_F(SettingsDialogTest, OkWithoutChangesAsksNothing) {
    const int before = int(records().size());
    tap(dialog->okButton());
    for (const FieldChange& c : compareParams(liveParams(), editParams()))
        ADD_FAILURE() << c.name << "[" << c.index << "] " << c.before << " -> " << c.after;
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dlg->questions.isEmpty());
    EXPECT_EQ(int(records().size()), before);
}

TEST_F(SettingsDialogTest, AllAlgorithmsOffWarnsAndKeepsTheDialogOpen) {
    showTab(1);
    // Every enable box is cleared; tapping only the checked ones avoids turning an unchecked one
    // back on.
    for (const char* label : {"启用缺陷检测算法", "启用斑点检测算法", "启用黑斑面积", "启用白斑面积", "启用相似度",
                              "启用白斑个数", "温度警报"}) {
        QCheckBox* check = dialog->tab(1)->checkField(QString::fromUtf8(label));
        ASSERT_NE(check, nullptr) << label;
        if (check->isChecked()) tap(check);
    }
    tap(dialog->okButton());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dlg->notes, QStringList{QStringLiteral("警告：检测算法都不启用，请重新设置！")});
    // The refusal leaves the edit copy as typed and the live copy untouched, which still has at
    // least one algorithm on.
    EXPECT_EQ(editParams().defectEnabled, 0) << "the edits stay to be mended";
    EXPECT_NE(liveParams().defectEnabled + liveParams().spotEnabled + liveParams().blackAreaEnabled +
                  liveParams().whiteAreaEnabled + liveParams().similarityEnabled + liveParams().whiteCountEnabled +
                  liveParams().tempAlarmEnabled,
              0);
}

// After switching to the thermal camera the five number boxes take thermal labels, and the fourth
// box is limited to 0..2: typing 7 is clamped to 2, stored in contrast[1]. Switching again wraps
// to camera 0, whose fourth box goes back to a maximum of 200.
TEST_F(SettingsDialogTest, ThermalCameraBoxesAreRelabelledAndTheFourthTakesZeroToTwo) {
    secondThermal = true;
    showTab(1);
    auto* camera = static_cast<CameraParamWidget*>(dialog->tab(1));
    EXPECT_NE(camera->numberField(QStringLiteral("曝光时间"))->label(), QStringLiteral("发射率"));
    tap(camera->button(QStringLiteral("相机切换")));
    EXPECT_EQ(camera->currentCamera(), 1);
    const QStringList thermal = {QStringLiteral("发射率 (2)"), QStringLiteral("反射温度"), QStringLiteral("大气温度"),
                                 QStringLiteral("温度范围"), QStringLiteral("目标距离")};
    const char* fields[] = {"曝光时间", "增益调节", "清晰度", "真实度", "Gamma"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(camera->numberField(QString::fromUtf8(fields[i]))->label(), thermal[i]);
    EditBox* fourth = camera->numberField(QStringLiteral("真实度"));
    EXPECT_EQ(fourth->maximum(), 2);
    tap(fourth->valueField());
    tapKeys("7d");
    EXPECT_EQ(fourth->value(), 2);
    tap(camera->button(QStringLiteral("相机切换")));
    EXPECT_EQ(camera->currentCamera(), 0) << "wraps after the last camera";
    EXPECT_EQ(camera->numberField(QStringLiteral("真实度"))->maximum(), 200);
    EXPECT_EQ(editParams().contrast[1], 2);
}

TEST_F(SettingsDialogTest, PasswordChangeWarnsOnEmptyAndDifferentEntriesAndStoresHashed) {
    PasswordChangeBox box(dialog.get());
    box.show();
    QApplication::setActiveWindow(&box);
    // Enters the new and the confirmed password, then presses OK; notes are cleared first so each
    // check sees only that attempt's note.
    auto enter = [&](const char* first, const char* second) {
        tap(box.newField());
        tapKeys(first);
        tap(box.confirmField());
        tapKeys(second);
        dlg->notes.clear();
        tap(box.okButton());
    };
    enter("12", "");
    EXPECT_EQ(dlg->notes, QStringList{QStringLiteral("警告：密码为空，请确认输入！")});
    enter("12", "13");
    EXPECT_EQ(dlg->notes, QStringList{QStringLiteral("两次密码不一致，请重新输入！")});
    enter("2580", "2580");
    EXPECT_EQ(dlg->notes, QStringList{QStringLiteral("密码修改成功！")});
    // The edit copy holds the new password only as a hash, and the live copy gets it only when the
    // dialog's OK runs the apply step.
    EXPECT_TRUE(editParams().passwordMatches(QStringLiteral("2580")));
    EXPECT_FALSE(editParams().passwordText().contains(QStringLiteral("2580"))) << "kept hashed";
    EXPECT_FALSE(liveParams().passwordMatches(QStringLiteral("2580"))) << "live only after the apply step";
    box.close();
    tap(dialog->okButton());
    EXPECT_TRUE(liveParams().passwordMatches(QStringLiteral("2580")));
    EXPECT_TRUE(records().last().endsWith(QStringLiteral("，密码已被修改")));
}

// Each maintenance button runs its commands through the recorded system actions; the ones ending
// in a reboot close the databases first, hence reopen() before the record is read.
TEST_F(SettingsDialogTest, MaintenanceButtonsRunThroughTheSystemActions) {
    showTab(3);
    auto* advanced = static_cast<AdvanceParamWidget*>(dialog->tab(3));
    tap(advanced->button(QStringLiteral("校准触摸屏")));
    EXPECT_EQ(actions->descriptions(), (QStringList{QStringLiteral("./tsc"), QStringLiteral("systemctl reboot")}));
    reopen();

    actions->actions.clear();
    // Registered before the tap, because the time picker opens during the tap; the callback sets
    // the year to 2027 and confirms.
    mmtest::whenShown<modifyTimeWidget>([](modifyTimeWidget* picker) {
        picker->field(0)->setValue(2027);
        tap(picker->okButton());
    });
    tap(advanced->button(QStringLiteral("修改时间")));
    const QStringList clock = actions->descriptions();
    ASSERT_EQ(clock.size(), 3);
    // The date command is built from the picked fields, so only its year prefix is fixed here.
    EXPECT_TRUE(clock[0].startsWith(QStringLiteral("date -s 2027-"))) << clock[0].toStdString();
    EXPECT_EQ(clock[1], QStringLiteral("hwclock --systohc"));
    EXPECT_EQ(clock[2], QStringLiteral("systemctl reboot"));
    reopen();
    EXPECT_EQ(records().last(), QStringLiteral("修改时间"));

    // The exit hook only stores the code, and the record is read without reopening the databases.
    tap(advanced->button(QStringLiteral("退出系统")));
    EXPECT_EQ(quitCode, 0);
    EXPECT_EQ(records().last(), QStringLiteral("手动退出监视系统"));

    actions->actions.clear();
    showTab(0);
    // The power-off button asks first; the yes answer lets it go on to the reboot action.
    dlg->answer = true;
    tap(dialog->tab(0)->button(QStringLiteral("关闭电源")));
    EXPECT_EQ(actions->descriptions(), QStringList{QStringLiteral("systemctl reboot")});
    reopen();
    EXPECT_EQ(records().last(), QStringLiteral("手动关闭电源"));
}

}  // namespace
