/*
 * Runs the area editor's side column: a stack of buttons and three combos that drive the main
 * screen's camera views. Which items are visible depends on the picture source, the page and
 * whether NG review is active. attach must come before editing, since it supplies the screen,
 * cycle controller, stations and chooser; without a screen, view actions return early. prepare
 * enters a mode, resets each station's working parameters and masks from the saved ones, and picks
 * a source. Every source, camera and detection change passes through SlotChangeSource, which
 * resets the views, loads the source's picture and refreshes the page last. close clears the
 * views.
 */
#include "ui/DrawROIWidget.h"

#include "core/CameraStation.h"
#include "core/CycleController.h"
#include "inspection/TemplateLibrary.h"
#include "params/SystemParams.h"
#include "records/ImageRecordTable.h"
#include "service/DialogService.h"
#include "text/TextTable.h"
#include "ui/CameraWgt_DataWidget_Title_SetROI.h"
#include "ui/CammerWidget.h"
#include "ui/ComboBox.h"
#include "ui/ImagePickForm.h"
#include "ui/MainScreen.h"
#include "ui/StyleSheets.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mm {

namespace {

// Object names of all column items. SlotChangePage hides every name listed here and then shows the
// subset that visibleItems returns, so an item missing from this list falls outside the page
// logic.
const char* const kItems[] = {
    "pCButtonReturn",     "pComboChangeSource",   "pComboChangeCamera", "pComboChangeDetect",
    "pCButtonChangeOp",   "pCButtonEditArea",     "pCButtonNoCheckCur", "pCButtonDrawRect",
    "pCButtonTempLast",   "pCButtonAddTemp",      "pCButtonDrawCircle", "pCButtonTempNext",
    "pCButtonDrawPloygn", "pCButtonTempDeleteCur", "pCButtonDrawHand",  "pCButtonCopyArea",
    "pCButtonDeleteROI",  "pCButtonReCheck",      "pCButtonDeleteAllROI", "pCButtonAutoChange",
    "pCButtonDeleteIgnore", "pCButtonIgnoreAlarm",
};

// Machine types 1 and 2 work with four detections, left and right, instead of two.
bool twoColourOrTurntable() { return liveParams().machineType == 1 || liveParams().machineType == 2; }

// Four-channel images are wrapped as RGB32 and copied, so the result outlives the Mat. Every other
// type is wrapped as 8-bit grey, and convertToFormat also produces a separate image.
QImage toRgb32(const cv::Mat& image) {
    if (image.empty()) return QImage();
    if (image.type() == CV_8UC4)
        return QImage(image.data, image.cols, image.rows, int(image.step), QImage::Format_RGB32).copy();
    return QImage(image.data, image.cols, image.rows, int(image.step), QImage::Format_Grayscale8)
        .convertToFormat(QImage::Format_RGB32);
}

}  // namespace

DrawROIWidget::DrawROIWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("_DrawROI_MenuBtn"));
    setAttribute(Qt::WA_StyledBackground);
    // Without a session, both checks let the action through.
    loginCheck = [] { return session() ? session()->requireLogin() : true; };
    protectedCheck = [](ProtectedAction action) { return session() ? session()->requireLoginFor(action) : true; };
    buildColumn();
}

// ---- the column ----------------------------------------------------------------------------

QPushButton* DrawROIWidget::addButton(const QString& name, const QString& text, void (DrawROIWidget::*slot)()) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setMinimumHeight(kItemHeight);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    b->setFocusPolicy(Qt::NoFocus);
    // layout() is the column built in buildColumn, so addButton and addCombo work only after that
    // layout exists.
    layout()->addWidget(b);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
}

ComboBox* DrawROIWidget::addCombo(const QString& name) {
    auto* c = new ComboBox(this);
    c->setObjectName(name);
    c->setMinimumHeight(kItemHeight);
    c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Taller list rows for touch use, set on the QListView that ComboBox installs as its pop-up.
    c->view()->setStyleSheet(QStringLiteral("QListView::item{height:%1px;}").arg(kComboRowHeight));
    layout()->addWidget(c);
    return c;
}

