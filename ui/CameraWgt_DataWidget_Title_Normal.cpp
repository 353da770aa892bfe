/*
 * Extends the common title with a counts label and a large OK/NG verdict label, all in one row.
 * refresh reads the frame rate from the supervision and the NG and total counters from a record
 * table. fitTexts then picks one font size and line count that lets both the counts and the run
 * status fit the width left by the camera name and the verdict; a resize runs fitTexts again. The
 * chosen fit is cached in m_fit and searched again only when the width or an unsized text changes.
 */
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

#include <algorithm>

namespace mm {

namespace {
// The page style sheet's selectors address the verdict label by this object name.
const char* const kResultName = "_lab_result";
// The title texts shrink from the size of the screens' labels down to what is still legible.
constexpr int kLargestPx = 22;
constexpr int kSmallestPx = 9;
// This is the layout spacing, and fitTexts subtracts it when it works out the free width.
constexpr int kSpacing = 10;

QString sized(int px, const QString& html) {
    return QStringLiteral("<span style='font-size:%1px;'>%2</span>").arg(px).arg(html);
}

// The run status on two lines: the camera above, the detection and state below.
QString statusOnTwoLines(const QString& html) {
    // The first space after the font tag's '>' ends the camera part. For example, "…>1号相机 成品
    // 检测中</font>" becomes "…>1号相机<br>成品 检测中</font>". Text without a tag or a space stays on one
    // line.
    const int body = html.indexOf(QLatin1Char('>'));
    const int gap = html.indexOf(QLatin1Char(' '), body + 1);
    if (body < 0 || gap < 0) return html;
    return html.left(gap) + QStringLiteral("<br>") + html.mid(gap + 1);
}
}  // namespace

CameraWgt_DataWidget_Title_Normal::CameraWgt_DataWidget_Title_Normal(int camera, int cameraCount, QWidget* parent)
    : CameraWgt_DataWidget_Title(camera, cameraCount, parent) {
    setObjectName(QStringLiteral("CameraWgt_DataWidget_Title_Normal"));
    m_report = new QLabel(this);
    m_report->setObjectName(QStringLiteral("_lab_detectreport"));
    m_report->setTextFormat(Qt::RichText);
    m_report->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A minimum width of 1 lets the expanding counts label shrink below its text's width.
    m_report->setMinimumWidth(1);
    m_result = new QLabel(this);
    m_result->setObjectName(QString::fromLatin1(kResultName));
    m_result->setMinimumSize(100, 50);
    m_result->setAlignment(Qt::AlignCenter);
    m_result->setProperty("isok", false);
    m_result->setStyleSheet(QStringLiteral("QLabel{color:white;background-color:#4CAF50;font-size:45px}"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    layout->addWidget(m_cameraLabel);
    layout->addWidget(m_group, 0, Qt::AlignTop);
    layout->addWidget(m_report, 1);
    layout->addWidget(m_runStatus);
    layout->addWidget(m_result);
    // The sheet is set on the whole title, so its selectors reach the child labels by object name.
    setStyleSheet(pageStyleSheet());
}

QString CameraWgt_DataWidget_Title_Normal::pageStyleSheet() const {
    return baseStyleSheet() + QStringLiteral("QWidget{background-color:#353D45;outline:0px;border:none;}") +
           QStringLiteral("QLabel#%1{color:white;background-color:#4CAF50;font-size:45px;text-align:center;}"
                          "QLabel#%1[isok = false]{color:white;background-color:#F44336;font-size:45px;"
                          "text-align:center;}")
               .arg(QString::fromLatin1(kResultName));
}

QString CameraWgt_DataWidget_Title_Normal::reportText(int frames, unsigned ng, unsigned total, bool twoLines) {
    // Counts are formatted as qint64, so an unsigned count above the int range still prints as a
    // positive number.
    auto word = [](const QString& w) { return QStringLiteral("<font style='color:white;'>%1</font>").arg(w); };
    auto number = [](qint64 n) { return QStringLiteral("<font style='color:cyan;'>%1</font>").arg(n); };
    return word(QStringLiteral("帧率 ")) + number(frames) + word(QStringLiteral(" ")) + word(QStringLiteral("NG数 ")) +
           number(ng) + (twoLines ? QStringLiteral("<br>") : word(QStringLiteral(" "))) + word(QStringLiteral("总数 ")) +
           number(total) + word(QStringLiteral(" "));
}

void CameraWgt_DataWidget_Title_Normal::resizeEvent(QResizeEvent* event) {
    CameraWgt_DataWidget_Title::resizeEvent(event);
    fitTexts();
}

void CameraWgt_DataWidget_Title_Normal::fitTexts() {
    // This unsized one-line text is used only to notice a change in the counts.
    const QString report = reportText(m_frames, m_ng, m_total);
    // The base class writes the run status unsized; a sized one is this function's own.
    const QString shown = m_runStatus->text();
    // After a fit the label holds a sized text, and refresh writes the status back unsized through
    // the base class. An unsized text is therefore new input, while a sized one means the cached
    // status is still current, as after a resize.
    const QString status = shown.startsWith(QLatin1String("<span")) ? m_fit.status : shown;
    // In the multi-camera view the name is the label; in the single view it is the button group.
    QWidget* name = m_cameraLabel->isVisibleTo(this) ? static_cast<QWidget*>(m_cameraLabel) : m_group;
    const int nameWidth = name->isVisibleTo(this) ? name->sizeHint().width() : 0;
    const int resultWidth = std::max(m_result->minimumWidth(), m_result->sizeHint().width());
    // Three spacings separate the four visible widgets. For example, width 800, name 90 and
    // verdict 100 leave 800-90-100-30 = 580 for the counts and status together.
    const int available = width() - nameWidth - resultWidth - 3 * kSpacing;
    if (m_fit.width != available || m_fit.report != report || m_fit.status != status) {
        m_fit.width = available;
        m_fit.report = report;
        m_fit.status = status;
        // If nothing fits, these defaults stay: the smallest size on two lines.
        m_fit.px = kSmallestPx;
        m_fit.twoLines = true;
        bool found = false;
        // Sizes run from 22 down to 9, with one line tried before two at each size. The first pair
        // whose summed widths fit and whose heights both stay within the title is kept.
        for (int size = kLargestPx; size >= kSmallestPx && !found; --size) {
            for (bool lines : {false, true}) {
                m_report->setText(sized(size, reportText(m_frames, m_ng, m_total, lines)));
                m_runStatus->setText(sized(size, lines ? statusOnTwoLines(status) : status));
                const QSize r = m_report->sizeHint(), st = m_runStatus->sizeHint();
                if (r.width() + st.width() <= available && r.height() <= height() && st.height() <= height()) {
                    m_fit.px = size;
                    m_fit.twoLines = lines;
                    found = true;
                    break;
                }
            }
        }
    }
    // The search leaves the last size it tried in the labels, and an unchanged fit must still be
    // written over a freshly unsized status, so the texts are set again from m_fit.
    m_report->setText(sized(m_fit.px, reportText(m_frames, m_ng, m_total, m_fit.twoLines)));
    m_runStatus->setText(sized(m_fit.px, m_fit.twoLines ? statusOnTwoLines(status) : status));
    // The run status takes what it needs; the counts take the rest.
    m_runStatus->setMinimumWidth(m_runStatus->sizeHint().width());
}

void CameraWgt_DataWidget_Title_Normal::showVerdict(bool ok) {
    // m_resultChanges starts at 0, so the first call always writes the label. After that only a
    // different verdict does, which keeps resultChanges a count of real changes.
    if (m_result->property("isok").toBool() == ok && m_resultChanges > 0) return;
    m_result->setText(ok ? QStringLiteral("OK") : QStringLiteral("NG"));
    // The colour comes from the label's own style sheet; the isok property is updated as well so
    // that the page's [isok] rules agree.
    m_result->setStyleSheet(
        ok ? QStringLiteral("QLabel#_lab_result{color:white;background-color:#4CAF50;font-size:45px;text-align:center;}")
           : QStringLiteral(
                 "QLabel#_lab_result{color:white;background-color:#F44336;font-size:45px;text-align:center;}"));
    m_result->setProperty("isok", ok);
    ++m_resultChanges;
}

void CameraWgt_DataWidget_Title_Normal::refresh() {
    CameraWgt_DataWidget_Title::refresh();
    // Without a supervision the frame rate shows 0.
    const int frames = m_supervision ? m_supervision->framesLastSecond() : 0;
    unsigned ng = 0, total = 0;
    // The index is checked before it is used in the per-camera counter arrays; a camera out of
    // range shows zero counts.
    if (m_camera >= 0 && m_camera < kMaxCameras) {
        // The counters of the table the cycle counts in.
        const ImageRecordTable& table = m_cycle ? m_cycle->records() : imageRecordTable();
        // The counters are atomics, so they are read with load.
        ng = table.cameraNg[size_t(m_camera)].load();
        total = table.cameraTotal[size_t(m_camera)].load();
    }
    m_frames = frames;
    m_ng = ng;
    m_total = total;
    // This comes after the base refresh because fitTexts takes the unsized status that the base
    // refresh just wrote.
    fitTexts();
    // Without a station the verdict label keeps whatever it shows.
    if (m_station) showVerdict(m_station->verdictOk());
}

}  // namespace mm
