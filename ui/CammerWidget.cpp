// The camera view: context, coordinates, painting, timers and the parameter panel's slots. The
// touch editing lives in CammerWidgetTouch.cpp.

#include "ui/CammerWidget.h"

#include "cameras/CameraInterface.h"
#include "cameras/CameraSupervision.h"
#include "core/CameraStation.h"
#include "core/CycleController.h"
#include "inspection/IgnoreMaps.h"
#include "inspection/RegionInputs.h"
#include "params/DetectParams.h"
#include "params/SystemParams.h"
#include "regions/RegionGeometry.h"
#include "text/TextTable.h"
#include "ui/ComboBox.h"
#include "ui/RegionParamPanel.h"

#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mm {

namespace {

// The picture as a 32-bit image over buffer (gray v becomes 0x..vvvvvv), which the caller keeps
// while the image is used; the marks are painted into the buffer, never into the source.
QImage toRgb32(const cv::Mat& image, cv::Mat& buffer) {
    // An empty image, or any type other than 8UC4 and 8UC1, gives a null image, and composeImage
    // then draws nothing.
    if (image.empty()) return QImage();
    // A four-channel source is copied so that the marks never reach the station's picture.
    if (image.type() == CV_8UC4) image.copyTo(buffer);
    else if (image.type() == CV_8UC1) cv::cvtColor(image, buffer, cv::COLOR_GRAY2BGRA);
    else return QImage();
    return QImage(buffer.data, buffer.cols, buffer.rows, int(buffer.step), QImage::Format_RGB32);
}

// Paints every marked pixel of an image-sized map inside rect (image pixels) into a picture
// that shows every step-th pixel of the image.
void paintMarked(QImage& picture, const cv::Mat& map, const QRect& rect, QRgb colour, int step) {
    if (map.empty() || map.type() != CV_8UC1) return;
    const QRect inside = rect.intersected(QRect(0, 0, map.cols, map.rows));
    if (inside.isEmpty()) return;
    // Rounding up finds the first thinned row whose source row lies inside. With step 3 and top 4,
    // the first is row 2 (source row 6), because row 1 maps to source row 3.
    const int top = (inside.top() + step - 1) / step;
    const int left = (inside.left() + step - 1) / step;
    // The loops also stop at the picture's edges, because the thinned picture's size is the source
    // size divided by step, rounded down.
    for (int y = top; y * step <= inside.bottom() && y < picture.height(); ++y) {
        const uchar* marks = map.ptr<uchar>(y * step);
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = left; x * step <= inside.right() && x < picture.width(); ++x)
            if (marks[x * step] != 0) line[x] = colour;
    }
}

// Decides whether function f may be given to a region, based on the live switches. Temperature
// also needs a thermal camera, and codes not listed are never selectable.
bool functionSelectable(int f, bool thermal) {
    const SystemParams& p = liveParams();
    switch (f) {
    case FunctionDefect: return p.defectEnabled != 0;
    case FunctionSpot: return p.spotEnabled != 0;
    case FunctionIgnoreArea: return p.ignoreAreaEnabled != 0;
    case FunctionTarget: return p.manualLocateEdit != 0;
    case FunctionBlackArea: return p.blackAreaEnabled != 0;
    case FunctionWhiteArea: return p.whiteAreaEnabled != 0;
    case FunctionSimilarity: return p.similarityEnabled != 0;
    case FunctionWhiteCount: return p.whiteCountEnabled != 0;
    case FunctionTemperature: return p.tempAlarmEnabled != 0 && thermal;
    case FunctionAngle: return p.angleCorrect != 0;
    default: return false;
    }
}

}  // namespace

