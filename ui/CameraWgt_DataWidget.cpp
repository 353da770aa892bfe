/*
 * One camera's panel: a title bar that switches between a normal and an ROI-setting version, the
 * camera view passed in, and its result table, plus a floating button that hides and shows the
 * table. The view is reparented into the panel. Camera choices in either title and clicks on the
 * view are forwarded as sigChangeCameraLayout, which CameraWgtBox answers by calling
 * setSingleView. setScreenMode picks the title and hides the table and button while editing.
 */
#include "ui/CameraWgt_DataWidget.h"

#include "ui/CameraReportForm.h"
#include "ui/CameraWgtBox.h"
#include "ui/CameraWgt_DataWidget_Title_Normal.h"
#include "ui/CameraWgt_DataWidget_Title_SetROI.h"
#include "ui/CammerWidget.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>

namespace mm {

namespace {
// The hide button's width, and also the table's right reserve when the table sits beside the view.
constexpr int kHideWidth = 40;
}  // namespace

CameraWgt_DataWidget::CameraWgt_DataWidget(int camera, int cameraCount, CammerWidget* view, QWidget* parent)
    : QWidget(parent), m_camera(camera), m_view(view) {
    setObjectName(QStringLiteral("CameraPanel%1").arg(camera + 1));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(1);

    m_titles = new QStackedWidget(this);
    m_titles->setFixedHeight(CameraWgt_DataWidget_Title::kHeight);
    m_normal = new CameraWgt_DataWidget_Title_Normal(camera, cameraCount, m_titles);
    m_setRoi = new CameraWgt_DataWidget_Title_SetROI(camera, cameraCount, m_titles);
    m_titles->addWidget(m_normal);
    m_titles->addWidget(m_setRoi);
    layout->addWidget(m_titles);

    m_view->setParent(this);
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_report = new CameraReportForm(this);
    // Three rows of panels share a small screen's height: their tables give up half their
    // minimum height.
    if (CameraWgtBox::rowSizes(cameraCount).size() >= 3) m_report->table()->setMinimumHeight(100);
    // One camera, or more than three, puts the table beside the view at a ratio of 2:1; with two
    // or three cameras the table goes under the view at its own height, and the view takes the
    // extra space.
    m_sideBySide = cameraCount == 1 || cameraCount > 3;
    QBoxLayout* body = m_sideBySide ? static_cast<QBoxLayout*>(new QHBoxLayout)
                                    : static_cast<QBoxLayout*>(new QVBoxLayout);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(1);
    body->addWidget(m_view, 2);
    body->addWidget(m_report, m_sideBySide ? 1 : 0);
    // Beside the view the hide button stands over the table's right edge: the columns keep clear.
    if (m_sideBySide) m_report->setRightReserve(kHideWidth);
    layout->addLayout(body, 1);

    // The button is kept out of the layouts; placeHideButton positions it by hand.
    m_hide = new QPushButton(this);
    m_hide->setObjectName(QStringLiteral("btn_hide"));
    m_hide->setFixedSize(kHideWidth, 80);
    m_hide->setFocusPolicy(Qt::NoFocus);
    m_hide->setStyleSheet(QStringLiteral(
        "QPushButton#btn_hide{background-color: rgba(112,112,112,1);background-image: url(:/Arrow2LeftBold.png);"
        "background-repeat: no-repeat;background-position: center;border: 1px solid #262E34;"
        "border-radius: 4px 4px ;}QPushButton#btn_hide:hover{background-color: rgba(38,135,242,1);}"));
    connect(m_hide, &QPushButton::clicked, this, [this] {
        // Remembers the user's choice, so leaving an editing mode brings back the table only if it
        // was wanted.
        m_tableWanted = !m_tableWanted;
        m_report->setVisible(m_tableWanted);
    });

    for (CameraWgt_DataWidget_Title* t : {static_cast<CameraWgt_DataWidget_Title*>(m_normal),
                                          static_cast<CameraWgt_DataWidget_Title*>(m_setRoi)})
        connect(t, &CameraWgt_DataWidget_Title::cameraChosen, this, &CameraWgt_DataWidget::sigChangeCameraLayout);
    connect(m_view, &CammerWidget::click, this, &CameraWgt_DataWidget::sigChangeCameraLayout);
    placeHideButton();
}

CameraWgt_DataWidget_Title* CameraWgt_DataWidget::currentTitle() const {
    return m_titles->currentIndex() == 0 ? static_cast<CameraWgt_DataWidget_Title*>(m_normal)
                                         : static_cast<CameraWgt_DataWidget_Title*>(m_setRoi);
}

void CameraWgt_DataWidget::setSingleView(bool single) {
    m_single = single;
    m_normal->setSingleView(single);
    m_setRoi->setSingleView(single);
    // The camera buttons change the title's width: the panel must ask its layout again.
    m_titles->updateGeometry();
    m_view->setAllCamerasShown(!single);
}

void CameraWgt_DataWidget::setScreenMode(int mode) {
    m_mode = mode;
    // Modes 2 and above show the ROI title and hide both the table and the hide button.
    const bool editing = mode >= 2;
    m_titles->setCurrentIndex(editing ? 1 : 0);
    m_report->setVisible(!editing && m_tableWanted);
    m_hide->setVisible(!editing);
    // Applies the stored single-view state again, so that the newly shown title matches it.
    setSingleView(m_single);
}

void CameraWgt_DataWidget::refresh() {
    // Only the title currently in the stack is refreshed.
    currentTitle()->refresh();
    m_view->refresh();
}

void CameraWgt_DataWidget::setRows(const QVector<CameraReportRow>& rows) { m_report->setRows(rows); }

void CameraWgt_DataWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeHideButton();
}

void CameraWgt_DataWidget::placeHideButton() {
    // Flush with the right edge and centred vertically: a 400 px panel puts the button at y = 160;
    // raise keeps it above the table and the view.
    m_hide->move(width() - 40, (height() - 80) / 2);
    m_hide->raise();
}

}  // namespace mm