void DrawROIWidget::buildColumn() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 1);
    column->setSpacing(1);
    QFont font(QStringLiteral("SimHei"));
    font.setPixelSize(16);
    setFont(font);

    addButton(QStringLiteral("pCButtonReturn"), QStringLiteral("完成设定"), &DrawROIWidget::SlotReturn);
    m_sourceCombo = addCombo(QStringLiteral("pComboChangeSource"));
    m_cameraCombo = addCombo(QStringLiteral("pComboChangeCamera"));
    m_detectCombo = addCombo(QStringLiteral("pComboChangeDetect"));
    addButton(QStringLiteral("pCButtonChangeOp"), QStringLiteral("查看模板"), &DrawROIWidget::SlotChangeOp);
    // Both this button and the view-template button toggle the page. visibleItems shows edit-area
    // on page 0 and view-template on page 1.
    addButton(QStringLiteral("pCButtonEditArea"), QStringLiteral("增减区域"), &DrawROIWidget::SlotChangeOp);
    addButton(QStringLiteral("pCButtonNoCheckCur"), QStringLiteral("不检测此模"), &DrawROIWidget::SlotNoCheckCur);
    addButton(QStringLiteral("pCButtonDrawRect"), QStringLiteral("画矩形"), &DrawROIWidget::SlotDrawRect);
    m_previous = addButton(QStringLiteral("pCButtonTempLast"), QStringLiteral("上一张图片"), &DrawROIWidget::SlotTempLast);
    addButton(QStringLiteral("pCButtonAddTemp"), QStringLiteral("添加为模板"), &DrawROIWidget::SlotAddTemp);
    addButton(QStringLiteral("pCButtonDrawCircle"), QStringLiteral("画圆形"), &DrawROIWidget::SlotDrawCircle);
    m_next = addButton(QStringLiteral("pCButtonTempNext"), QStringLiteral("下一张图片"), &DrawROIWidget::SlotTempNext);
    m_polygon = addButton(QStringLiteral("pCButtonDrawPloygn"), QStringLiteral("画多边形"), &DrawROIWidget::SlotDrawPloygn);
    addButton(QStringLiteral("pCButtonTempDeleteCur"), QStringLiteral("删除当前模板"), &DrawROIWidget::SlotTempDeleteCur);
    addButton(QStringLiteral("pCButtonDrawHand"), QStringLiteral("画手势区域"), &DrawROIWidget::SlotDrawHand);
    addButton(QStringLiteral("pCButtonCopyArea"), QStringLiteral("复制当前区域"), &DrawROIWidget::SlotCopyArea);
    addButton(QStringLiteral("pCButtonDeleteROI"), QStringLiteral("删除选中区域"), &DrawROIWidget::SlotDeleteROI);
    addButton(QStringLiteral("pCButtonReCheck"), QStringLiteral("重新检测"), &DrawROIWidget::SlotReCheck);
    addButton(QStringLiteral("pCButtonDeleteAllROI"), QStringLiteral("删除全部区域"), &DrawROIWidget::SlotDeleteAllROI);
    addButton(QStringLiteral("pCButtonAutoChange"), QStringLiteral("实时↔模板"), &DrawROIWidget::SlotAutoChange);
    addButton(QStringLiteral("pCButtonDeleteIgnore"), tz("删除忽略点"), &DrawROIWidget::SlotDeleteIgnore);
    addButton(QStringLiteral("pCButtonIgnoreAlarm"), tz("忽略警报点"), &DrawROIWidget::SlotIgnoreAlarm);
    column->addStretch();

    // The operator's choice in a combo runs the slot; the editor's own settings of the combos do not.
    connect(m_sourceCombo, QOverload<int>::of(&QComboBox::activated), this, &DrawROIWidget::SlotChangeSource);
    connect(m_cameraCombo, QOverload<int>::of(&QComboBox::activated), this, &DrawROIWidget::SlotChangeCamera);
    connect(m_detectCombo, QOverload<int>::of(&QComboBox::activated), this, &DrawROIWidget::SlotChangeDetect);
    setStyleSheet(baseStyleSheet() + QStringLiteral(
        "QWidget#_DrawROI_MenuBtn{background-color:#353D45;}"
        "QPushButton{font-size:16px;font-family:SimHei;color:#FFFFFF;background-color:#4F5963;}"
        "QPushButton:pressed{background-color:#2687F2;}"
        "QComboBox{font-size:16px;font-family:SimHei;color:#FFFFFF;background-color:#4F5963;}"));
    // Fills the combos so the first page has its texts; attach fills them again later.
    fillCombos();
    // Applies the initial source and page to the column.
    SlotChangePage();
}

void DrawROIWidget::fillCombos() {
    m_sourceCombo->clear();
    m_sourceCombo->addItems({QStringLiteral("模板"), QStringLiteral("实时画面"), QStringLiteral("最近NG图"),
                             QStringLiteral("OK图片记录"), QStringLiteral("NG图片记录")});
    m_cameraCombo->clear();
    // One entry per camera, plus a last "all cameras" entry whose index equals cameraCount.
    // SlotChangeCamera and switchCamera treat that index as all cameras.
    for (int c = 0; c < cameraCount(); ++c) m_cameraCombo->addItem(QStringLiteral("%1 号相机").arg(c + 1));
    m_cameraCombo->addItem(QStringLiteral("全部相机"));
    m_detectCombo->clear();
    m_detectCombo->addItems(detectionComboTexts());
}