CammerWidget::CammerWidget(CameraStation& station, const CycleController* cycle, QWidget* parent)
    : QWidget(parent), m_station(station), m_cycle(cycle), m_width(station.width()), m_height(station.height()) {
    setObjectName(QStringLiteral("CammerWidget%1").arg(station.index() + 1));
    // No background is painted by Qt, which is why paintEvent starts by filling the widget with
    // black.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Move events arrive even when no button is pressed.
    setMouseTracking(true);
    setMinimumSize(64, 48);
    m_panel = new RegionParamPanel(this);
    connect(m_panel->functionButton(), &QPushButton::clicked, this, &CammerWidget::SlotChangeFunc);
    connect(m_panel->pageButton(), &QPushButton::clicked, this, &CammerWidget::SlotChangeParaShow);
    connect(m_panel->slider(0), &QSlider::valueChanged, this, &CammerWidget::SlotMinWH);
    connect(m_panel->slider(1), &QSlider::valueChanged, this, &CammerWidget::SlotSensitivity);
    connect(m_panel->slider(2), &QSlider::valueChanged, this, &CammerWidget::SlotArea);
    // QOverload selects the int overload of currentIndexChanged.
    connect(m_panel->outputBox(), QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CammerWidget::SlotOutN);
    connect(m_panel->nextButton(), &QPushButton::clicked, this, &CammerWidget::SlotNextROI);
    connect(m_panel->partButton(), &QPushButton::clicked, this, &CammerWidget::SlotChangeObject);
    connect(m_panel->stepButton(0), &QPushButton::clicked, this, &CammerWidget::SlotAdd10);
    connect(m_panel->stepButton(1), &QPushButton::clicked, this, &CammerWidget::SlotAdd1);
    connect(m_panel->stepButton(2), &QPushButton::clicked, this, &CammerWidget::SlotSub1);
    connect(m_panel->stepButton(3), &QPushButton::clicked, this, &CammerWidget::SlotSub10);
    connect(m_panel->moveButton(0), &QPushButton::clicked, this, &CammerWidget::SlotMoveT);
    connect(m_panel->moveButton(1), &QPushButton::clicked, this, &CammerWidget::SlotMoveB);
    connect(m_panel->moveButton(2), &QPushButton::clicked, this, &CammerWidget::SlotMoveL);
    connect(m_panel->moveButton(3), &QPushButton::clicked, this, &CammerWidget::SlotMoveR);
    connect(m_panel->modeButton(), &QPushButton::clicked, this, &CammerWidget::SlotMoveAll);

    connect(&m_alarmTimer, &QTimer::timeout, this, &CammerWidget::TimerShowAlarm);
    // Every NG judgment of the station starts the alarm blink.
    connect(&station, &CameraStation::judgedNg, this, &CammerWidget::startAlarmBlink);
    connect(&m_fpsTimer, &QTimer::timeout, this, &CammerWidget::TimerFPS);
    // TimerFPS runs once a second.
    m_fpsTimer.start(1000);
}

CammerWidget::~CammerWidget() = default;

int CammerWidget::cameraIndex() const { return m_station.index(); }

void CammerWidget::setZoom(const ZoomState* zoom) {
    m_zoom = zoom;
    update();
}

// Compares the station's picture version, the alarm state and the shown detection with the values
// the last paintEvent recorded. Only a difference in one of them schedules update().
void CammerWidget::refresh() {
    // The periodic refresh repaints only what changed since the last painting.
    if (m_station.pictureVersion() == m_paintedVersion && alarmState() == m_paintedState &&
        shownDetection() == m_paintedDetection)
        return;
    update();
}

// ---- the area editor's context -------------------------------------------------------------

void CammerWidget::setEditMode(bool on, int detection) {
    // Drawing is cancelled and the selection dropped first, so rebuildPanel finds no selected
    // shape and hides the panel.
    cancelDrawing();
    deselect();
    m_editMode = on;
    // The detection is clamped into 0..kMaxDetections-1, so an index of kMaxDetections or more
    // selects the last detection.
    m_detection = std::clamp(detection, 0, kMaxDetections - 1);
    m_tool = ToolNone;
    m_gesture = false;
    m_copyArmed = false;
    rebuildPanel();
    update();
}

void CammerWidget::setDrawTool(int tool, bool gesture) {
    cancelDrawing();
    // Any other tool becomes ToolNone, and gesture drawing is allowed only with the polygon tool.
    m_tool = tool == ToolRectangle || tool == ToolPolygon || tool == ToolCircle ? tool : ToolNone;
    m_gesture = gesture && m_tool == ToolPolygon;
    // Choosing a drawing tool disarms a pending copy.
    if (m_tool != ToolNone) m_copyArmed = false;
    emit drawToolChanged(m_tool);
}

void CammerWidget::setPicture(const cv::Mat& picture) {
    // A picture whose size differs from the station's is ignored and the current one stays. An
    // empty Mat clears the picture, so shownImage falls back to the station's images.
    if (!picture.empty() && (picture.cols != m_width || picture.rows != m_height)) return;
    // The clone keeps later writes to the caller's Mat out of the view.
    m_picture = picture.empty() ? cv::Mat() : picture.clone();
    // The generation is part of the compose key, so the cached picture is rebuilt.
    ++m_pictureGeneration;
    update();
}

