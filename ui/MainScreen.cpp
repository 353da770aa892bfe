/*
 * Assembles the main screen: the camera box and menu column side by side, then the fault bar and
 * bottom dock, with one view and data panel for each camera station. It turns the cycle
 * controller's signals into screen modes, where 0 and 1 are the normal screen and 2 and up belong
 * to the area editor; setScreenMode spreads a mode to the panels, box, dock, menu and the
 * controller's screen flags. The zoom state m_zoom is shared by every view: the zoom buttons and
 * view presses change it, then all views repaint. The image chooser and area editor are joined
 * here so the editor's choices reach the chooser and its presses reach the editor.
 */
#include "ui/MainScreen.h"

#include "core/CameraStation.h"
#include "core/CycleController.h"
#include "inspection/TemplateLibrary.h"
#include "ui/CameraWgtBox.h"
#include "ui/CameraWgt_DataWidget.h"
#include "ui/CameraWgt_DataWidget_Title_Normal.h"
#include "ui/CameraWgt_DataWidget_Title_SetROI.h"
#include "ui/CammerWidget.h"
#include "ui/DottomDockWidget.h"
#include "ui/DrawROIWidget.h"
#include "ui/FaultBar.h"
#include "ui/ImagePickForm.h"
#include "ui/Main_MenuBtnWidget.h"
#include "ui/MenuBtnWidget.h"
#include "ui/StyleSheets.h"
#include "ui/ZoomButtons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace mm {

namespace {
// The screen the button rows were laid out for; smaller screens move them up.
constexpr int kLayoutHeight = 1080;
}  // namespace