QStringList DrawROIWidget::detectionComboTexts() {
    if (twoColourOrTurntable())
        return {QStringLiteral("左成品检测"), QStringLiteral("左模腔检测"), QStringLiteral("右成品检测"),
                QStringLiteral("右模腔检测")};
    return {QStringLiteral("成品检测"), QStringLiteral("模腔检测")};
}

QString DrawROIWidget::detectionName(int d) {
    if (twoColourOrTurntable()) {
        static const char* const names[] = {"左成品", "左模腔", "右成品", "右模腔"};
        // Indexes out of range give an empty name.
        return d >= 0 && d < 4 ? tz(names[d]) : QString();
    }
    if (d == 0) return tz("成品");
    if (d == 1) return tz("模腔");
    return QString();
}

void DrawROIWidget::setComboIndex(ComboBox* combo, int index) {
    // The blocker keeps setCurrentIndex from emitting the combo's signals. activated fires only on
    // the operator's choice in any case, so the editor's slots never run from this call.
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(index);
}

QPushButton* DrawROIWidget::button(const QString& name) const { return findChild<QPushButton*>(name); }

ComboBox* DrawROIWidget::combo(const QString& name) const { return findChild<ComboBox*>(name); }

QStringList DrawROIWidget::itemNames() {
    QStringList names;
    for (const char* n : kItems) names << QLatin1String(n);
    return names;
}

// The result depends only on the arguments and lists the items in the order they are appended. The
// camera combo is included only when there is more than one camera; otherwise an empty placeholder
// takes its place and is removed at the end.
QStringList DrawROIWidget::visibleItems(int source, int page, bool ngReview, int cameraCount) {
    QStringList shown;
    const QString cameras = cameraCount > 1 ? QStringLiteral("pComboChangeCamera") : QString();
    auto add = [&shown](std::initializer_list<const char*> names) {
        for (const char* n : names) shown << QLatin1String(n);
    };
    switch (source) {
    case Templates:
        add({"pCButtonReturn", "pComboChangeSource"});
        shown << cameras;
        add({"pComboChangeDetect"});
        if (page == 0) {
            add({"pCButtonEditArea", "pCButtonTempLast", "pCButtonTempNext", "pCButtonTempDeleteCur"});
            // In NG review, the template page also offers switching back to the live picture.
            if (ngReview) add({"pCButtonAutoChange"});
        } else {
            add({"pCButtonChangeOp", "pCButtonDrawRect", "pCButtonDrawCircle", "pCButtonDrawPloygn",
                 "pCButtonDrawHand", "pCButtonCopyArea", "pCButtonDeleteROI", "pCButtonDeleteAllROI",
                 "pCButtonDeleteIgnore"});
        }
        break;
    case Live:
        add({"pComboChangeSource"});
        shown << cameras;
        // In NG review, the live page carries the alarm actions; otherwise it offers only the way
        // out.
        if (ngReview)
            add({"pCButtonAddTemp", "pCButtonNoCheckCur", "pCButtonAutoChange", "pCButtonReCheck",
                 "pCButtonIgnoreAlarm"});
        else
            add({"pCButtonReturn"});
        break;
    case RecentNg:
        add({"pComboChangeSource"});
        shown << cameras;
        add({"pComboChangeDetect", "pCButtonReturn", "pCButtonTempLast", "pCButtonTempNext", "pCButtonAddTemp"});
        break;
    case OkRecords:
    case NgRecords:
        add({"pComboChangeSource"});
        shown << cameras;
        add({"pComboChangeDetect", "pCButtonReturn", "pCButtonTempLast", "pCButtonTempNext"});
        break;
    default:
        // Nothing chosen (after a re-check that left the alarm standing): the way out and the
        // choice of a picture stay.
        add({"pCButtonReturn", "pComboChangeSource"});
        break;
    }
    // Drops the empty entry that a single camera leaves in place of the camera combo.
    shown.removeAll(QString());
    return shown;
}

void DrawROIWidget::SlotChangePage() {
    // Everything is hidden first, so no item of the previous page lingers.
    for (const QString& name : itemNames())
        if (QWidget* w = findChild<QWidget*>(name)) w->hide();
    // A hidden column stays empty until SlotShowHide toggles it back.
    if (m_hidden) return;
    // Sized before they show: a shown item takes its place in the column at once.
    const QStringList names = visibleItems(m_source, m_page, m_mode == NgReview, cameraCount());
    fitItems(names);
    for (const QString& name : names)
        if (QWidget* w = findChild<QWidget*>(name)) w->show();
}