void CammerWidget::setStoredPicture(const QImage& picture) {
    // A non-null stored picture takes precedence in paintEvent over everything else.
    m_storedPicture = picture;
    update();
}

void CammerWidget::setLiveShown(bool live) {
    m_liveShown = live;
    update();
}

void CammerWidget::clearSelection() {
    cancelDrawing();
    deselect();
    rebuildPanel();
    update();
}

// ---- coordinates ---------------------------------------------------------------------------

QPoint CammerWidget::toImage(const QPointF& viewPoint) const {
    const QPointF v = m_zoom ? m_zoom->toView(viewPoint) : viewPoint;
    // floor, unlike truncation, maps points left of or above the image to negative coordinates.
    // For example, x = -0.5 at scale 2 gives -1, not 0.
    return QPoint(int(std::floor(v.x() / m_scaleX)), int(std::floor(v.y() / m_scaleY)));
}

QPointF CammerWidget::toView(const QPointF& imagePoint) const {
    const QPointF v(imagePoint.x() * m_scaleX, imagePoint.y() * m_scaleY);
    return m_zoom ? m_zoom->toScreen(v) : v;
}

QRectF CammerWidget::viewRectOf(const QRect& r) const {
    // The far corner is left + width, one past the right edge, so a one-pixel rectangle covers a
    // whole scaled pixel.
    return QRectF(toView(QPointF(r.topLeft())), toView(QPointF(r.left() + r.width(), r.top() + r.height())));
}

void CammerWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The scale is view size over image size; for example, a 640-pixel view of a 1280-pixel image
    // gives 0.5. An image size of zero falls back to 1.
    m_scaleX = m_width > 0 ? double(width()) / m_width : 1.0;
    m_scaleY = m_height > 0 ? double(height()) / m_height : 1.0;
    // The panel's position comes from the selected shape's view rectangle, so it is placed again.
    rebuildPanel();
}

int CammerWidget::shownDetection() const {
    if (m_editMode) return m_detection;
    // Outside the editor the cycle's stage chooses the detection, clamped to the valid range; with
    // no cycle it is detection 0.
    const int stage = m_cycle ? m_cycle->stage() : 0;
    return std::clamp(stage, 0, kMaxDetections - 1);
}

int CammerWidget::alarmState() const { return m_cycle ? m_cycle->alarmState() : CycleController::Normal; }

void CammerWidget::readPixel(const QPoint& p) {
    const cv::Mat& image = shownImage();
    // A point outside the image emits nothing and leaves the last readout as it was.
    if (image.empty() || p.x() < 0 || p.y() < 0 || p.x() >= image.cols || p.y() >= image.rows) return;
    quint32 value = 0;
    // A BGRA pixel's four bytes are copied in memory order; a gray pixel gives its value in the
    // low byte.
    if (image.type() == CV_8UC4)
        std::memcpy(&value, image.ptr<uchar>(p.y()) + 4 * p.x(), 4);
    else
        value = image.at<uchar>(p.y(), p.x());
    m_readoutPoint = p;
    m_readoutValue = value;
    emit pixelRead(p, value);
}

// ---- painting ------------------------------------------------------------------------------

const cv::Mat& CammerWidget::shownImage() const {
    // A picture set through setPicture takes precedence over the station's images.
    if (!m_picture.empty()) return m_picture;
    // The judged picture while its result or its alarm is shown, the live one otherwise.
    const int state = alarmState();
    if (state == CycleController::ResultShown || state == CycleController::Alarm) return m_station.displayImage();
    return m_station.rawImage();
}

bool CammerWidget::regionsShown() const {
    if (m_editMode) return true;
    switch (alarmState()) {
    case CycleController::ResultShown: return true;
    // In the normal state, regions are drawn only when realtimeRoi is set.
    case CycleController::Normal: return liveParams().realtimeRoi != 0;
    case CycleController::Alarm: return m_liveShown;
    // Any other alarm state hides the regions.
    default: return false;
    }
}

