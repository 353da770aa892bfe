/*
 * Turns the difference between the running settings and an edited copy into one operator sentence,
 * and carries out the accepted change. compareParams lists changed fields by name and index. The
 * kRows table fixes the reading order and the wording of each; kMoreRows names what that order
 * leaves out, and any field neither table knows is named raw. apply() checks the edit, asks the
 * operator, and on acceptance records the sentence. It then publishes and stores the record, and
 * drives the Targets hooks for cameras and stations, where each hook is called only when it is
 * set.
 */
#include "core/SettingsApply.h"

#include "params/Limits.h"
#include "service/DialogService.h"
#include "text/TextTable.h"

#include <QDebug>

#include <cstring>
#include <set>
#include <utility>

namespace mm {

namespace {

// The kind picks the wording clauseFor builds; Number, Delay, Recheck and Camera show the old and
// new values, and the switch kinds show only the new state.
enum class Clause {
    Number,      // "，%1从%2改为%3"
    Switch,      // "，%1 改为" + 启用 / 不用
    SwitchZero,  // a switch whose stored 0 means on (motion correction)
    Clamp,       // 禁止合模 / 允许合模
    Delay,       // "，%1延时从%2改为%3"
    Recheck,     // "，%1检测自动重检次数从%2改为%3"
    Camera,      // a per-camera sentence of its own with the camera number
    CameraSwitch,  // a per-camera switch, named "相机%1" and its label
};

// field must match the name compareParams gives the change; index picks one element of an array
// field.
struct Row {
    const char* field;
    int index;  // -1 scalar; for Camera rows every camera
    Clause kind;
    const char* label;  // the label, the detection word, or the camera sentence
};

// The order the operator reads the changes in.
const Row kRows[] = {
    {"trigInDelay", 0, Clause::Delay, "成品"},
    {"trigInDelay", 1, Clause::Delay, "模腔"},
    {"moldRecheckCount", -1, Clause::Recheck, "模腔"},
    {"filterSize", -1, Clause::Number, "过滤尺寸"},
    {"alarmArea", -1, Clause::Number, "报警面积"},
    {"semiAuto", -1, Clause::Switch, "半自动"},
    {"productDetectEnabled", -1, Clause::Switch, "启用成品检测"},
    {"motionCorrect", -1, Clause::SwitchZero, "运动矫正"},
    {"syncMoldToProduct", -1, Clause::Switch, "模腔参数同步成品参数"},
    {"templateAutoUpdate", -1, Clause::Switch, "模板自动更新"},
    // Camera rows are expanded camera by camera, all seven for camera 1 before camera 2.
    {"exposeTime", -1, Clause::Camera, "，%1号相机曝光时间从%2改为%3"},
    {"adjustPlus", -1, Clause::Camera, "，%1号相机增益从%2改为%3"},
    {"sharp", -1, Clause::Camera, "，%1号相机清晰度从%2改为%3"},
    {"contrast", -1, Clause::Camera, "，%1号相机真实度从%2改为%3"},
    {"gamma", -1, Clause::Camera, "，%1号相机Gamma从%2改为%3"},
    {"targetDistance", -1, Clause::Camera, "，%1号相机距离从%2改为%3"},
    // The thermal cameras' temperature range field carries the seventh camera sentence.
    {"tempRange", -1, Clause::Camera, "，%1号相机反射温度从%2改为%3"},
    {"captureSpeed", -1, Clause::Number, "采集速度"},
    {"colorAsMono", -1, Clause::Switch, "彩色相机代替黑白相机"},
    {"grayChannel", -1, Clause::Switch, "灰度通道替代颜色通道"},
    {"autoExposure", -1, Clause::Switch, "自动曝光"},
    {"matchTemplateBrightness", -1, Clause::Switch, "匹配模板亮度"},
    {"autoShading", -1, Clause::Switch, "自动明暗调节"},
    {"noLensOptimize", -1, Clause::Switch, "禁止镜头优化"},
    {"useExternalTrigger", -1, Clause::Switch, "使用相机外部触发"},
    {"defectEnabled", -1, Clause::Switch, "启用缺陷检测算法"},
    {"spotEnabled", -1, Clause::Switch, "启用斑点检测算法"},
    {"ignoreAreaEnabled", -1, Clause::Switch, "启用忽略区域算法"},
    {"manualLocateEdit", -1, Clause::Switch, "启用手动编辑定位区域"},
    {"angleCorrect", -1, Clause::Switch, "角度校正"},
    {"showAllAlgoParams", -1, Clause::Switch, "显示算法详细参数"},
    {"blackAreaEnabled", -1, Clause::Switch, "启用黑斑面积"},
    {"whiteAreaEnabled", -1, Clause::Switch, "启用白斑面积"},
    {"whiteCountEnabled", -1, Clause::Switch, "启用白斑个数"},
    {"similarityEnabled", -1, Clause::Switch, "启用相似度"},
    {"tempAlarmEnabled", -1, Clause::Switch, "温度警报"},
    {"ioPort", -1, Clause::Number, "通讯端口"},
    {"inputTimeout", -1, Clause::Number, "输入超时"},
    {"preCutTime", -1, Clause::Number, "前切合模"},
    {"ejectorPulse", -1, Clause::Number, "顶针脉冲"},
    {"clampPulse", -1, Clause::Number, "合模脉冲"},
    {"spareInputUse", -1, Clause::Number, "备用输入代替"},
    {"spareOutputUse", -1, Clause::Number, "备用输出代替"},
    {"outInitState", 0, Clause::Number, "输出1初始状态"},
    {"outInitState", 1, Clause::Number, "输出2初始状态"},
    {"outInitState", 2, Clause::Number, "警报初始状态"},
    {"outInitState", 3, Clause::Number, "输出4初始状态"},
    {"moldSide", -1, Clause::Number, "左右模"},
    {"cutEjectorOnClamp", -1, Clause::Switch, "合模时切断顶针"},
    {"noClampWhenStopped", -1, Clause::Clamp, "停止检测时禁止合模"},
    {"productNoEjectorControl", -1, Clause::Switch, "成品检测不控制顶针信号"},
    {"productNgEjectorPulse", -1, Clause::Switch, "成品检测NG时顶针输出脉冲，不报警停机"},
    {"moldOkTimedCutClamp", -1, Clause::Switch, "模腔检测OK后定时切断合模"},
    {"doorClearsAlarm", -1, Clause::Switch, "先开安全门才能解除警报"},
    {"doorTriggersDetect", -1, Clause::Switch, "安全门触发检测"},
    {"okNgPulses", -1, Clause::Switch, "OK和NG各输出脉冲"},
    {"templateCount", -1, Clause::Number, "模板张数"},
    {"ngImageKeep", -1, Clause::Number, "NG图记录"},
    {"okImageKeep", -1, Clause::Number, "OK图记录"},
    {"diffAmplify", -1, Clause::Number, "差异倍数"},
    {"autoLogoutTime", -1, Clause::Number, "自动注销"},
    {"maxOffset", -1, Clause::Number, "最大偏移"},
    {"screenOffTime", -1, Clause::Number, "屏幕熄屏"},
    {"minSpot", -1, Clause::Number, "最小斑点"},
    {"rotateAngle", -1, Clause::Number, "旋转矫正"},
    {"pwdSkipMold", -1, Clause::Switch, "不检测此模密码保护"},
    {"pwdAddTemplate", -1, Clause::Switch, "添加为模板密码保护"},
    {"passwordEnabled", -1, Clause::Switch, "启用密码保护"},
};

// Settings the order above leaves out; every accepted change is still named, after it.
const Row kMoreRows[] = {
    {"extraDelay", 0, Clause::Number, "一次延时"},
    {"extraDelay", 1, Clause::Number, "二次延时"},
    {"debounceTime", -1, Clause::Number, "去抖时长"},
    {"productOkTimedCutEjector", -1, Clause::Switch, "成品检测OK后定时切断顶针"},
    {"productAlarmCutEjector", -1, Clause::Switch, "成品检测警报时切断顶针信号"},
    {"moldAlarmCutClamp", -1, Clause::Switch, "模腔检测警报时切断合模信号"},
    {"pwdStopDetect", -1, Clause::Switch, "停止检测密码保护"},
    {"machineTypeSetting", -1, Clause::Number, "系统功能"},
    {"showFactoryParams", -1, Clause::Switch, "显示厂家参数"},
    {"showManualSnap", -1, Clause::Switch, "显示手动抓拍"},
    {"templateAsNg", -1, Clause::Switch, "模板为NG图像"},
    {"realtimeRoi", -1, Clause::Switch, "实时显示ROI"},
    {"statisticsEnabled", -1, Clause::Switch, "启用结果统计"},
    {"logEnabled", -1, Clause::Switch, "启用日志"},
    {"tempWaveform", -1, Clause::Switch, "温度波形图"},
    {"mirrorH", -1, Clause::CameraSwitch, "水平镜像"},
    {"mirrorV", -1, Clause::CameraSwitch, "垂直镜像"},
};

// Each clause begins with its own separator, so clauses are joined with nothing between them.
QString numberClause(const QString& label, int before, int after) {
    return tz("，%1从%2改为%3").arg(label).arg(before).arg(after);
}

QString switchClause(const QString& label, bool on) {
    return tz("，%1 改为").arg(label) + (on ? tz("启用") : tz("不用"));
}

// The trailing return is reached only for a kind value outside the enum.
QString clauseFor(const Row& row, const FieldChange& c) {
    switch (row.kind) {
    case Clause::Number: return numberClause(tz(row.label), c.before, c.after);
    case Clause::Switch: return switchClause(tz(row.label), c.after != 0);
    case Clause::SwitchZero: return switchClause(tz(row.label), c.after == 0);
    case Clause::Clamp:
        return tz("，%1 改为").arg(tz(row.label)) + (c.after != 0 ? tz("禁止合模") : tz("允许合模"));
    case Clause::Delay: return tz("，%1延时从%2改为%3").arg(tz(row.label)).arg(c.before).arg(c.after);
    case Clause::Recheck: return tz("，%1检测自动重检次数从%2改为%3").arg(tz(row.label)).arg(c.before).arg(c.after);
    // The label is itself the format; change index 0 reads as camera 1.
    case Clause::Camera: return tz(row.label).arg(c.index + 1).arg(c.before).arg(c.after);
    // The camera number is put in front of the label, so index 1 of mirrorH names camera 2.
    case Clause::CameraSwitch: return switchClause(tz("相机%1").arg(c.index + 1) + tz(row.label), c.after != 0);
    }
    return QString();
}

// Camera rows match the field at every index, so one row covers all cameras. Other rows need an
// equal index, with -1 for a scalar matching only a scalar change.
bool sameField(const Row& row, const FieldChange& c) {
    if (std::strcmp(row.field, c.name) != 0) return false;
    return row.kind == Clause::Camera || row.kind == Clause::CameraSwitch || row.index == c.index || (row.index == -1 && c.index == -1);
}

// autoExposure is one setting for the whole machine, so toggling it counts as an image change on
// every camera.
bool cameraImageChanged(const SystemParams& a, const SystemParams& b, int c) {
    return a.exposeTime[c] != b.exposeTime[c] || a.adjustPlus[c] != b.adjustPlus[c] || a.sharp[c] != b.sharp[c] ||
           a.contrast[c] != b.contrast[c] || a.gamma[c] != b.gamma[c] || a.mirrorH[c] != b.mirrorH[c] ||
           a.mirrorV[c] != b.mirrorV[c] || a.autoExposure != b.autoExposure;
}

}  // namespace

// The told set marks changes already worded, so that kMoreRows and the raw fallback never name one
// twice.
QStringList SettingsApply::changeClauses(const SystemParams& before, const SystemParams& after) {
    bool passwordChanged = false;
    const std::vector<FieldChange> changes = compareParams(before, after, &passwordChanged);
    std::set<size_t> told;
    QStringList clauses;
    auto tell = [&](const Row& row, size_t i) {
        clauses << clauseFor(row, changes[i]);
        told.insert(i);
    };
    for (const Row& row : kRows) {
        // Camera rows are passed over here and emitted in one block just before captureSpeed. That
        // block runs camera by camera, and within each camera follows the table order of the
        // camera rows.
        if (row.kind == Clause::Camera) continue;
        if (std::strcmp(row.field, "captureSpeed") == 0) {
            // The camera sentences stand before the capture speed, camera by camera.
            for (int c = 0; c < kMaxCameras; ++c)
                for (const Row& cam : kRows)
                    if (cam.kind == Clause::Camera)
                        for (size_t i = 0; i < changes.size(); ++i)
                            if (sameField(cam, changes[i]) && changes[i].index == c) tell(cam, i);
        }
        for (size_t i = 0; i < changes.size(); ++i)
            if (sameField(row, changes[i])) tell(row, i);
    }
    // Only changes the first table did not word are taken here, in kMoreRows order.
    for (const Row& row : kMoreRows)
        for (size_t i = 0; i < changes.size(); ++i)
            if (!told.count(i) && sameField(row, changes[i])) tell(row, i);
    // Whatever has no label of its own is still named, by its field.
    for (size_t i = 0; i < changes.size(); ++i) {
        if (told.count(i)) continue;
        const FieldChange& c = changes[i];
        QString name = QString::fromLatin1(c.name);
        // Indexed fields get a 1-based suffix: a change to element 2 of a field named foo reads as
        // foo[3].
        if (c.index >= 0) name += QStringLiteral("[%1]").arg(c.index + 1);
        clauses << numberClause(name, c.before, c.after);
    }
    // The password change is reported through the out flag rather than as a field change, and is
    // always the last clause.
    if (passwordChanged) clauses << tz("，密码已被修改");
    return clauses;
}

QString SettingsApply::changeSentence(const SystemParams& before, const SystemParams& after) {
    const QStringList clauses = changeClauses(before, after);
    // With no clauses the sentence is empty, and apply() then records nothing.
    if (clauses.isEmpty()) return QString();
    return tz("修改了系统参数") + clauses.join(QString());
}

// Seven switches count here; apply() refuses any edit where all of them are off.
bool SettingsApply::anyAlgorithm(const SystemParams& p) {
    return p.defectEnabled || p.spotEnabled || p.blackAreaEnabled || p.whiteAreaEnabled || p.whiteCountEnabled ||
           p.similarityEnabled || p.tempAlarmEnabled;
}

SettingsApply::Outcome SettingsApply::apply(SystemParams& edit, const Targets& t) {
    // This check runs before the unchanged test, so an edit with every algorithm off is refused
    // even when it matches the live record.
    if (!anyAlgorithm(edit)) {
        dialogs().note(tz("警告：检测算法都不启用，请重新设置！"));
        return Outcome::NoAlgorithm;
    }
    const SystemParams live = t.current ? t.current() : liveParams();
    // The records are compared byte for byte; an equal record returns before any question is
    // asked.
    if (std::memcmp(&live, &edit, sizeof(SystemParams)) == 0) return Outcome::Unchanged;
    // Caps the per-camera loops at the size of the per-camera arrays.
    const int cameras = std::min(t.cameraCount, kMaxCameras);

    if (!dialogs().question(tz("是否保存系统参数的修改？"))) {
        // The camera tab previews its values at once; the cameras get the stored ones back.
        for (int c = 0; c < cameras; ++c)
            if ((cameraImageChanged(live, edit, c) || live.autoShading != edit.autoShading) && t.cameraImageValues)
                t.cameraImageValues(c, live);
        // The edit copy is thrown away by overwriting it with the live record.
        copy(edit, live);
        qInfo() << "settings: changes declined";
        return Outcome::Declined;
    }

    // The sentence is built before deriveRunFlags, so flags that call derives are never named in
    // it.
    const QString sentence = changeSentence(live, edit);
    edit.deriveRunFlags();
    if (t.record && !sentence.isEmpty()) t.record(sentence);
    if (t.publish) t.publish(edit);
    // A failed store only logs a warning; the outcome is still Applied and the record is already
    // published.
    if (t.store && !t.store(edit)) qWarning() << "settings: the accepted settings could not be stored";

    if (edit.useExternalTrigger != live.useExternalTrigger && t.cameraFreeRun)
        for (int c = 0; c < cameras; ++c) t.cameraFreeRun(c);
    if (edit.captureSpeed != live.captureSpeed && t.cameraRestart)
        for (int c = 0; c < cameras; ++c) t.cameraRestart(c, edit.captureSpeed);
    const bool models = edit.motionCorrect != live.motionCorrect || edit.rotateAngle != live.rotateAngle ||
                        edit.moldSide != live.moldSide || edit.maxOffset != live.maxOffset ||
                        edit.productDetectEnabled != live.productDetectEnabled ||
                        edit.syncMoldToProduct != live.syncMoldToProduct;
    // A template rebuild covers the difference preparation, so the difference pass runs only when
    // no model setting changed.
    if (models && t.prepareTemplates)
        for (int c = 0; c < cameras; ++c) t.prepareTemplates(c);
    else if (edit.diffAmplify != live.diffAmplify && t.prepareDifference)
        for (int c = 0; c < cameras; ++c) t.prepareDifference(c);
    if (t.repaint) t.repaint();

    // Each restart note is shown on its own, so one apply can show up to three notes.
    if (edit.templateCount != live.templateCount || edit.ngImageKeep != live.ngImageKeep ||
        edit.okImageKeep != live.okImageKeep)
        dialogs().note(tz("注意：最大模板张数或图片记录张数的\r\n修改需要重启才生效！"));
    if (edit.ioPort != live.ioPort || edit.colorAsMono != live.colorAsMono || edit.grayChannel != live.grayChannel ||
        edit.noLensOptimize != live.noLensOptimize)
        dialogs().note(tz("注意：IO通讯口或彩色相机或灰度通道或镜头优化的修改需要重启才生效！"));
    if (edit.machineTypeSetting != live.machineTypeSetting) dialogs().note(tz("注意：参数的修改需要重启才生效！"));
    qInfo() << "settings: changes applied";
    return Outcome::Applied;
}

}  // namespace mm