void DrawROIWidget::fitItems(const QStringList& names) {
    QList<QWidget*> items;
    for (const QString& name : names)
        if (QWidget* w = findChild<QWidget*>(name)) items << w;
    if (items.isEmpty()) return;
    // The height the main window gives the column, not the one the items would ask for.
    const int available = parentWidget() ? parentWidget()->height() : height();
    const QMargins margins = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    const int n = int(items.size());
    // Gives each item an equal share of the height after margins and spacing. For example, 22
    // items in 700 pixels with top margin 0, bottom margin 1 and spacing 1 get (700 − 1 − 21) / 22
    // = 30.
    const int share = (available - margins.top() - margins.bottom() - spacing * (n - 1)) / n;
    // The share is only used as a minimum height, held between kSmallestItemHeight and
    // kItemHeight, so a tall window does not push it above the normal height and a short one does
    // not push it below the floor.
    const int minimum = std::clamp(share, kSmallestItemHeight, kItemHeight);
    for (QWidget* w : items) w->setMinimumHeight(minimum);
}

QStringList DrawROIWidget::shownItemNames() const {
    QStringList names;
    for (const QString& name : itemNames())
        if (QWidget* w = findChild<QWidget*>(name); w && !w->isHidden()) names << name;
    return names;
}

void DrawROIWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Refits the minimum heights to the new size without changing which items are shown.
    fitItems(shownItemNames());
}

void DrawROIWidget::SlotShowHide() {
    m_hidden = !m_hidden;
    SlotChangePage();
}

void DrawROIWidget::SlotChangeOp() {
    // Returning to page 0 cancels any drawing tool and armed copy.
    m_page = m_page == 0 ? 1 : 0;
    if (m_page == 0) endDrawing();
    SlotChangePage();
}

// ---- attaching and entering ----------------------------------------------------------------

void DrawROIWidget::attach(const AreaEditorContext& context) {
    m_screen = context.screen;
    m_cycle = context.cycle;
    m_signals = context.signalState;
    m_stations = context.stations;
    m_chooser = context.chooser;
    // Refilled so the camera combo matches cameraCount at attach time.
    fillCombos();
    if (m_chooser) {
        // The chooser's signals run the same slots as the combos, so both inputs share one path.
        connect(m_chooser, &ImagePickForm::sourceChange, this, &DrawROIWidget::SlotChangeSource);
        connect(m_chooser, &ImagePickForm::cameraChange, this, &DrawROIWidget::SlotChangeCamera);
        connect(m_chooser, &ImagePickForm::detectChange, this, &DrawROIWidget::SlotChangeDetect);
        connect(m_chooser, &ImagePickForm::imageChange, this, &DrawROIWidget::SlotTempList);
    }
    if (m_screen)
        for (int c = 0; c < cameraCount(); ++c)
            if (CammerWidget* v = m_screen->view(c))
                connect(v, &CammerWidget::drawToolChanged, this, [this](int tool) {
                    // Whenever a view falls back to no tool, the polygon button returns to its
                    // draw label.
                    if (tool == CammerWidget::ToolNone) setPolygonText(false);
                });
    SlotChangePage();
}

int DrawROIWidget::currentCamera() const { return m_screen ? m_screen->currentCamera() : 0; }

// Index cameraCount, the "all cameras" choice, counts as invalid, so per-camera actions do nothing
// while it is current.
bool DrawROIWidget::validCamera() const { return currentCamera() >= 0 && currentCamera() < cameraCount(); }

CammerWidget* DrawROIWidget::currentView() const {
    return m_screen && validCamera() ? m_screen->view(currentCamera()) : nullptr;
}

CameraStation* DrawROIWidget::currentStation() const {
    // Beyond validCamera there is no bounds check, so m_stations must hold at least cameraCount
    // stations.
    return validCamera() ? m_stations[size_t(currentCamera())] : nullptr;
}

bool DrawROIWidget::cameraChanged(int camera) const {
    return camera >= 0 && camera < kMaxCameras && m_changed[size_t(camera)];
}

void DrawROIWidget::switchCamera(int camera) {
    if (!m_screen) return;
    // Any index from cameraCount upward means all cameras and is passed to the screen as -1.
    m_screen->showCamera(camera >= cameraCount() ? -1 : camera);
}

