#include "ui/CameraWgt_DataWidget_Title_Normal.h"

#include "cameras/CameraSupervision.h"
#include "core/CameraStation.h"
#include "core/CycleController.h"
#include "records/ImageRecordTable.h"
#include "ui/MultipleBtnGroup.h"
#include "ui/StyleSheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

namespace mm {

namespace {
const char* const kResultName = "_lab_result";
}

CameraWgt_DataWidget_Title_Normal::CameraWgt_DataWidget_Title_Normal(int camera, int cameraCount, QWidget* parent)
    : CameraWgt_DataWidget_Title(camera, cameraCount, parent) {
    setObjectName(QStringLiteral("CameraWgt_DataWidget_Title_Normal"));
    m_report = new QLabel(this);
    m_report->setObjectName(QStringLiteral("_lab_detectreport"));
    m_report->setTextFormat(Qt::RichText);
    m_report->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_report->setMinimumWidth(1);
    m_result = new QLabel(this);
    m_result->setObjectName(QString::fromLatin1(kResultName));
    m_result->setMinimumSize(100, 50);
    m_result->setAlignment(Qt::AlignCenter);
    m_result->setProperty("isok", false);
    m_result->setStyleSheet(QStringLiteral("QLabel{color:white;background-color:#4CAF50;font-size:45px}"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_cameraLabel);
    layout->addWidget(m_group, 0, Qt::AlignTop);
    layout->addWidget(m_report, 1);
    layout->addWidget(m_runStatus);
    layout->addWidget(m_result);
    setStyleSheet(pageStyleSheet());
}

QString CameraWgt_DataWidget_Title_Normal::pageStyleSheet() const {
    return baseStyleSheet() + QStringLiteral("QWidget{background-color:#353D45;outline:0px;border:none;}") +
           QStringLiteral("QLabel#%1{color:white;background-color:#4CAF50;font-size:45px;text-align:center;}"
                          "QLabel#%1[isok = false]{color:white;background-color:#F44336;font-size:45px;"
                          "text-align:center;}")
               .arg(QString::fromLatin1(kResultName));
}

QString CameraWgt_DataWidget_Title_Normal::reportText(int frames, unsigned ng, unsigned total) {
    auto word = [](const QString& w) { return QStringLiteral("<font style='color:white;'>%1</font>").arg(w); };
    auto number = [](qint64 n) { return QStringLiteral("<font style='color:cyan;'>%1</font>").arg(n); };
    return word(QStringLiteral("帧率 ")) + number(frames) + word(QStringLiteral(" ")) + word(QStringLiteral("NG数 ")) +
           number(ng) + word(QStringLiteral(" ")) + word(QStringLiteral("总数 ")) + number(total) +
           word(QStringLiteral(" "));
}

void CameraWgt_DataWidget_Title_Normal::showVerdict(bool ok) {
    if (m_result->property("isok").toBool() == ok && m_resultChanges > 0) return;
    m_result->setText(ok ? QStringLiteral("OK") : QStringLiteral("NG"));
    m_result->setStyleSheet(
        ok ? QStringLiteral("QLabel#_lab_result{color:white;background-color:#4CAF50;font-size:45px;text-align:center;}")
           : QStringLiteral(
                 "QLabel#_lab_result{color:white;background-color:#F44336;font-size:45px;text-align:center;}"));
    m_result->setProperty("isok", ok);
    ++m_resultChanges;
}

void CameraWgt_DataWidget_Title_Normal::refresh() {
    CameraWgt_DataWidget_Title::refresh();
    const int frames = m_supervision ? m_supervision->framesLastSecond() : 0;
    unsigned ng = 0, total = 0;
    if (m_camera >= 0 && m_camera < kMaxCameras) {
        // The counters of the table the cycle counts in.
        const ImageRecordTable& table = m_cycle ? m_cycle->records() : imageRecordTable();
        ng = table.cameraNg[size_t(m_camera)].load();
        total = table.cameraTotal[size_t(m_camera)].load();
    }
    m_report->setText(reportText(frames, ng, total));
    if (m_station) showVerdict(m_station->verdictOk());
}

}  // namespace mm
