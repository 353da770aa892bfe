// The cycle's decisions after every detection (CheckNG), its output actions and output timers.

#include "core/CameraStation.h"
#include "core/CycleController.h"

#include <QTime>
#include "io/SignalState.h"
#include "params/SystemParams.h"
#include "records/ImageRecordTable.h"
#include "records/RecordLog.h"
#include "text/TextTable.h"

#include <QDebug>

namespace mm {

namespace {

// Every decision reads the live parameter set at the moment of the call; nothing is cached here.
const SystemParams& P() { return liveParams(); }

// The output a failing region with output number n asks for in product-NG pulse mode (the alarm
// output is never used).
int regionOutput(int n) {
    // For n from 0 to 9, both 0 and 9 give output 0 and 2..8 shift up by one: n=2 gives 3 and n=8
    // gives 9, so output 2 is never produced.
    if (n == 0 || n == 9) return 0;
    if (n == 1) return 1;
    return n + 1;
}

}  // namespace

void CycleController::cycleStartOutputs(int pos) {
    // With okNgPulses set, CheckNG drives the outputs itself and nothing is switched at cycle
    // start.
    if (P().okNgPulses != 0) return;
    bool clampDue = true, ejectorDue = true;
    // On a standard machine with separate detect signals, position 0 leaves the clamp alone and
    // position 2 leaves the ejector alone.
    if (standardMachine() && P().separateDetectSignals == 1) {
        if (pos == 0) clampDue = false;
        if (pos == 2) ejectorDue = false;
    }
    // The clamp goes on only when neither a pre-cut time nor a mold-alarm clamp cut is set.
    if (P().preCutTime == 0 && P().moldAlarmCutClamp == 0 && clampDue) setOutput(Clamp, true);
    // Only with a non-empty first pending mask: either the ejector goes on, or, with ejector pulse
    // or alarm cut set, outputs 0, 1 and 3 to 9 go off while output 2 is left as it is.
    if (m_pendingMask[0] != 0) {
        if (P().productNgEjectorPulse == 0 && P().productAlarmCutEjector == 0) {
            if (P().productNoEjectorControl == 0 && ejectorDue) setOutput(Ejector, true);
        } else {
            for (int k : {0, 1, 3, 4, 5, 6, 7, 8, 9}) setOutput(k, false);
        }
    }
    publishOutputs();
}

void CycleController::cameraNgOutputs(int camera, int d) {
    const int kind = stageKind(d);
    if (kind == 0) {
        if (P().productNoEjectorControl == 0 && P().productNgEjectorPulse == 0) {
            setOutput(Ejector, true);
            // On a kind-0 NG the clamp also goes on, but only with no pre-cut time, no mold-alarm
            // clamp cut and no separate detect signals.
            if (P().preCutTime == 0 && P().moldAlarmCutClamp == 0 && P().separateDetectSignals == 0)
                setOutput(Clamp, true);
        }
    } else if (P().preCutTime == 0 || m_recheckLeft[1] == 0) {
        // On other kinds the clamp goes on unless a pre-cut time is set and stage-1 re-checks
        // remain.
        setOutput(Clamp, true);
    }
    const bool productPulse = kind == 0 && P().productNgEjectorPulse != 0;
    // The alarm output waits until this kind has no re-checks left, and is never set in product
    // pulse mode.
    if (!productPulse && m_recheckLeft[size_t(kind)] == 0) setOutput(AlarmOutput, true);
    if (productPulse) {
        const CameraStation& station = *m_stations[size_t(camera)];
        const DetectParams& params = station.savedParams();
        // Regions beyond kMaxRegions are not examined, whatever the saved count.
        for (int i = 0; i < params.regionCount[d] && i < kMaxRegions; ++i) {
            if (station.result().regionOk[size_t(regionSlot(d, i))] != 0) continue;
            const int n = params.outputNumber[i];
            // Only a flag is set here: timedWindows switches the flagged outputs on and
            // OutTimerOutNG switches them off; output numbers outside the flag array are ignored.
            if (n >= 0 && n < int(m_regionOutputEvent.size())) m_regionOutputEvent[size_t(n)] = true;
        }
    }
}

void CycleController::CheckNG() {
    // While an area check is pending, no output, record or count changes.
    if (m_areaCheckPending) return;
    watchTemplates(m_stage);
    const int s = stageKind(m_stage);
    bool anyNg = false;
    // anyNg becomes true at the first station whose verdict is not OK; with no stations it stays
    // false.
    for (CameraStation* st : m_stations) anyNg = anyNg || !st->verdictOk();
    if (!anyNg) {
        setOutput(Output5, false);
        publishOutputs();
    }
    const bool pulse = P().okNgPulses != 0;
    const bool productPulse = s == 0 && P().productNgEjectorPulse != 0;
    // Clamp and alarm take the NG state and the ejector its inverse, all in one publish;
    // m_notAllowClose then runs for clampPulse × 100 (5 gives 500), and its handler clears outputs
    // 0 to 2.
    if (pulse) {
        setOutput(Clamp, anyNg);
        setOutput(Ejector, !anyNg);
        setOutput(AlarmOutput, anyNg);
        publishOutputs();
        if (P().clampPulse > 0) m_notAllowClose.start(P().clampPulse * 100);
    } else if (!anyNg) {
        allOkOutputs(s);
    } else if (!productPulse && m_alarmState != Alarm) {
        enterAlarm(s);
    }
    // An NG that went to enterAlarm gets no result display.
    if (!anyNg || productPulse || pulse) showResult();
    // After allOkOutputs, a good stage-1 cycle with product detection and cutEjectorOnClamp set
    // turns the ejector back on.
    if (!anyNg && s == 1 && P().productDetectEnabled != 0 && P().cutEjectorOnClamp != 0 &&
        P().productNoEjectorControl == 0 && P().productNgEjectorPulse == 0) {
        setOutput(Ejector, true);
        publishOutputs();
    }
    // Windows and records follow the outputs for OK and NG alike; the count is written only on a
    // good stage-1 cycle or in pulse mode.
    timedWindows(!anyNg, s);
    imageRecords(!anyNg, s);
    if ((s == 1 && !anyNg) || pulse) {
        if (countWrite) countWrite();
    }
    emit stateChanged();
}

void CycleController::allOkOutputs(int s) {
    if (s == 0) {
        if (P().productNoEjectorControl == 0 && P().productNgEjectorPulse == 0) setOutput(Ejector, false);
    } else if (!m_rebuildAll) {
        setOutput(Clamp, false);
    }
    m_recheckPending = false;
    publishOutputs();
    // The alarm is left only when it is on, and never on stage 0 in product pulse mode.
    if (m_alarmState != Alarm || (s == 0 && P().productNgEjectorPulse != 0)) return;
    emit leaveNgReview();
    // Leaving a stage-0 alarm clears alarm and ejector, resets the run and returns to Running;
    // leaving any other stage restarts detection.
    if (s == 0) {
        setOutput(AlarmOutput, false);
        setOutput(Ejector, false);
        publishOutputs();
        m_alarmState = Normal;
        ResetRun();
        m_runMode = Running;
        if (standardMachine() && P().semiAuto == 0) {
            // The mold detection of the same cycle follows as if the safety door had signalled.
            m_manualTrigger = 1;
            m_forcedSlot = 1;
        }
    } else {
        StartDetect();
    }
}

void CycleController::enterAlarm(int s) {
    // While re-checks remain for this stage, the alarm is deferred: only m_recheckPending is set.
    if (m_recheckLeft[size_t(s)] > 0) {
        m_recheckPending = true;
        return;
    }
    if (m_doorTriggered) {
        setOutput(Clamp, true);
        publishOutputs();
    }
    if (wakeScreen) wakeScreen();
    // The state becomes Alarm before the review signal, so CheckNG will not call this again for
    // the same alarm.
    SetStopDetect();
    m_alarmState = Alarm;
    m_recheckPending = false;
    emit enterNgReview();
    QString sentence;
    // Camera numbers start at 1; chop(1) drops the separator after the last one, and at least one
    // camera is NG because CheckNG calls this only when anyNg is true.
    for (size_t c = 0; c < m_stations.size(); ++c)
        if (!m_stations[c]->verdictOk()) sentence += tz("%1号相机、").arg(c + 1);
    sentence.chop(1);
    sentence += tz(" 报警");
    // A template that cannot be used makes the camera NG every cycle: the note says which and why.
    QStringList troubles;
    for (size_t c = 0; c < m_stations.size(); ++c) {
        if (m_stations[c]->verdictOk()) continue;
        const QString t = templateTrouble(int(c), m_stage);
        if (!t.isEmpty()) troubles << t;
    }
    if (!troubles.isEmpty()) sentence += tz("：") + troubles.join(tz("；"));
    qWarning().noquote() << "alarm:" << sentence;
    RecordLog::InsertRecord(sentence);
}

void CycleController::showResult() {
    // This never replaces Alarm or shows over the settings screen; each shown result restarts the
    // timer with 2000.
    if ((m_alarmState == Normal || m_alarmState == ResultShown) && !screens.settingsShown) {
        m_alarmState = ResultShown;
        m_shownStage = m_stage;
        m_timerShow.start(2000);
    }
}

void CycleController::timedWindows(bool allOk, int s) {
    // Good stage-1 cycles open the clamp window and good stage-0 cycles the ejector window; each
    // handler turns its output back on.
    if (allOk && s == 1 && P().moldOkTimedCutClamp != 0 && P().clampPulse > 0)
        m_notAllowClose.start(P().clampPulse * 100);
    if (allOk && s == 0 && P().productOkTimedCutEjector != 0 && P().ejectorPulse >= 1)
        m_notAllowThimble.start(P().ejectorPulse * 100);
    if (!allOk && s == 0 && P().productNgEjectorPulse != 0) {
        for (int n = 0; n < int(m_regionOutputEvent.size()); ++n)
            if (m_regionOutputEvent[size_t(n)]) setOutput(regionOutput(n), true);
        if (P().productNoEjectorControl == 0) setOutput(Ejector, true);
        publishOutputs();
        // m_outNg starts only when ejectorPulse is at least 1.
        if (P().ejectorPulse >= 1) m_outNg.start(P().ejectorPulse * 100);
    }
}

void CycleController::imageRecords(bool allOk, int s) {
    const int ngKeep = startupCopies().ngImageKeep;
    const int okKeep = startupCopies().okImageKeep;
    const bool pulse = P().okNgPulses != 0;
    const bool productPulse = s == 0 && P().productNgEjectorPulse != 0;
    const int d = m_stage;
    for (size_t c = 0; c < m_stations.size(); ++c) {
        CameraStation& station = *m_stations[c];
        // Only entries at 1 are decided in this pass.
        int& state = m_recordState[c][size_t(d)];
        if (state != 1) continue;
        // Each picture drawn is counted in the hourly statistics; results without one are not.
        const int hour = QTime::currentTime().hour();
        // OK goes to 2 when OK pictures are kept, else 0; NG goes to 0 when no NG pictures are
        // kept; with no re-checks left, NG saves its picture and goes to 9 in the pulse modes,
        // else 3; otherwise it stays 1 for the next re-check.
        if (station.verdictOk()) {
            state = okKeep > 0 ? 2 : 0;
            if (okKeep > 0) {
                station.SaveFailImage(d, ImageRecordTable::OkSlot, m_doorTriggered, m_records);
                if (recordHourly) recordHourly(hour, true, int(c), d);
            }
        } else if (ngKeep == 0) {
            state = 0;
        } else if (m_recheckLeft[size_t(s)] == 0) {
            state = pulse || productPulse ? 9 : 3;
            station.SaveFailImage(d, ImageRecordTable::NgSlot, m_doorTriggered, m_records);
            if (recordHourly) recordHourly(hour, false, int(c), d);
        }
    }
    // The product stage cleared by a good re-check goes on to the mold detection.
    const bool toMold = s == 0 && standardMachine() && P().semiAuto == 0;
    for (size_t c = 0; c < m_stations.size(); ++c) {
        CameraStation& station = *m_stations[c];
        int& state = m_recordState[c][size_t(d)];
        if (state == 4 || state == 5) {
            // UpdateFailImage returns the next state for 4 and 5.
            state = station.UpdateFailImage(d, ImageRecordTable::NgSlot, state, m_records);
        } else if (state == 7) {
            // A state-7 record cleared by an OK re-check updates its NG picture, saves and updates
            // an OK one; an NG re-check sets it to 3.
            if (station.verdictOk()) {
                state = station.UpdateFailImage(d, ImageRecordTable::NgSlot, 7, m_records, toMold);
                station.SaveFailImage(d, ImageRecordTable::OkSlot, false, m_records);
                state = station.UpdateFailImage(d, ImageRecordTable::OkSlot, state, m_records);
            } else {
                state = 3;
            }
        }
    }
    if (allOk || pulse) releaseRecords();
}

void CycleController::releaseRecords() {
    for (size_t c = 0; c < m_stations.size(); ++c) {
        // Every slot of every camera is scanned; states other than 2, 9 and 10 are kept.
        for (int d = 0; d < detectSlotCount(); ++d) {
            int& state = m_recordState[c][size_t(d)];
            if (state == 2) m_records.request(int(c), d, ImageRecordTable::OkOnly);
            else if (state == 9) m_records.request(int(c), d, ImageRecordTable::NgOnly);
            else if (state == 10) m_records.request(int(c), d, ImageRecordTable::NgWithRecheck);
            else continue;
            state = 0;
        }
    }
}

void CycleController::fileHeldRecords() {
    for (size_t c = 0; c < m_stations.size(); ++c) {
        for (int d = 0; d < detectSlotCount(); ++d) {
            int& state = m_recordState[c][size_t(d)];
            // An NG picture composed into its slot and waiting for what the re-check or the
            // operator makes of it.
            if (state != 3 && state != 4 && state != 5 && state != 7) continue;
            // States 3, 4, 5 and 7 are filed as NG only and then cleared.
            m_records.request(int(c), d, ImageRecordTable::NgOnly);
            state = 0;
        }
    }
}

void CycleController::OutTimerNotAllowClose() {
    m_notAllowClose.stop();
    // In pulse mode outputs 0 to 2 go off; otherwise the clamp comes back on unless the run is
    // Stopped.
    if (P().okNgPulses != 0) {
        for (int k : {0, 1, 2}) setOutput(k, false);
    } else if (m_runMode != Stopped) {
        setOutput(Clamp, true);
    }
    publishOutputs();
}

void CycleController::OutTimerNotAllowThimble() {
    m_notAllowThimble.stop();
    // In pulse mode outputs 0 and 1 go off; otherwise the ejector comes back on unless the run is
    // Stopped.
    if (P().okNgPulses != 0) {
        for (int k : {0, 1}) setOutput(k, false);
    } else if (m_runMode != Stopped) {
        setOutput(Ejector, true);
    }
    publishOutputs();
}

void CycleController::OutTimerOutNG() {
    m_outNg.stop();
    if (P().productNoEjectorControl == 0) setOutput(Ejector, false);
    // Turns off the same region outputs that timedWindows turned on, as long as they are still
    // flagged.
    for (int n = 0; n < int(m_regionOutputEvent.size()); ++n)
        if (m_regionOutputEvent[size_t(n)]) setOutput(regionOutput(n), false);
    publishOutputs();
}

void CycleController::InCheck() {
    m_inCheck.stop();
    // On an input timeout the clamp goes on, and the warning goes to the debug log, the record log
    // and the screen.
    setOutput(Clamp, true);
    publishOutputs();
    const QString warning = tz("警告：长时间没有输入信号！");
    qWarning().noquote() << warning;
    RecordLog::InsertRecord(warning);
    emit showMessage(warning);
    m_inputTimeoutShown = true;
}

}  // namespace mm