// Maps the cycle's stage to the detection slot the editor opens, following the detection settings.
// On four-slot machines, stage 3 with syncMoldToProduct set and moldSide 0 becomes 1; with
// moldSide 1, slot 0 or 1 becomes 2; with detection 0 disabled, an even slot moves to the odd slot
// after it. Two-slot machines open slot 1 when detection 0 is disabled and slot 0 when syncing is
// on.
int DrawROIWidget::adjustedDetection(int d) const {
    const SystemParams& p = liveParams();
    const bool detection0 = p.detectEnable[0] != 0;
    if (twoColourOrTurntable()) {
        const bool right = d == 2 || d == 3;
        if (right && p.syncMoldToProduct != 0) d -= 2;
        if (p.moldSide == 0 && (d == 2 || d == 3)) d -= 2;
        if (p.moldSide == 1 && (d == 0 || d == 1)) d = 2;
        if (!detection0 && d % 2 == 0) d += 1;
        // Any result outside the detection slots falls back to 0.
        if (d < 0 || d >= detectSlotCount()) d = 0;
        return d;
    }
    if (!detection0) return 1;
    if (p.syncMoldToProduct != 0) return 0;
    return std::clamp(d, 0, detectSlotCount() - 1);
}

void DrawROIWidget::prepare(int mode) {
    m_mode = mode;
    // The working copies are reset now, and once more on the first switch to templates through
    // m_resetPending.
    m_resetPending = true;
    m_page = 0;
    resetWorkingFromSaved();
    const int current = m_cycle ? m_cycle->stage() : 0;
    // NG review opens the cycle's current stage, only clamped; other modes pass it through
    // adjustedDetection.
    m_edited = mode == NgReview ? std::clamp(current, 0, kMaxDetections - 1) : adjustedDetection(current);
    setComboIndex(m_detectCombo, m_edited);
    if (m_chooser) m_chooser->chooseDetect(m_edited);
    const int source = mode == NgReview ? Live : Templates;
    setComboIndex(m_sourceCombo, source);
    // Called directly because setComboIndex blocks the combo's signals. This sets up the views and
    // the page for the chosen source.
    SlotChangeSource(source);
    // Choosing the live picture ends the blink; on entering NG review the faulty spots of the
    // alarm must blink all the same.
    if (mode == NgReview && m_screen)
        for (int c = 0; c < cameraCount(); ++c)
            if (!m_stations[size_t(c)]->verdictOk())
                if (CammerWidget* v = m_screen->view(c)) v->startAlarmBlink();
}

void DrawROIWidget::close() {
    hideChooser();
    m_mode = Closed;
    m_source = NoSource;
    m_page = 0;
    if (m_screen)
        for (int c = 0; c < cameraCount(); ++c)
            if (CammerWidget* v = m_screen->view(c)) {
                // Every view leaves edit mode, drops its still and stored pictures, and returns to
                // the live picture.
                v->setEditMode(false, m_edited);
                v->setPicture(cv::Mat());
                v->setStoredPicture(QImage());
                v->setLiveShown(true);
            }
    // With NoSource, the page keeps only the way out and the source combo.
    SlotChangePage();
}

void DrawROIWidget::resetWorkingFromSaved() {
    for (CameraStation* s : m_stations) {
        // Discards unsaved edits: each station's working parameters and masks are overwritten by
        // the saved ones.
        s->workingParams() = s->savedParams();
        s->workingMasks() = s->masks();
    }
    if (m_screen)
        for (int c = 0; c < cameraCount(); ++c)
            if (CammerWidget* v = m_screen->view(c)) v->clearSelection();
}

// ---- what the views show -------------------------------------------------------------------

void DrawROIWidget::showInfo(const QString& text) {
    m_lastInfo = text;
    // Keeps the text in m_lastInfo and emits it through recentNgImg.
    emit recentNgImg(text);
}

void DrawROIWidget::relabelBrowsing(bool templates) {
    m_previous->setText(tz(templates ? "上一张模板" : "上一张图片"));
    m_next->setText(tz(templates ? "下一张模板" : "下一张图片"));
}

void DrawROIWidget::setPolygonText(bool drawing) { m_polygon->setText(tz(drawing ? "结束多边形" : "画多边形")); }

void DrawROIWidget::endDrawing() {
    if (!m_screen) return;
    for (int c = 0; c < cameraCount(); ++c)
        if (CammerWidget* v = m_screen->view(c)) {
            v->setDrawTool(CammerWidget::ToolNone);
            // Copying, which SlotCopyArea arms, is disarmed as well.
            v->armCopy(false);
        }
    setPolygonText(false);
}