MainScreen::MainScreen(const MainScreenSources& sources, QWidget* parent)
    : QWidget(parent), m_cycle(sources.cycle), m_stations(sources.stations) {
    initUiResources();
    setObjectName(QStringLiteral("MainScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_box = new CameraWgtBox(this);
    m_menu = new MenuBtnWidget(this);
    row->addWidget(m_box, 1);
    row->addWidget(m_menu);
    layout->addLayout(row, 1);
    // A null cycle controller is allowed throughout; the fault bar then gets no fault list.
    m_faultBar = new FaultBar(m_cycle ? &m_cycle->faults() : nullptr, this);
    layout->addWidget(m_faultBar);
    m_bottom = new DottomDockWidget(m_cycle, sources.signalState, sources.port, this);
    layout->addWidget(m_bottom);

    const int count = int(m_stations.size());
    for (int c = 0; c < count; ++c) {
        auto* view = new CammerWidget(*m_stations[size_t(c)], m_cycle);
        // supervisions may be shorter than the station list; cameras past its end get no
        // supervision.
        if (c < int(sources.supervisions.size())) view->setSupervision(sources.supervisions[size_t(c)]);
        view->setZoom(&m_zoom);
        // A press only stores the point in m_zoom; nothing repaints until a zoom step runs.
        connect(view, &CammerWidget::pressedAt, this, [this](const QPointF& at) { m_zoom.zoomPoint = at; });
        connect(view, &CammerWidget::pixelRead, this, [this](const QPoint& at, quint32 value) {
            m_readoutPoint = at;
            m_readoutValue = value;
        });
        auto* panel = new CameraWgt_DataWidget(c, count, view);
        m_panels.append(panel);
    }
    // A second pass, after every view and panel exists, hands each panel's titles their cycle,
    // station and supervision.
    for (CameraWgt_DataWidget* panel : m_panels) {
        const int c = panel->camera();
        const CameraSupervision* supervision =
            c < int(sources.supervisions.size()) ? sources.supervisions[size_t(c)] : nullptr;
        // Both the normal and the area-editing title get the same sources, cast to their common
        // base.
        for (CameraWgt_DataWidget_Title* title :
             {static_cast<CameraWgt_DataWidget_Title*>(panel->normalTitle()),
              static_cast<CameraWgt_DataWidget_Title*>(panel->setRoiTitle())})
            title->setSources(m_cycle, m_stations[size_t(c)], supervision);
    }
    m_box->setPanels(m_panels);
    connect(m_box, &CameraWgtBox::layoutChanged, this, [this](int index) {
        // A negative index means all cameras are shown; m_current then becomes cameraCount, which
        // panel() answers with null.
        m_current = index < 0 ? cameraCount() : index;
        // Zoom restarts on each layout change, since the views change size with it.
        m_zoom.reset();
        zoomChanged();
        // After the layout has placed the panels.
        QTimer::singleShot(0, this, &MainScreen::placeZoomButtons);
    });

    m_zoomButtons = new ZoomButtons(this);
    connect(m_zoomButtons, &ZoomButtons::pressed, this, [this](int which) {
        switch (which) {
        case ZoomButtons::Enlarge: MEnlargeScale(); break;
        case ZoomButtons::Restore: MRecovery(); break;
        case ZoomButtons::Reduce: MReductionScale(); break;
        case ZoomButtons::Up: SlotMoveT(); break;
        case ZoomButtons::Down: SlotMoveB(); break;
        case ZoomButtons::Left: SlotMoveL(); break;
        case ZoomButtons::Right: SlotMoveR(); break;
        default: break;
        }
    });

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("pLabMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral(
        "QLabel{color:#F24C3F;font-size:32px;background-color:rgba(30,30,30,220);border:5px solid white;}"));
    m_message->hide();

    // The area editor: its command column in the menu column, its image chooser dropping down
    // from the area-editing titles.
    m_chooser = new ImagePickForm(count, DrawROIWidget::detectionComboTexts(), this);
    // One chooser is shared by the area-editing title of every panel.
    for (CameraWgt_DataWidget* p : m_panels) p->setRoiTitle()->setImageChooser(m_chooser);
    AreaEditorContext editor;
    editor.screen = this;
    editor.cycle = m_cycle;
    editor.signalState = sources.signalState;
    editor.stations = m_stations;
    editor.chooser = m_chooser;
    areaEditor()->attach(editor);
    // The editor's recent-NG text goes to the area-editing title of the current panel.
    connect(areaEditor(), &DrawROIWidget::recentNgImg, this, &MainScreen::showEditorInfo);
    connect(areaEditor(), &DrawROIWidget::areaSettingLeft, this, [this] {
        // On leaving the area setting the screen falls back to the mode the cycle reports, or 0
        // without a cycle.
        setScreenMode(m_cycle ? m_cycle->alarmState() : 0);
    });
    connect(m_menu->mainMenu(), &Main_MenuBtnWidget::adjustArea, this, &MainScreen::SlotAdjustArea);

    if (m_cycle) {
        connect(m_cycle, &CycleController::detectionDone, this, &MainScreen::showResults);
        connect(m_cycle, &CycleController::enterNgReview, this, &MainScreen::openNgReview);
        connect(m_cycle, &CycleController::enterAreaSetting, this, &MainScreen::openAreaSetting);
        connect(m_cycle, &CycleController::leaveNgReview, this, &MainScreen::closeNgReview);
        connect(m_cycle, &CycleController::stateChanged, this, &MainScreen::followCycle);
        connect(m_cycle, &CycleController::showMessage, this, &MainScreen::showMessage);
        connect(m_cycle, &CycleController::hideMessage, this, &MainScreen::hideMessage);
        // The cycle holds a callback into this screen; the destructor clears it through
        // m_cycleAlive so the cycle cannot call into a destroyed screen.
        m_cycle->deleteAllTemplates = [this] { areaEditor()->SlotTempDeleteAll(); };
        m_cycleAlive = m_cycle;
    }
    // A single camera is shown alone; with more, -1 shows them all.
    showCamera(count == 1 ? 0 : -1);
    setScreenMode(m_cycle ? m_cycle->alarmState() : 0);
}

MainScreen::~MainScreen() {
    if (m_cycleAlive) m_cycleAlive->deleteAllTemplates = nullptr;
}

CameraWgt_DataWidget* MainScreen::panel(int camera) const {
    // Out-of-range cameras, including the all-cameras value cameraCount, give null, which every
    // caller checks.
    return camera >= 0 && camera < m_panels.size() ? m_panels[camera] : nullptr;
}

CammerWidget* MainScreen::view(int camera) const {
    CameraWgt_DataWidget* p = panel(camera);
    return p ? p->view() : nullptr;
}

void MainScreen::showCamera(int index) { m_box->slotChangeCameraLayout(index); }

DrawROIWidget* MainScreen::areaEditor() const { return m_menu->areaEditor(); }

void MainScreen::setScreenMode(int mode) {
    m_mode = mode;
    for (CameraWgt_DataWidget* p : m_panels) p->setScreenMode(mode);
    // Entering the area setting puts the template line of the edited detection into every panel's
    // title.
    if (mode == CycleController::AreaSetting) showTemplateLines(areaEditor()->editedDetection());
    // Re-applying the shown camera makes the box lay the panels out again for the new mode.
    m_box->slotChangeCameraLayout(m_box->shownCamera());
    // The bottom dock shows only in the normal modes 0 and 1, and the controller's flag marks the
    // editor as up from mode 2.
    m_bottom->setVisible(mode < 2);
    m_menu->setScreenMode(mode);
    if (m_cycle) m_cycle->screens.areaEditorShown = mode >= 2;
    // Back in a normal mode the chooser hides and an open area editor is closed.
    if (mode < 2) {
        m_chooser->hide();
        if (areaEditor()->mode() != DrawROIWidget::Closed) areaEditor()->close();
    }
}

void MainScreen::showTemplateLines(int detection) {
    // A detection outside 0..kMaxDetections-1 leaves every title as it is.
    if (detection < 0 || detection >= kMaxDetections) return;
    for (CameraWgt_DataWidget* p : m_panels) {
        const int c = p->camera();
        const TemplateLibrary& lib = m_stations[size_t(c)]->templates();
        p->setRoiTitle()->setInfo(CameraWgt_DataWidget_Title_SetROI::templateLine(c, detection, lib.currentTemplate,
                                                                                  lib.templateTotal(detection)));
    }
}

void MainScreen::showEditorInfo(const QString& text) {
    CameraWgt_DataWidget* p = panel(m_current);
    if (!p) return;
    p->setRoiTitle()->setInfo(text);
    p->titles()->setCurrentWidget(p->setRoiTitle());
}

void MainScreen::SlotAdjustArea() {
    if (m_cycle) {
        const CycleController::ScreenFlags& f = m_cycle->screens;
        // Refused while settings, the area editor, the order dialog or the IO name dialog is up,
        // or during an alarm; also below, when the screen is already in an editor mode.
        if (f.settingsShown || f.areaEditorShown || f.orderDialogShown || f.ioNameDialogShown ||
            m_cycle->alarmState() == CycleController::Alarm)
            return;
    }
    if (m_mode >= 2) return;
    DrawROIWidget* editor = areaEditor();
    // An installed loginCheck can veto the entry; an empty one lets it through.
    if (editor->loginCheck && !editor->loginCheck()) return;
    m_chooser->chooseSource(DrawROIWidget::Templates);
    // m_current may equal cameraCount when all cameras show, and then the all-cameras button is
    // marked.
    m_chooser->chooseCamera(m_current);
    editor->prepare(DrawROIWidget::AreaSetting);
    if (m_cycle) m_cycle->enterAreaSettingByOperator();
    setScreenMode(CycleController::AreaSetting);
}

void MainScreen::openNgReview() {
    // The alarm shows every camera, or the only one.
    showCamera(cameraCount() == 1 ? 0 : -1);
    m_chooser->chooseSource(DrawROIWidget::Live);
    m_chooser->chooseCamera(m_current);
    areaEditor()->prepare(DrawROIWidget::NgReview);
    setScreenMode(CycleController::Alarm);
    showResults();
}

void MainScreen::closeNgReview() {
    areaEditor()->close();
    // The mode is capped at ResultShown, so leaving the review never lands in an editor mode even
    // if the cycle still reports one.
    setScreenMode(m_cycle ? std::min<int>(m_cycle->alarmState(), CycleController::ResultShown) : 0);
}

void MainScreen::openAreaSetting() {
    m_chooser->chooseSource(DrawROIWidget::Templates);
    m_chooser->chooseCamera(m_current);
    areaEditor()->prepare(DrawROIWidget::AreaSetting);
    setScreenMode(CycleController::AreaSetting);
}

void MainScreen::followCycle() {
    if (!m_cycle) return;
    const int wanted = m_cycle->alarmState();
    // Modes 0 and 1 look the same; the screen changes only between them and the editor's modes.
    const bool editor = wanted >= 2;
    // Example: a change from 0 to 1 only updates m_mode; one from 1 to 2, or from 2 to 3, rebuilds
    // the screen through setScreenMode.
    if (editor != (m_mode >= 2) || (editor && wanted != m_mode)) setScreenMode(wanted);
    else m_mode = wanted;
    // During an alarm the result tables are rebuilt each time the state is reported again.
    if (wanted == CycleController::Alarm) showResults();
}

void MainScreen::showResults() {
    // The cycle's stage is passed on to buildRows; without a cycle it is 0.
    const int d = m_cycle ? m_cycle->stage() : 0;
    for (CameraWgt_DataWidget* p : m_panels) {
        const CameraStation& s = *m_stations[size_t(p->camera())];
        p->setRows(CameraReportForm_Model::buildRows(s.savedParams(), s.result(), d));
        // The verdict label follows every judgement at once, also while the editor's title hides it.
        p->normalTitle()->showVerdict(s.verdictOk());
        p->view()->update();
    }
}

void MainScreen::refresh() {
    m_bottom->describePart1()->update();
    m_bottom->refreshLatency();
    // Hidden panels skip their refresh.
    for (CameraWgt_DataWidget* p : m_panels)
        if (p->isVisible()) p->refresh();
}

void MainScreen::showMessage(const QString& text) {
    m_message->setText(text);
    // The message box is at most 750 x 370 and shrinks with the screen, then is centred: on 1920 x
    // 1080 it sits at (585, 355).
    m_message->resize(std::min(750, width()), std::min(370, height()));
    m_message->move((width() - m_message->width()) / 2, (height() - m_message->height()) / 2);
    m_message->show();
    m_message->raise();
}

void MainScreen::hideMessage() { m_message->hide(); }

void MainScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_chooser->fitTo(height());
    placeZoomButtons();
    // A message already showing is sized and centred again for the new screen size.
    if (m_message->isVisible()) showMessage(m_message->text());
}

