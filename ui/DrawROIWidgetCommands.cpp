// The area editor's commands that change templates, regions, the alarm and the saved parameters.

#include "ui/DrawROIWidget.h"

#include "core/CameraStation.h"
#include "core/CycleController.h"
#include "core/ParamChangeLog.h"
#include "cameras/CameraInterface.h"
#include "inspection/IgnoreMaps.h"
#include "inspection/TemplateLibrary.h"
#include "io/SignalState.h"
#include "params/SystemParams.h"
#include "records/RecordLog.h"
#include "service/DialogService.h"
#include "text/TextTable.h"
#include "ui/CammerWidget.h"
#include "ui/ComboBox.h"
#include "ui/ImagePickForm.h"
#include "ui/MainScreen.h"

#include <QDebug>

namespace mm {

namespace {
// True only for detection indices 0 to 3 whose live enable flag is nonzero, so index 4 is false
// whatever the flags say; regions and positioning are prepared only for these.
bool detectionEnabled(int d) { return d >= 0 && d < 4 && liveParams().detectEnable[d] != 0; }
}  // namespace

// With no check installed, the login counts as passed.
bool DrawROIWidget::passLogin() { return !loginCheck || loginCheck(); }

// With no check installed, the protected command counts as passed.
bool DrawROIWidget::passProtected(ProtectedAction action) { return !protectedCheck || protectedCheck(action); }

// When the setting does not make the door clear the alarm, the door never blocks. Otherwise the
// door mark must be set, and with no signal state attached the answer is false.
bool DrawROIWidget::doorOpenedSinceAlarm() const {
    if (liveParams().doorClearsAlarm == 0) return true;
    return m_signals && m_signals->doorMark;
}

// The QPointer is null once the chooser is destroyed, so a destroyed or already hidden chooser is
// left alone.
void DrawROIWidget::hideChooser() {
    if (m_chooser && m_chooser->isVisible()) m_chooser->hide();
}

// True as soon as one station's verdict is not OK; with no stations it is false.
bool DrawROIWidget::anyNgCamera() const {
    for (const CameraStation* s : m_stations)
        if (!s->verdictOk()) return true;
    return false;
}

// ---- templates -----------------------------------------------------------------------------

void DrawROIWidget::SlotTempDeleteCur() {
    // Works only while templates are shown. Template 0 cannot be deleted here and the note points
    // to resampling. Only a Deleted result marks the camera changed, redraws and records; index 2
    // is logged as template 3.
    CameraStation* st = currentStation();
    if (!st || m_source != Templates) return;
    TemplateLibrary& lib = st->templates();
    const int index = lib.currentTemplate;
    if (index == 0) {
        dialogs().note(tz("若要删除第一张模板，请按\"重新取样\"！"));
        return;
    }
    if (!dialogs().question(tz("确定要删除当前模板？"), DefaultButton::No)) return;
    if (lib.deleteCurrentTemplate(m_edited) != TemplateLibrary::Deleted) return;
    // The mark makes the next save prepare this camera's regions again.
    m_changed[size_t(currentCamera())] = true;
    showTemplate();
    RecordLog::InsertRecord(tz("%1号相机删除第%2张模板").arg(currentCamera() + 1).arg(index + 1));
}

// Asks no question and ignores source and mode. Every station's library is emptied and marked
// changed, and one record line covers all of them.
void DrawROIWidget::SlotTempDeleteAll() {
    for (size_t c = 0; c < m_stations.size(); ++c) {
        m_stations[c]->templates().deleteAllTemplates();
        m_changed[c] = true;
    }
    RecordLog::InsertRecord(tz("删除所有模板"));
}

void DrawROIWidget::SlotAddTemp() {
    hideChooser();
    CameraStation* st = currentStation();
    const bool live = m_source == Live;
    // The alarm checks apply only to the live picture in NG review: the current camera must be in
    // alarm, and the door must have been opened when the setting requires it.
    if (m_mode == NgReview && live) {
        if (!st || st->verdictOk()) {
            dialogs().note(tz("提示：请切换到报警的相机再进行操作！"));
            return;
        }
        if (!doorOpenedSinceAlarm()) {
            dialogs().note(tz("先开安全门才能解除警报"));
            return;
        }
    }
    // A startup limit of one template or fewer refuses adding before any password is asked.
    if (startupCopies().templateCount <= 1) {
        dialogs().note(tz("警告：模板最大张数为1，无法添加模板！"));
        return;
    }
    if (!passProtected(ProtectedAction::AddTemplate)) return;
    // In NG review on the live picture the cycle's stage gives the detection, when a cycle is
    // attached; otherwise the edited detection is used.
    const int d = m_mode == NgReview && live && m_cycle ? m_cycle->stage() : m_edited;
    // The question comes before the station check, so with no station the operator confirms and
    // nothing happens.
    if (!dialogs().question(tz("确定要添加到模板库？")) || !st) return;
    // Only the live or recent-NG picture in NG review, or the recent-NG picture in area setting,
    // may be added.
    const bool allowed = (m_mode == NgReview && (live || m_source == RecentNg)) ||
                         (m_mode == AreaSetting && m_source == RecentNg);
    if (!allowed) return;
    cv::Mat picture;
    if (live) {
        picture = st->correctedImage();
    } else {
        const int count = recentCount();
        if (count == 0) return;
        const int k = CameraStation::kRecentNg;
        // Recent NG pictures form a ring of kRecentNg slots. The newest is one before the next
        // write slot, and m_recentIndex steps back from it. With k=5, next=1 and index 2:
        // (1-1-2)%5 = -2, then +5 gives 3, and %5 gives slot 3.
        picture = st->recentNg(m_edited, ((st->recentNgNext(m_edited) - 1 - m_recentIndex) % k + k) % k);
    }
    const int c = currentCamera();
    // The record is written before adding, so it appears even when adding fails.
    RecordLog::InsertRecord(tz("%1号相机添加了一张模板").arg(c + 1));
    int slot = -1;
    const TemplateLibrary::AddResult added = st->templates().addTemplate(d, picture, &slot);
    // A failed add only warns, and the steps below still run.
    if (added != TemplateLibrary::Added)
        qWarning().noquote() << "camera" << c + 1 << "detection" << d + 1 << ": the picture could not be added as template"
                             << slot << "(result" << added << ")";
    // For the live picture, regions are prepared at once, the cycle gets clearing method 5, and a
    // re-check follows. A recent NG picture only marks the camera, so preparing waits for the next
    // save.
    if (live) {
        st->prepareRegions(d);
        if (m_cycle) m_cycle->setClearingMethod(c, 5);
        SlotReCheck();
    } else {
        m_changed[size_t(c)] = true;
    }
}

// ---- regions -------------------------------------------------------------------------------

void DrawROIWidget::SlotDeleteROI() {
    CammerWidget* v = currentView();
    CameraStation* st = currentStation();
    // Deleting a region needs a view, a station and the template source, plus a selected region.
    if (!v || !st || m_source != Templates) return;
    const int selected = v->selectedRegion();
    if (selected < 0) {
        dialogs().note(tz("没有选中区域！"));
        return;
    }
    if (!dialogs().question(tz("确定要删除选中区域？"), DefaultButton::No)) return;
    // The selection is cleared before deleting, so the view never keeps an index that the delete
    // has made stale.
    v->clearSelection();
    // The rectangle of the removed region comes back. When it is not null, the ignore points
    // inside it are cleared too; a failed save of the ignore map is only warned.
    const QRect removed = st->workingParams().deleteRegion(m_edited, selected, &st->workingMasks());
    if (!removed.isNull() && !st->ignoreMaps().clearIgnoreRect(m_edited, removed))
        qWarning().noquote() << "camera" << currentCamera() + 1 << ": the ignore points under the deleted region"
                             << "could not be saved";
    v->update();
}

void DrawROIWidget::SlotDeleteAllROI() {
    CammerWidget* v = currentView();
    CameraStation* st = currentStation();
    // Removes every region, every mask and the ignore map of the edited detection, after one
    // question.
    if (!v || !st || m_source != Templates) return;
    if (!dialogs().question(tz("确定要删除全部区域？"), DefaultButton::No)) return;
    v->clearSelection();
    st->workingParams().clearRegions(m_edited);
    // Masks are released in place, keeping their slots in the list.
    for (cv::Mat& mask : st->workingMasks().mask[m_edited]) mask.release();
    if (!st->ignoreMaps().clearIgnoreMap(m_edited))
        qWarning().noquote() << "camera" << currentCamera() + 1 << ": the cleared ignore map could not be saved";
    v->update();
}

void DrawROIWidget::SlotDeleteIgnore() {
    CameraStation* st = currentStation();
    // Needs the template source; the camera is marked changed only after the confirmed clear.
    if (!st || m_source != Templates) return;
    if (!dialogs().question(tz("确定要删除所有忽略点？"), DefaultButton::No)) return;
    if (!st->ignoreMaps().clearIgnoreMap(m_edited))
        qWarning().noquote() << "camera" << currentCamera() + 1 << ": the cleared ignore map could not be saved";
    // The points leave the check map when the models are prepared at the next save.
    m_changed[size_t(currentCamera())] = true;
    RecordLog::InsertRecord(tz("%1号相机删除所有忽略点").arg(currentCamera() + 1));
    if (CammerWidget* v = currentView()) v->update();
}

// ---- NG handling ---------------------------------------------------------------------------

void DrawROIWidget::SlotIgnoreAlarm() {
    hideChooser();
    // Only the live picture in NG review, on a camera in alarm, after login and confirmation.
    if (m_mode != NgReview || m_source != Live) return;
    CameraStation* st = currentStation();
    if (!st || st->verdictOk()) {
        dialogs().note(tz("提示：请切换到报警的相机再进行操作！"));
        return;
    }
    if (!passLogin()) return;
    if (!dialogs().question(tz("确定要忽略当前警报点？"), DefaultButton::No)) return;
    const int d = m_cycle ? m_cycle->stage() : m_edited;
    // A count of zero means nothing was marked, so no regions are prepared and no record is
    // written.
    const int marked = st->markIgnorePoints(d);
    if (marked == 0) {
        qInfo() << "camera" << currentCamera() + 1 << ": no alarm point to ignore";
        return;
    }
    // Judged without them from the next judgement on ("重新检测" shows it at once).
    st->prepareRegions(d);
    RecordLog::InsertRecord(tz("%1号相机忽略当前警报点").arg(currentCamera() + 1));
}

void DrawROIWidget::SlotNoCheckCur() {
    hideChooser();
    // Password first, then the door, then the choice of cameras.
    if (!passProtected(ProtectedAction::SkipMold)) return;
    if (!doorOpenedSinceAlarm()) {
        dialogs().note(tz("先开安全门才能解除警报"));
        return;
    }
    const int n = cameraCount();
    // A current camera equal to the camera count, with at least two cameras, means all cameras.
    // Each NG camera is cleared by the operator with code 4 after a save, the source is reset and
    // the page is rebuilt.
    if (currentCamera() == n && n > 1) {
        if (!dialogs().question(tz("确定所有相机都不要检测本模？"))) return;
        SlotSaveData();
        m_source = NoSource;
        if (m_cycle)
            for (int c = 0; c < n; ++c)
                if (!m_stations[size_t(c)]->verdictOk()) m_cycle->clearNgByOperator(c, 4);
        RecordLog::InsertRecord(tz("所有相机都不检测本模"));
        SlotChangePage();
        return;
    }
    CameraStation* st = currentStation();
    if (!st) return;
    // A camera that is OK is refused while another is in alarm; when no camera is in alarm it goes
    // ahead.
    if (st->verdictOk() && anyNgCamera()) {
        dialogs().note(tz("提示：请切换到报警的相机再进行操作！"));
        return;
    }
    const int c = currentCamera();
    if (!dialogs().question(tz("确定相机%1不要检测本模？").arg(c + 1))) return;
    SlotSaveData();
    // The camera's detection counts as judged OK for this mold; with no other camera in alarm
    // the cycle lifts the alarm at once, otherwise the others are judged again.
    if (m_cycle) m_cycle->clearNgByOperator(c, 4);
    RecordLog::InsertRecord(tz("%1号相机不检测本模").arg(c + 1));
    // If the alarm remains because other cameras are still NG, they are judged again.
    if (m_cycle && m_cycle->alarmState() == CycleController::Alarm) SlotReCheck();
}

void DrawROIWidget::focusFirstNgCamera() {
    const int n = cameraCount();
    // The search is circular from the current camera: with 4 cameras starting at 2 it checks 2, 3,
    // 0, 1. The combo and chooser are synced even when the camera stays the same; with no NG
    // camera nothing changes.
    const int from = validCamera() ? currentCamera() : 0;
    for (int k = 0; k < n; ++k) {
        const int c = (from + k) % n;
        if (!m_stations[size_t(c)]->verdictOk()) {
            if (c != currentCamera()) switchCamera(c);
            setComboIndex(m_cameraCombo, c);
            if (m_chooser) m_chooser->chooseCamera(c);
            return;
        }
    }
}

void DrawROIWidget::SlotReCheck() {
    // Saves first, so the re-check judges the saved parameters. The cycle re-checks only while in
    // alarm; outside NG review the source is reset before the page is rebuilt.
    SlotSaveData();
    if (m_cycle && m_cycle->alarmState() == CycleController::Alarm) m_cycle->NgReviewRecheck();
    if (m_mode == NgReview) {
        if (m_source == Live) focusFirstNgCamera();
    } else {
        m_source = NoSource;
    }
    SlotChangePage();
}

void DrawROIWidget::SlotAutoChange() {
    // In NG review this toggles between the live picture and the templates. Going to live restarts
    // the blinking on every camera view in alarm.
    if (m_mode != NgReview || !validCamera() || (m_source != Templates && m_source != Live)) return;
    if (m_source == Live) {
        SlotChangeSource(Templates);
        return;
    }
    SlotChangeSource(Live);
    if (m_screen)
        for (int c = 0; c < cameraCount(); ++c)
            if (!m_stations[size_t(c)]->verdictOk())
                if (CammerWidget* v = m_screen->view(c)) v->startAlarmBlink();
}

// ---- leaving and saving --------------------------------------------------------------------

void DrawROIWidget::SlotReturn() {
    // Selections on all views are cleared and edits are offered for saving. NG review goes back to
    // the live picture; area setting ends drawing, closes, lets the cycle leave its area-setting
    // state if it is in it, and signals. Temperature regions are handed over in both cases.
    hideChooser();
    if (m_screen)
        for (int c = 0; c < cameraCount(); ++c)
            if (CammerWidget* v = m_screen->view(c)) v->clearSelection();
    SlotSaveData();
    if (m_mode == NgReview) {
        SlotChangeSource(Live);
    } else {
        endDrawing();
        close();
        if (m_cycle && m_cycle->alarmState() == CycleController::AreaSetting) m_cycle->leaveAreaSetting();
        emit areaSettingLeft();
    }
    thermalHandOver();
}

void DrawROIWidget::thermalHandOver() {
    for (CameraStation* s : m_stations) s->handOverTemperatureRegions();
}

// Change sentences are recorded before writing. A failed write is reported but still marks the
// camera and returns false. Positioning is prepared for enabled detections only when any slot's
// positioning changed.
bool DrawROIWidget::saveCamera(int c) {
    CameraStation& st = *m_stations[size_t(c)];
    const SystemParams& p = liveParams();
    const int count = detectSlotCount();
    // Machine types 1 and 2 count as two-colour for the change sentences.
    const bool twoColour = p.machineType == 1 || p.machineType == 2;
    for (const QString& sentence : ParamChangeLog::sentences(c, st.savedParams(), st.workingParams(), count, twoColour))
        RecordLog::InsertRecord(sentence);
    bool positioning = false;
    for (int d = 0; d < count; ++d)
        positioning = positioning || ParamChangeLog::positioningChanged(st.savedParams(), st.workingParams(), d);
    const bool written = saveWorkingRecord(st.savedParams(), st.masks(), st.workingParams(), st.workingMasks(),
                                           p.syncMoldToProduct != 0, p.machineType, p.detectEnable[0] != 0);
    if (!written)
        qCritical().noquote() << "camera" << c + 1 << ": the region table could not be written; the edited regions"
                              << "are judged but the table keeps the regions saved before";
    m_changed[size_t(c)] = true;
    if (positioning)
        for (int d = 0; d < count; ++d)
            if (detectionEnabled(d)) st.preparePositioning(d);
    return written;
}

// A camera is prepared when the editor marked it or its library reports a change. Both flags are
// cleared, then regions are prepared for each enabled detection.
void DrawROIWidget::prepareChangedCameras() {
    for (size_t c = 0; c < m_stations.size(); ++c) {
        CameraStation& st = *m_stations[c];
        if (!m_changed[c] && !st.templates().changed) continue;
        m_changed[c] = false;
        st.templates().changed = false;
        for (int d = 0; d < detectSlotCount(); ++d)
            if (detectionEnabled(d)) st.prepareRegions(d);
    }
}

// One question covers all cameras, and only cameras whose working parameters differ are saved.
// Declining keeps the edits unsaved, yet changed cameras are still prepared and views redrawn.
void DrawROIWidget::SlotSaveData() {
    bool differs = false;
    for (CameraStation* s : m_stations) differs = differs || s->workingParams() != s->savedParams();
    if (differs) {
        if (dialogs().question(tz("是否保存参数的修改？"))) {
            for (size_t c = 0; c < m_stations.size(); ++c)
                if (m_stations[c]->workingParams() != m_stations[c]->savedParams()) saveCamera(int(c));
        }
    }
    prepareChangedCameras();
    if (m_screen)
        for (int c = 0; c < cameraCount(); ++c)
            if (CammerWidget* v = m_screen->view(c)) v->update();
}

}  // namespace mm