int CammerWidget::pictureStep() const {
    // A picture much larger than the view is thinned out before it is coloured and drawn: the
    // GUI thread also runs the cycle.
    const double zoomX = m_zoom ? m_zoom->scaleX : 1.0;
    const double zoomY = m_zoom ? m_zoom->scaleY : 1.0;
    // The larger of the two axis scales decides, so neither axis is thinned below one shown pixel
    // per source pixel.
    const double shown = std::max(m_scaleX * zoomX, m_scaleY * zoomY);
    // Below a shown scale of 0.5, the step is the whole number of source pixels per shown pixel;
    // for example, scale 0.3 gives floor(3.33) = 3. From 0.5 up, or at a scale of zero or less,
    // every pixel is kept.
    return shown >= 0.5 || shown <= 0 ? 1 : int(std::floor(1.0 / shown));
}

const QImage& CammerWidget::composeImage(const DetectParams& params, int d) {
    const cv::Mat& source = shownImage();
    const int step = pictureStep();
    const InspectionResult& result = m_station.result();
    const bool blink = alarmState() == CycleController::Alarm && m_liveShown && m_blinkOn;
    // Outside the editor the picture changes only with a new picture, a blink or another
    // detection: a repaint without one of them (an expose, the zoom buttons) reuses it. In the
    // editor the ignore points and the preview change under the finger and are drawn every time.
    const ComposeKey key{source.data, m_station.pictureVersion(), m_pictureGeneration, step, d, blink, alarmState()};
    // A valid preview of the selected region also disables the cache, since it can change without
    // changing the key.
    const bool cacheable = !m_editMode && !(result.previewValid && m_selected >= 0);
    if (cacheable && key == m_composedKey && !m_composed.isNull()) return m_composed;
    // A compose that cannot be cached resets the key, so a later cacheable call cannot match this
    // picture.
    m_composedKey = cacheable ? key : ComposeKey{};

    const cv::Mat* shown = &source;
    if (step > 1 && !source.empty()) {
        // Nearest-neighbour keeps the sampled pixel values rather than blending them. The size
        // rounds down; for example, 1280×960 at step 3 becomes 426×320.
        cv::resize(source, m_thinned, cv::Size(source.cols / step, source.rows / step), 0, 0, cv::INTER_NEAREST);
        shown = &m_thinned;
    }
    m_composed = toRgb32(*shown, m_composedBuffer);
    if (m_composed.isNull()) return m_composed;
    // The count is limited by both regionCount and the size of the regions vector, so neither
    // indexes past the other.
    const int count = std::min(params.regionCount[d], int(params.regions[d].size()));
    // While the alarm blinks, the alarm pixels of failed regions turn red on alternate ticks.
    if (blink) {
        for (int i = 0; i < count; ++i)
            if (result.regionOk[size_t(regionSlot(d, i))] == 0)
                paintMarked(m_composed, result.alarmMap, params.regions[d][i]->bounds, 0x00FF0000, step);
    }
    if (m_editMode) {
        // In the editor, the detection's ignore map is marked in cyan inside every region.
        const cv::Mat ignored = m_station.ignoreMaps().map(d);
        for (int i = 0; i < count; ++i) paintMarked(m_composed, ignored, params.regions[d][i]->bounds, 0x0000FFFF, step);
    }
    if (result.previewValid && m_selected >= 0 && m_selected < count)
        paintMarked(m_composed, result.alarmMap, params.regions[d][m_selected]->bounds, 0x0000FFFF, step);
    return m_composed;
}

QString CammerWidget::limitText(const DetectParams& p, int d, int i) const {
    // Spot shows B--C. Temperature shows the low 16 bits of B and C as signed values; for example,
    // B = 0x0001FFF6 shows -10.
    const int f = p.functionCode[d][i];
    if (f == FunctionSimilarity) return QString::number(p.paramB[d][i]);
    if (f == FunctionSpot) return QStringLiteral("%1--%2").arg(p.paramB[d][i]).arg(p.paramC[d][i]);
    if (f == FunctionTemperature)
        return QStringLiteral("%1--%2").arg(qint16(p.paramB[d][i] & 0xFFFF)).arg(qint16(p.paramC[d][i] & 0xFFFF));
    // For a defect region with showAllAlgoParams off, the live alarm area is shown in place of the
    // region's own value.
    if (liveParams().showAllAlgoParams != 0 || f != FunctionDefect) return QString::number(p.paramC[d][i]);
    return QString::number(liveParams().alarmArea);
}

void CammerWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    QTransform zoom;
    if (m_zoom) zoom = QTransform(m_zoom->scaleX, 0, 0, m_zoom->scaleY, m_zoom->offsetX, m_zoom->offsetY);
    // The stored picture is drawn without regions, drawing preview or loss overlay.
    if (!m_storedPicture.isNull()) {
        painter.setTransform(zoom);
        painter.drawImage(QRectF(rect()), m_storedPicture);
        return;
    }
    // The editor shows the working parameters; otherwise the station's saved ones are shown.
    const DetectParams& params = m_editMode ? working() : m_station.savedParams();
    const int d = shownDetection();
    // These three values are what refresh compares against to decide on a repaint.
    m_paintedVersion = m_station.pictureVersion();
    m_paintedState = alarmState();
    m_paintedDetection = d;
    const QImage& picture = composeImage(params, d);
    painter.setTransform(zoom);
    if (!picture.isNull()) painter.drawImage(QRectF(rect()), picture);
    paintRegions(painter, params, d);
    if (m_editMode) paintDefectSquares(painter, params, d);
    paintDrawing(painter);
    if (m_lost) {
        // The loss overlay is drawn in view pixels over everything else.
        painter.resetTransform();
        painter.fillRect(rect(), QColor(0, 0, 0, 140));
        QFont font(QStringLiteral("SimHei"));
        font.setPixelSize(24);
        painter.setFont(font);
        painter.setPen(Qt::red);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, tz("警告：相机丢失，请检查连线！"));
    }
}

void CammerWidget::paintRegions(QPainter& painter, const DetectParams& params, int d) {
    if (!regionsShown()) return;
    const InspectionResult& result = m_station.result();
    const int count = std::min(params.regionCount[d], int(params.regions[d].size()));
    const int state = alarmState();
    // While a region is selected in the editor only it is drawn, except in move mode 2, which
    // shows all regions.
    const bool onlySelected = m_editMode && m_selected >= 0 && m_moveMode != 2;
    QFont font(QStringLiteral("SimHei"));
    font.setPixelSize(30);
    for (int i = 0; i < count; ++i) {
        const ROIInterface* region = params.regions[d][i];
        if (!region) continue;
        // Target regions are hidden outside the editor.
        if (!m_editMode && params.functionCode[d][i] == FunctionTarget) continue;
        if (onlySelected && i != m_selected) continue;
        const int slot = regionSlot(d, i);
        QColor colour = Qt::darkBlue;
        // Dark blue in the normal state. Otherwise green when the camera was just resampled or the
        // region passed, and red when it failed.
        if (state != CycleController::Normal)
            colour = m_station.justResampled || result.regionOk[size_t(slot)] != 0 ? QColor(Qt::green) : QColor(Qt::red);
        painter.setPen(colour);
        // The shape is drawn under the zoom transform, scaled from image pixels to view pixels.
        region->paintScaled(painter, float(m_scaleX), float(m_scaleY));

        // The label stays readable at any zoom: drawn in view pixels.
        const QString value = QString::number(result.regionValue[size_t(slot)]);
        // Up to ten regions show "n: limit / value", and from eleven on only "n: value". For
        // example, the third region, a spot with B = 10, C = 50 and value 37, reads "3: 10--50 /
        // 37 ".
        const QString label = count < 11 ? QStringLiteral("%1: %2 / %3 ").arg(i + 1).arg(limitText(params, d, i), value)
                                         : QStringLiteral("%1: %2").arg(i + 1).arg(value);
        QPointF at;
        // While a region is selected in the editor, its label moves to the top of the view, 100 px
        // left of the middle.
        if (m_editMode && m_selected >= 0) {
            at = QPointF(width() / 2 - 100, 5);
        } else {
            at = toView(QPointF(region->anchor())) + QPointF(10, -26);
            // A label that would start above the view is moved below the anchor instead.
            if (at.y() < 0) at.ry() += 26;
        }
        painter.save();
        // The transform is reset inside save/restore, so the label is drawn in view pixels and the
        // zoom comes back for the next shape.
        painter.resetTransform();
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRectF(at, QSizeF(400, 25)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, label);
        painter.restore();
    }
}