void DrawROIWidget::SlotChangeSource(int s) {
    // Values outside NoSource to NgRecords are ignored; NoSource itself is accepted.
    if (s < NoSource || s > NgRecords) return;
    // In NG review, going to the templates needs a passed login.
    if (m_mode == NgReview && s == Templates && !passLogin()) {
        // A refused login changes nothing.
        setComboIndex(m_sourceCombo, std::max(0, m_source));
        if (m_chooser) m_chooser->chooseSource(m_source);
        return;
    }
    m_source = s;
    endDrawing();
    // Leaving the live picture in NG review switches the alarm output off.
    if (m_mode == NgReview && s != Live && m_cycle) m_cycle->alarmOutputOff();
    // Each station restarts template browsing at its first template.
    for (CameraStation* st : m_stations) st->templates().currentTemplate = 0;
    const bool allAllowed = s == Live && cameraCount() > 1;
    // Falls back to camera 0 unless the "all cameras" index is current and allowed. It is allowed
    // only on the live picture with more than one camera.
    if (!validCamera() && !(allAllowed && currentCamera() == cameraCount()) && cameraCount() > 0) switchCamera(0);
    setComboIndex(m_sourceCombo, std::max(0, s));
    setComboIndex(m_cameraCombo, currentCamera());
    if (m_chooser) {
        m_chooser->chooseSource(s);
        m_chooser->chooseCamera(currentCamera());
    }
    relabelBrowsing(false);
    if (m_screen)
        for (int c = 0; c < cameraCount(); ++c)
            if (CammerWidget* v = m_screen->view(c)) {
                // Only the current camera's view edits, and only on the template source. Each
                // view's pictures are cleared before the source loads its own.
                v->setEditMode(s == Templates && c == currentCamera(), m_edited);
                v->setPicture(cv::Mat());
                v->setStoredPicture(QImage());
                v->setLiveShown(s == Live || s == NoSource);
            }
    switch (s) {
    case Templates:
        setPolygonText(false);
        relabelBrowsing(true);
        // The first template view after prepare resets the working data again; later switches keep
        // the edits.
        if (m_resetPending) {
            m_resetPending = false;
            resetWorkingFromSaved();
        }
        showTemplate();
        break;
    case Live:
        if (m_mode == NgReview && m_screen)
            for (int c = 0; c < cameraCount(); ++c)
                if (CammerWidget* v = m_screen->view(c)) v->clearAlarmBlink();
        showInfo(QStringLiteral("实时画面"));
        break;
    case RecentNg:
        m_recentIndex = 0;
        showRecentNg();
        break;
    case OkRecords:
    case NgRecords:
        m_recordNg = s == NgRecords;
        m_recordIndex = 0;
        LoadPic();
        // LoadPic runs first so recordLine reports the count and name it found.
        recordLine();
        break;
    default: break;
    }
    // The page is refreshed last, after m_source and the views are set.
    SlotChangePage();
}

QString DrawROIWidget::GetTempTIme(int camera, int detection, int index) {
    // Camera and detection are numbered from 1 in the folder name, and the template index is used
    // as is: camera 0, detection 1 and index 2 give ./cammer12/template2.bmp.
    const QFileInfo file(QStringLiteral("./cammer%1%2/template%3.bmp").arg(camera + 1).arg(detection + 1).arg(index));
    // An absent file gives an empty string.
    return file.exists() ? file.lastModified().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss")) : QString();
}

void DrawROIWidget::showTemplate() {
    CameraStation* st = currentStation();
    CammerWidget* v = currentView();
    if (!st || !v) return;
    const TemplateLibrary& lib = st->templates();
    // currentTemplate is clamped into the library's range for display only; the stored value is
    // not changed.
    const int index = std::clamp(lib.currentTemplate, 0, lib.templateCount() - 1);
    v->setEditMode(true, m_edited);
    v->setPicture(lib.templateImage(m_edited, index));
    showInfo(CameraWgt_DataWidget_Title_SetROI::templateLine(currentCamera(), m_edited, index,
                                                             lib.templateTotal(m_edited)));
}

int DrawROIWidget::recentCount() const {
    const CameraStation* st = currentStation();
    if (!st) return 0;
    int n = 0;
    for (int k = 0; k < CameraStation::kRecentNg; ++k)
        if (!st->recentNg(m_edited, k).empty()) ++n;
    return n;
}

