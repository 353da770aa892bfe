/*
 * Builds the part that both title pages share: a camera label, a camera-button group and a
 * rich-text run-status label. The label's presses are caught by an event filter and emitted as
 * cameraLabelPressed, and button clicks are forwarded as cameraChosen. setSources must be called
 * before refresh shows anything. refresh then rebuilds the run status from the cycle and the live
 * machine type. The static text builders need no widget.
 */
#include "ui/CameraWgt_DataWidget_Title.h"

#include "core/CycleController.h"
#include "params/SystemParams.h"
#include "ui/MultipleBtnGroup.h"

#include <QEvent>
#include <QLabel>

namespace mm {

CameraWgt_DataWidget_Title::CameraWgt_DataWidget_Title(int camera, int cameraCount, QWidget* parent)
    : QWidget(parent), m_camera(camera) {
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_StyledBackground);
    // The label counts from one, so camera 0 reads as 相机1.
    m_cameraLabel = new QLabel(QStringLiteral("相机%1").arg(camera + 1), this);
    m_cameraLabel->setObjectName(QStringLiteral("cameraLabel"));
    // A QLabel has no click signal, so eventFilter turns presses on it into cameraLabelPressed.
    m_cameraLabel->installEventFilter(this);
    m_group = new MultipleBtnGroup(cameraCount, camera, this);
    m_runStatus = new QLabel(this);
    m_runStatus->setObjectName(QStringLiteral("_lab_runstatus"));
    m_runStatus->setTextFormat(Qt::RichText);
    // Long texts are cut rather than widening the panel beyond a third of a small screen.
    m_runStatus->setMinimumWidth(1);
    connect(m_group, &MultipleBtnGroup::idClicked, this, &CameraWgt_DataWidget_Title::cameraChosen);
}

void CameraWgt_DataWidget_Title::setSources(const CycleController* cycle, const CameraStation* station,
                                            const CameraSupervision* supervision) {
    m_cycle = cycle;
    m_station = station;
    m_supervision = supervision;
}

void CameraWgt_DataWidget_Title::refresh() {
    // Without a cycle the status keeps its last text. Station and supervision are not read here.
    if (m_cycle) m_runStatus->setText(runStatusText(m_camera, *m_cycle, liveParams().machineType));
}

void CameraWgt_DataWidget_Title::setSingleView(bool single) {
    m_cameraLabel->setVisible(!single);
    m_group->setVisible(single);
    // The label and the buttons differ in size hint, so the parent layout is asked to measure
    // again.
    updateGeometry();
}

bool CameraWgt_DataWidget_Title::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_cameraLabel && event->type() == QEvent::MouseButtonPress) emit cameraLabelPressed();
    // The press is passed on rather than consumed, so the label still receives it.
    return QWidget::eventFilter(watched, event);
}

QString CameraWgt_DataWidget_Title::detectionName(int d, int machineType) {
    // Machine types 1 and 2 name four detections and every other type names two. An index out of
    // range gives an empty name, which leaves two spaces in the status text.
    if (machineType == 1 || machineType == 2) {
        static const char* const sided[] = {"左成品", "左模腔", "右成品", "右模腔"};
        return d >= 0 && d < 4 ? QString::fromUtf8(sided[d]) : QString();
    }
    if (d == 0) return QStringLiteral("成品");
    if (d == 1) return QStringLiteral("模腔");
    return QString();
}

QString CameraWgt_DataWidget_Title::runStatusText(int camera, const CycleController& cycle, int machineType) {
    QString state;
    QString colour = QStringLiteral("#00FF00");
    // Learning and Stopped take precedence over the phase. Only in other run modes does the phase
    // choose between detecting, done and waiting, all shown in green.
    if (cycle.runMode() == CycleController::Learning) {
        state = QStringLiteral("取样中");
        colour = QStringLiteral("cyan");
    } else if (cycle.runMode() == CycleController::Stopped) {
        state = QStringLiteral("停止中");
        colour = QStringLiteral("#FF0000");
    } else if (cycle.displayPhase() == CycleController::Detecting) {
        state = QStringLiteral("检测中");
    } else if (cycle.displayPhase() == CycleController::DetectionDone) {
        state = QStringLiteral("检测完");
    } else {
        state = QStringLiteral("等待中");
    }
    QString text = QStringLiteral("%1号相机 %2 %3")
                       .arg(camera + 1)
                       .arg(detectionName(cycle.stage(), machineType), state);
    // Only the first slot with a positive delay counts, and a delay of 0.02 or less ends the
    // search without a number. For example, delays {0, 1.2345} append " 1.23", while {0.01, 2}
    // append nothing.
    for (int slot = 0; slot < kMaxDetections; ++slot) {
        const float left = cycle.delayRemaining(slot);
        if (left <= 0) continue;
        if (left > 0.02f) text += QLatin1Char(' ') + QString::number(double(left), 'g', 3);
        break;
    }
    // The font tag wraps the whole text; the normal title wraps this result again in a sized span.
    return QStringLiteral("<font style='color:%1;'>%2</font>").arg(colour, text);
}

}  // namespace mm