void CammerWidget::paintDefectSquares(QPainter& painter, const DetectParams& params, int d) {
    const SystemParams& live = liveParams();
    const int count = std::min(params.regionCount[d], int(params.regions[d].size()));
    painter.save();
    painter.resetTransform();
    bool any = false;
    for (int i = 0; i < count; ++i) {
        // Only defect regions get squares, and only the selected one while a region is selected.
        if (params.functionCode[d][i] != FunctionDefect || (m_selected >= 0 && i != m_selected)) continue;
        any = true;
        const bool own = live.showAllAlgoParams != 0;
        // The per-region values are used when showAllAlgoParams is on, and the live global ones
        // otherwise. The second square's side is the square root of the area, so area 400 draws a
        // 20-px square.
        const double filter = own ? params.paramA[d][i] : live.filterSize;
        // Negative areas are clamped to 0 before the square root.
        const double area = std::sqrt(std::max(0.0, double(own ? params.paramC[d][i] : live.alarmArea)));
        const QRectF r = viewRectOf(params.regions[d][i]->bounds);
        const QPointF mid = r.center();
        // The two squares sit a quarter of the region's view width to the left and right of its
        // centre.
        const QPointF left(mid.x() - r.width() / 4, mid.y());
        const QPointF right(mid.x() + r.width() / 4, mid.y());
        painter.fillRect(QRectF(left - QPointF(filter / 2, filter / 2), QSizeF(filter, filter)), Qt::blue);
        painter.fillRect(QRectF(right - QPointF(area / 2, area / 2), QSizeF(area, area)), QColor("#E9967A"));
    }
    // The legend is drawn once, at the bottom left, whenever at least one square was drawn.
    if (any) {
        QFont font(QStringLiteral("SimHei"));
        font.setPixelSize(22);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const int h = height();
        painter.drawText(QRect(10, h - 80, 150, 25), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("%1 :").arg(tz("过滤尺寸")));
        painter.fillRect(QRect(160, h - 80, 25, 25), Qt::blue);
        painter.drawText(QRect(10, h - 40, 150, 25), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("%1 :").arg(tz("报警面积")));
        painter.fillRect(QRect(160, h - 40, 25, 25), QColor("#E9967A"));
    }
    painter.restore();
}

void CammerWidget::paintDrawing(QPainter& painter) {
    painter.save();
    painter.resetTransform();
    // The rectangle or circle preview is drawn both during a drag and while the press that starts
    // a shape is held.
    if ((m_dragState == Drawing || m_dragState == PressedForShape) &&
        (m_tool == ToolRectangle || m_tool == ToolCircle) && !m_drawRect.isNull()) {
        const QRect r = m_drawRect.normalized();
        painter.setPen(QPen(Qt::magenta, 2));
        if (m_tool == ToolRectangle) {
            painter.drawRect(viewRectOf(r));
        } else {
            // The circle the drawn rectangle becomes: the largest in its top-left square.
            const int radius = std::min(r.width() / 2, r.height() / 2);
            painter.drawEllipse(viewRectOf(QRect(r.left(), r.top(), 2 * radius, 2 * radius)));
        }
    }
    if (m_tool == ToolPolygon && !m_drawPoints.empty()) {
        painter.setPen(QPen(Qt::magenta, 2));
        // The polygon's edges are drawn point to point, and its first point is ringed in cyan with
        // a 10-px radius.
        for (size_t k = 1; k < m_drawPoints.size(); ++k)
            painter.drawLine(toView(QPointF(m_drawPoints[k - 1])), toView(QPointF(m_drawPoints[k])));
        painter.setPen(QPen(Qt::cyan, 2));
        painter.drawEllipse(toView(QPointF(m_drawPoints.front())), 10, 10);
    }
    painter.restore();
}

// ---- timers --------------------------------------------------------------------------------

void CammerWidget::startAlarmBlink() {
    // The timer starts only when it is idle, so repeated NG judgments do not restart the blink
    // phase.
    if (!m_alarmTimer.isActive()) m_alarmTimer.start(kAlarmBlinkMs);
}

void CammerWidget::clearAlarmBlink() {
    m_alarmTimer.stop();
    // With the blink off, the next compose draws the plain picture.
    m_blinkOn = false;
    update();
}

void CammerWidget::TimerShowAlarm() {
    // A resampled camera, or one whose alarm has ended, stops blinking.
    if (m_station.justResampled || (alarmState() != CycleController::Alarm && m_station.verdictOk())) {
        clearAlarmBlink();
        return;
    }
    // The blink flag is part of the compose key, so every toggle recomposes the picture.
    m_blinkOn = !m_blinkOn;
    update();
}