void DrawROIWidget::showRecentNg() {
    CameraStation* st = currentStation();
    CammerWidget* v = currentView();
    if (!st || !v) return;
    const int count = recentCount();
    if (count > 0) {
        // Newest first: the ring's next slot holds the oldest picture.
        const int k = CameraStation::kRecentNg;
        // recentNgNext points one past the newest slot, and the double modulo keeps the result
        // non-negative. For a ring of 5 with next at 2, index 0 gives slot 1 and index 2 gives (−1
        // + 5) % 5 = 4.
        const int slot = ((st->recentNgNext(m_edited) - 1 - m_recentIndex) % k + k) % k;
        v->setStoredPicture(toRgb32(st->recentNg(m_edited, slot)));
    }
    // The total shown is capped at 3, whatever the number of filled slots.
    showInfo(tz("%1最近NG %2 / %3").arg(detectionName(m_edited)).arg(m_recentIndex + 1).arg(std::min(count, 3)));
}

void DrawROIWidget::LoadPic() {
    const int c = validCamera() ? currentCamera() : 0;
    // A camera or detection out of range falls back to 0 for the record folder.
    const int d = m_edited >= 0 && m_edited < kMaxDetections ? m_edited : 0;
    const QDir dir(ImageRecordTable::recordDir(c, d, m_recordNg));
    // Sorted by modification time, newest first, so index 0 is the latest record.
    const QStringList files = dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Time);
    m_recordCount = files.size();
    if (m_recordCount == 0) {
        m_recordIndex = 0;
        m_recordName.clear();
        m_recordPicture = QImage();
    } else {
        m_recordIndex = std::clamp(m_recordIndex, 0, m_recordCount - 1);
        m_recordName = QFileInfo(files[m_recordIndex]).completeBaseName();
        // A failed load is only logged.
        if (!m_recordPicture.load(dir.filePath(files[m_recordIndex])))
            qWarning().noquote() << "record picture" << dir.filePath(files[m_recordIndex]) << "cannot be read";
    }
    // The stored picture is passed on even when it is null, which clears the view's picture.
    if (CammerWidget* v = currentView()) v->setStoredPicture(m_recordPicture);
}

void DrawROIWidget::recordLine() {
    const QString kind = m_recordNg ? QStringLiteral("NG") : QStringLiteral("OK");
    if (m_recordCount == 0) {
        showInfo(QStringLiteral("%1记录共0张图片").arg(kind));
        return;
    }
    showInfo(QStringLiteral("%1记录共%2张图片 当前为第%3张 %4").arg(kind).arg(m_recordCount).arg(m_recordIndex + 1).arg(m_recordName));
}

void DrawROIWidget::SlotChangeCamera(int c) {
    const int n = cameraCount();
    if (n == 0) return;
    // A choice out of range becomes "all cameras" on the live picture with several cameras, camera
    // 0 on the live picture with one camera, and the last camera for other sources.
    if (c < 0 || c >= n) c = m_source == Live ? (n > 1 ? n : 0) : n - 1;
    switchCamera(c);
    // Re-runs the current source so the new camera's view loads its picture.
    SlotChangeSource(m_source);
}

void DrawROIWidget::SlotChangeDetect(int d) {
    // Ignored on the live picture, on "all cameras" and for slots out of range.
    if (!validCamera() || m_source == Live || d < 0 || d >= detectSlotCount()) return;
    const SystemParams& p = liveParams();
    if (CammerWidget* v = currentView()) v->armCopy(false);
    const bool standard = !twoColourOrTurntable();
    // The mould side is every slot but 0 on two-slot machines and the odd slots on four-slot
    // machines.
    const bool moldSide = standard ? d != 0 : (d & 1) != 0;
    // The note is shown only while m_notePending is set, and the flag is cleared here.
    if (moldSide && p.syncMoldToProduct != 0 && p.detectEnable[0] != 0 && m_source == Templates && standard &&
        m_notePending) {
        m_notePending = false;
        dialogs().note(tz("注意: 两次检测参数一致已启用，以成品参\r\n数为准，无需设置模腔检测的参数！"));
    }
    // With product detection disabled, a product slot is refused, and the combo and chooser are
    // set to slot 1 instead.
    if (!moldSide && p.productDetectEnabled == 0) {
        dialogs().note(tz("警告：成品检测没有启用！"));
        setComboIndex(m_detectCombo, 1);
        if (m_chooser) m_chooser->chooseDetect(1);
        return;
    }
    if (p.syncMoldToProduct != 0 && m_source == Templates && !standard && d > 1 && m_notePending) {
        m_notePending = false;
        dialogs().note(tz("注意: 左右模检测参数一致已启用，以左模参数为准，无需设置右模的参数！"));
    }
    if (CammerWidget* v = currentView()) v->clearSelection();
    m_edited = d;
    setComboIndex(m_detectCombo, d);
    if (m_chooser) m_chooser->chooseDetect(d);
    // Reloads the current source for the new detection.
    SlotChangeSource(m_source);
}

// ---- browsing ------------------------------------------------------------------------------