void MainScreen::placeZoomButtons() {
    // Along the right edge of the picture shown alone, or of the camera area.
    int right = m_box->mapTo(this, QPoint(m_box->width(), 0)).x();
    if (CammerWidget* v = view(m_box->shownCamera())) right = v->mapTo(this, QPoint(v->width(), 0)).x();
    // Example: a 768 px high screen gives 768 / 1080, about 0.71; screens 1080 px or taller keep
    // 1.
    const double yFactor = std::min(1.0, double(height()) / kLayoutHeight);
    m_zoomButtons->place(right - 74, yFactor);
}

// ---- zoom ----------------------------------------------------------------------------------

QSizeF MainScreen::zoomViewSize() const {
    // Uses the size of the first visible panel's view; with none visible the size is empty.
    for (CameraWgt_DataWidget* p : m_panels)
        if (p->isVisible()) return QSizeF(p->view()->size());
    return QSizeF();
}

void MainScreen::zoomChanged() {
    // Every view repaints, hidden ones too, because they all read the same zoom state.
    for (CameraWgt_DataWidget* p : m_panels) p->view()->update();
}

void MainScreen::MEnlargeScale() {
    // The first press only opens the column of zoom buttons.
    if (!m_zoomButtons->expanded()) {
        m_zoomButtons->showAll();
        return;
    }
    m_zoom.enlarge(zoomViewSize());
    zoomChanged();
}

void MainScreen::MRecovery() {
    m_zoom.reset();
    zoomChanged();
}

void MainScreen::MReductionScale() {
    m_zoom.reduce(zoomViewSize());
    zoomChanged();
}

void MainScreen::SlotMoveT() {
    // Each move passes one step of -1, 0 or 1 per axis; up is y -1 and left is x -1.
    m_zoom.move(0, -1, zoomViewSize());
    zoomChanged();
}

void MainScreen::SlotMoveB() {
    m_zoom.move(0, 1, zoomViewSize());
    zoomChanged();
}

void MainScreen::SlotMoveL() {
    m_zoom.move(-1, 0, zoomViewSize());
    zoomChanged();
}

void MainScreen::SlotMoveR() {
    m_zoom.move(1, 0, zoomViewSize());
    zoomChanged();
}

}  // namespace mm