void CammerWidget::TimerFPS() {
    // The supervision counts the frames, notices a loss, records it and reconnects; the view
    // shows what it found.
    if (!m_supervision) return;
    m_frames = m_supervision->framesLastSecond();
    const bool lost = !m_supervision->connected();
    // A repaint is scheduled only when the loss flag changes.
    if (lost != m_lost) {
        m_lost = lost;
        update();
    }
}

// ---- the parameter panel -------------------------------------------------------------------

void CammerWidget::rebuildPanel() {
    if (!m_editMode || !selectedShape()) {
        m_panel->hide();
        return;
    }
    const DetectParams& p = working();
    const int d = m_detection;
    const int i = m_selected;
    const int f = p.functionCode[d][i];
    RegionParamPanel::State s;
    s.function = f;
    s.secondPage = m_secondPage;
    s.shapeType = selectedShape()->shapeType();
    s.part = m_part;
    s.moveMode = m_moveMode;
    // The output choice is offered only for detection 0, and only when the ejector pulse is on.
    s.showOutput = d == 0 && liveParams().productNgEjectorPulse != 0;
    // outputNumber is indexed by region alone, since output numbers belong to detection 0 only.
    s.outputIndex = p.outputNumber[i];
    s.showAllParams = liveParams().showAllAlgoParams != 0;
    const int fields[3] = {p.paramA[d][i], p.paramB[d][i], p.paramC[d][i]};
    // A spot's first field packs two bytes: the low byte shows on the first page and the second
    // byte on the second. Temperature fields pack two signed 16-bit halves; for example,
    // 0xFFF60064 shows 100 on the first page and -10 on the second.
    for (int k = 0; k < 3; ++k) {
        const quint32 v = quint32(fields[k]);
        if (f == FunctionSpot && k == 0)
            s.values[size_t(k)] = int(m_secondPage ? (v >> 8) & 0xFF : v & 0xFF);
        else if (f == FunctionTemperature)
            s.values[size_t(k)] = m_secondPage ? qint16(v >> 16) : qint16(v & 0xFFFF);
        else
            s.values[size_t(k)] = fields[k];
    }
    m_panel->showState(s);
    // The panel is placed relative to the selected shape's rectangle in view pixels.
    m_panel->place(viewRectOf(selectedShape()->bounds).toRect());
    m_panel->show();
}

void CammerWidget::previewSelected() {
    if (!selectedShape()) return;
    // The preview uses the working parameters and masks, so unsaved edits are reflected.
    const std::vector<RegionInput> regions = regionInputs(working(), &workingMasks(), m_detection);
    m_station.inspector().previewRegion(m_detection, m_selected, regions, shownImage(),
                                        InspectionSettings::from(liveParams(), startupCopies()));
}

void CammerWidget::writeSlider(int k, int value) {
    if (!m_editMode || !selectedShape()) return;
    DetectParams& p = working();
    const int d = m_detection;
    const int i = m_selected;
    int* fields[3] = {&p.paramA[d][i], &p.paramB[d][i], &p.paramC[d][i]};
    // The write mirrors rebuildPanel's packing, changing only the current page's byte or half. For
    // example, spot field 0x1234 on the second page with value 0x56 becomes 0x5634.
    quint32 field = quint32(*fields[k]);
    const quint32 v = quint32(value);
    const int f = p.functionCode[d][i];
    if (f == FunctionSpot && k == 0) {
        field = m_secondPage ? (field & ~0xFF00u) | ((v & 0xFFu) << 8) : (field & ~0xFFu) | (v & 0xFFu);
        *fields[k] = int(field);
    } else if (f == FunctionTemperature) {
        field = m_secondPage ? (field & 0xFFFFu) | ((v & 0xFFFFu) << 16) : (field & 0xFFFF0000u) | (v & 0xFFFFu);
        *fields[k] = int(field);
    } else {
        *fields[k] = value;
        // parameterHint is emitted only for fields stored whole.
        emit parameterHint();
    }
    // After every write the selected region is previewed, listeners are told of the change, and
    // the view repaints.
    previewSelected();
    emit regionsChanged();
    update();
}

void CammerWidget::SlotMinWH(int value) { writeSlider(0, value); }
void CammerWidget::SlotSensitivity(int value) { writeSlider(1, value); }
void CammerWidget::SlotArea(int value) { writeSlider(2, value); }