void DrawROIWidget::stepTemplate(int direction) {
    CameraStation* st = currentStation();
    if (!st) return;
    TemplateLibrary& lib = st->templates();
    const int count = lib.templateCount();
    int k = lib.currentTemplate;
    // Takes at most count steps in the given direction and stops at the first valid template. If
    // none is valid, k ends where it started; with no templates, the loop does not run.
    for (int n = 0; n < count; ++n) {
        // The double modulo wraps negative values: stepping −1 from 0 with 4 templates gives 3.
        k = ((k + direction) % count + count) % count;
        if (lib.templateValid(m_edited, k)) break;
    }
    lib.currentTemplate = k;
    showTemplate();
}

void DrawROIWidget::stepRecord(int direction) {
    // Wraps around at both ends. With no records, the index stays and LoadPic clears the picture.
    if (m_recordCount > 0) m_recordIndex = ((m_recordIndex + direction) % m_recordCount + m_recordCount) % m_recordCount;
    LoadPic();
    recordLine();
}

void DrawROIWidget::SlotTempLast() {
    if (!validCamera()) return;
    if (m_source == Templates) stepTemplate(-1);
    else if (m_source == RecentNg) {
        const int n = recentCount();
        if (n > 0) m_recentIndex = (m_recentIndex - 1 + n) % n;
        showRecentNg();
    } else if (m_source == OkRecords || m_source == NgRecords) stepRecord(-1);
}

void DrawROIWidget::SlotTempNext() {
    if (!validCamera()) return;
    if (m_source == Templates) stepTemplate(1);
    else if (m_source == RecentNg) {
        const int n = recentCount();
        if (n > 0) m_recentIndex = (m_recentIndex + 1) % n;
        showRecentNg();
    } else if (m_source == OkRecords || m_source == NgRecords) stepRecord(1);
}

void DrawROIWidget::SlotTempList(int index) {
    CameraStation* st = currentStation();
    if (!st) return;
    if (m_source == Templates) {
        // Only valid template slots are taken; an invalid index changes nothing.
        if (!st->templates().templateValid(m_edited, index)) return;
        st->templates().currentTemplate = index;
        showTemplate();
    } else if (m_source == OkRecords || m_source == NgRecords) {
        // Negative indexes become 0; LoadPic clamps the upper end.
        m_recordIndex = std::max(0, index);
        LoadPic();
        recordLine();
    }
}

// ---- drawing -------------------------------------------------------------------------------

void DrawROIWidget::SlotDrawRect() {
    CammerWidget* v = currentView();
    if (!v || m_source != Templates) return;
    v->armCopy(false);
    // Each drawing tool first disarms copying and clears the selection before it is set.
    v->clearSelection();
    v->setDrawTool(CammerWidget::ToolRectangle);
    setPolygonText(false);
}

void DrawROIWidget::SlotDrawCircle() {
    CammerWidget* v = currentView();
    if (!v || m_source != Templates) return;
    v->armCopy(false);
    v->clearSelection();
    v->setDrawTool(CammerWidget::ToolCircle);
    setPolygonText(false);
}

void DrawROIWidget::SlotDrawHand() {
    CammerWidget* v = currentView();
    if (!v || m_source != Templates) return;
    v->armCopy(false);
    v->clearSelection();
    // The hand-drawn area uses the polygon tool with its flag set, where SlotDrawPloygn passes
    // false.
    v->setDrawTool(CammerWidget::ToolPolygon, true);
    setPolygonText(false);
}

void DrawROIWidget::SlotDrawPloygn() {
    CammerWidget* v = currentView();
    if (!v || m_source != Templates) return;
    v->armCopy(false);
    // Pressing again while a clicked polygon is being drawn finishes it instead of starting a new
    // one. The label goes back only if the view has dropped its tool.
    if (v->drawTool() == CammerWidget::ToolPolygon && !v->gestureDrawing()) {
        v->finishPolygon();
        if (v->drawTool() == CammerWidget::ToolNone) setPolygonText(false);
        return;
    }
    v->clearSelection();
    v->setDrawTool(CammerWidget::ToolPolygon, false);
    // While a polygon is being drawn, the button reads as the end-polygon action.
    setPolygonText(true);
}

void DrawROIWidget::SlotCopyArea() {
    CammerWidget* v = currentView();
    if (!v || m_source != Templates) return;
    v->setDrawTool(CammerWidget::ToolNone);
    // Copying and drawing exclude each other, so the tool is dropped before copy is armed.
    v->armCopy(true);
    setPolygonText(false);
}

void DrawROIWidget::SlotHelp() {}

void DrawROIWidget::SlotTimerAutoC() {}

}  // namespace mm