void CammerWidget::SlotChangeFunc() {
    if (!m_editMode || !selectedShape()) return;
    DetectParams& p = working();
    const int d = m_detection;
    const int i = m_selected;
    // Only a camera whose kind is 2 allows the temperature function; with no camera it is not
    // allowed.
    const bool thermal = m_station.camera() && m_station.camera()->cameraKind() == 2;
    int f = p.functionCode[d][i];
    // Tries the codes after the current one, wrapping from FunctionAngle to 0, and takes the first
    // selectable one. The FunctionAngle + 1 tries end on the current code, so if only that code is
    // selectable its defaults are applied again. If none is selectable, nothing changes.
    for (int step = 0; step <= FunctionAngle; ++step) {
        f = f >= FunctionAngle ? 0 : f + 1;
        if (!functionSelectable(f, thermal)) continue;
        // The new function gets its defaults, using the live filter size and alarm area, and the
        // panel returns to the first page.
        applyFunctionDefaults(p, d, i, f, liveParams().filterSize, liveParams().alarmArea);
        m_secondPage = false;
        rebuildPanel();
        emit regionsChanged();
        update();
        return;
    }
}

void CammerWidget::SlotChangeParaShow() {
    // The panel values are read again, because the packed fields show a different part on each
    // page.
    m_secondPage = !m_secondPage;
    rebuildPanel();
}

void CammerWidget::SlotOutN(int index) {
    // Output numbers belong to the product detection only.
    if (!m_editMode || m_detection != 0 || !selectedShape()) return;
    // An index outside the panel's output items is ignored.
    if (index < 0 || index >= RegionParamPanel::kOutputItems) return;
    working().outputNumber[m_selected] = index;
    emit regionsChanged();
}

void CammerWidget::SlotChangeObject() {
    ROIInterface* s = selectedShape();
    if (!s) return;
    // At least one part is assumed, so the modulo never divides by zero; m_part cycles through
    // 0..parts-1.
    const int parts = std::max(1, s->partCount());
    m_part = (m_part + 1) % parts;
    rebuildPanel();
}

void CammerWidget::SlotAdd10() { SlotSize(0); }
void CammerWidget::SlotAdd1() { SlotSize(1); }
void CammerWidget::SlotSub1() { SlotSize(2); }
void CammerWidget::SlotSub10() { SlotSize(3); }

// The step codes come from the slots above: 0 is +10, 1 is +1, 2 is -1 and 3 is -10.
void CammerWidget::SlotSize(int step) {
    ROIInterface* s = selectedShape();
    if (!s) return;
    // The shape is nudged, normalized and reported as changed, in that order, before the panel is
    // rebuilt.
    s->nudge(m_part, step, m_width, m_height);
    s->normalize();
    regionGeometryChanged(m_selected);
    rebuildPanel();
}

void CammerWidget::SlotMoveT() { SlotMove(0, -1); }
void CammerWidget::SlotMoveB() { SlotMove(0, 1); }
void CammerWidget::SlotMoveL() { SlotMove(-1, 0); }
void CammerWidget::SlotMoveR() { SlotMove(1, 0); }

void CammerWidget::SlotMove(int dx, int dy) {
    if (!m_editMode) return;
    DetectParams& p = working();
    const int d = m_detection;
    const int count = regionCount();
    for (int i = 0; i < count; ++i) {
        // Move mode 2 moves every region of the detection. In the other modes only the selected
        // one moves, so nothing moves when no region is selected.
        if (m_moveMode != 2 && i != m_selected) continue;
        ROIInterface* s = p.regions[d][i];
        s->translate(dx, dy, m_width, m_height);
        // After the move, the bounds of every shape except a polygon are clamped to the image.
        if (s->shapeType() != ShapePolygon) clampRectToImage(s->bounds, m_width, m_height, true);
        s->normalize();
        regionGeometryChanged(i);
    }
    rebuildPanel();
}

void CammerWidget::SlotMoveAll() {
    // The move mode cycles 0, 1, 2, 0; mode 2 makes the move buttons shift all regions.
    m_moveMode = (m_moveMode + 1) % 3;
    rebuildPanel();
    update();
}

// This copy works on the station's saved parameters and masks, not on the working copy.
void CammerWidget::CopyPara() { mm::CopyPara(m_station.savedParams(), &m_station.masks(), liveParams().machineType); }

bool CammerWidget::SaveReTrainImage(int detection) {
    // The view repaints after saving whether or not the save succeeded.
    const bool ok = m_station.SaveReTrainImage(detection);
    update();
    return ok;
}

}  // namespace mm
