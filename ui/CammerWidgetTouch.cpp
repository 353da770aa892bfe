// The camera view's touch editing: drawing rectangles, circles and polygons, selecting, moving
// and resizing regions, copying a region to a tapped point, and adding what was drawn to the
// working parameters of the edited detection.

#include "ui/CammerWidget.h"

#include "cameras/CameraInterface.h"
#include "core/CameraStation.h"
#include "params/DetectParams.h"
#include "params/SystemParams.h"
#include "regions/Circle.h"
#include "regions/ClustomRect.h"
#include "regions/RePolygon.h"
#include "regions/RegionGeometry.h"
#include "service/DialogService.h"
#include "text/TextTable.h"
#include "ui/RegionParamPanel.h"

#include <QMouseEvent>

#include <cstdlib>

namespace mm {

namespace {

// Polygons get the diagonal cursor whatever handle is hit. Corner handles get the diagonal
// matching their direction, left and right get the horizontal cursor, and every other handle gets
// the vertical one.
Qt::CursorShape handleCursor(const ROIInterface& shape, int handle) {
    if (shape.shapeType() == ShapePolygon) return Qt::SizeFDiagCursor;
    switch (handle) {
    case HandleTopLeft:
    case HandleBottomRight: return Qt::SizeFDiagCursor;
    case HandleTopRight:
    case HandleBottomLeft: return Qt::SizeBDiagCursor;
    case HandleLeft:
    case HandleRight: return Qt::SizeHorCursor;
    default: return Qt::SizeVerCursor;
    }
}

// The function of the first region of a detection: the first enabled of the narrow functions,
// else defect detection.
int firstRegionFunction(bool thermal) {
    // The checks run in a fixed order and the first enabled one wins: with both spot and black
    // area enabled the region gets the spot function. Temperature is chosen only for a thermal
    // camera.
    const SystemParams& p = liveParams();
    if (p.spotEnabled != 0) return FunctionSpot;
    if (p.blackAreaEnabled != 0) return FunctionBlackArea;
    if (p.whiteAreaEnabled != 0) return FunctionWhiteArea;
    if (p.similarityEnabled != 0) return FunctionSimilarity;
    if (p.whiteCountEnabled != 0) return FunctionWhiteCount;
    if (p.tempAlarmEnabled != 0 && thermal) return FunctionTemperature;
    return FunctionDefect;
}

}  // namespace

DetectParams& CammerWidget::working() const { return m_station.workingParams(); }

RegionMasks& CammerWidget::workingMasks() const { return m_station.workingMasks(); }

// Takes the smaller of the stored count and the shape list's size, so any index below it is valid
// for both. A stored count of 5 with 3 shapes gives 3.
int CammerWidget::regionCount() const {
    const DetectParams& p = working();
    return std::min(p.regionCount[m_detection], int(p.regions[m_detection].size()));
}

bool CammerWidget::atRegionLimit() const { return regionCount() >= kMaxRegions; }

// Null when nothing is selected or the kept index no longer names a region.
ROIInterface* CammerWidget::selectedShape() const {
    if (m_selected < 0 || m_selected >= regionCount()) return nullptr;
    return working().regions[m_detection][m_selected];
}

// Out-of-range indexes are ignored. The previous shape's selected flag is not cleared here, so
// callers deselect first when another region may be selected. The panel part starts again at 0.
void CammerWidget::select(int index) {
    if (index < 0 || index >= regionCount()) return;
    m_selected = index;
    m_part = 0;
    working().regions[m_detection][index]->setSelected(true);
    emit selectionChanged(index);
}

// The index is remembered as the last selected only when it named a real region. The signal fires
// only on an actual change, so repeated calls emit -1 once.
void CammerWidget::deselect() {
    if (ROIInterface* s = selectedShape()) {
        s->setSelected(false);
        m_lastSelected = m_selected;
    }
    if (m_selected != -1) {
        m_selected = -1;
        emit selectionChanged(-1);
    }
}

void CammerWidget::showLimitWarning() const {
    dialogs().note(tz("区域总个数到达上限，\n您可以先删除再添加！"));
}

// Disarms the tool and freehand mode and tells the editor, but leaves any drawn points as they
// are.
void CammerWidget::endTool() {
    m_tool = ToolNone;
    m_gesture = false;
    emit drawToolChanged(ToolNone);
}

// The drag state is reset only when a drawing was in progress, so a move or handle drag keeps
// going.
void CammerWidget::cancelDrawing() {
    m_drawPoints.clear();
    m_drawRect = QRect();
    if (m_dragState == Drawing || m_dragState == PressedForShape) m_dragState = Idle;
    update();
}

// The region's mask is rebuilt from its shape so the masks keep following the geometry.
void CammerWidget::regionGeometryChanged(int index) {
    if (index < 0 || index >= regionCount()) return;
    workingMasks().mask[m_detection][index] = working().regions[m_detection][index]->mask();
    emit regionsChanged();
    update();
}

// ---- presses -------------------------------------------------------------------------------

void CammerWidget::mousePressEvent(QMouseEvent* event) {
    // The zoom point and the pixel readout are updated before any mode check, so they work in
    // every mode, including when all cameras are shown.
    const QPointF at = event->localPos();
    emit pressedAt(at);
    const QPoint p = toImage(at);
    readPixel(p);
    if (m_allShown) {
        setCursor(Qt::ArrowCursor);
        emit click(cameraIndex());
        return;
    }
    if (!m_editMode || event->button() != Qt::LeftButton) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    pressForEditing(p);
}

// An armed copy takes precedence over any tool and is disarmed by this press, so one arming makes
// one copy. The tap point must be stored first because the copy is centred on it.
void CammerWidget::pressForEditing(const QPoint& p) {
    if (m_copyArmed) {
        m_copyArmed = false;
        m_tapPoint = p;
        SlotCopyArea();
        return;
    }
    m_tapPoint = p;
    if (m_tool == ToolRectangle || m_tool == ToolCircle) {
        // The press corner is clamped into the image so the rectangle starts inside it.
        const QPoint corner(clampCoordinate(p.x(), true, m_width, m_height),
                            clampCoordinate(p.y(), false, m_width, m_height));
        m_drawRect = QRect(corner, corner);
        // This state marks a press without a move. A release now still goes through
        // finishShapeDrawing, which drops the rectangle as too small.
        m_dragState = PressedForShape;
        setCursor(Qt::CrossCursor);
        update();
        return;
    }
    if (m_tool == ToolPolygon) {
        pressPolygonPoint(p);
        return;
    }
    pressSelection(p);
}

// In freehand mode every press starts a new outline. In click mode a press within kCloseDistance
// of the first vertex on both axes closes the outline: with the first vertex at (100,100), a press
// at (108,95) closes it.
void CammerWidget::pressPolygonPoint(const QPoint& p) {
    m_dragState = Drawing;
    if (m_gesture) {
        m_drawPoints.clear();
        m_drawPoints.push_back(p);
        update();
        return;
    }
    if (!m_drawPoints.empty()) {
        const QPoint first = m_drawPoints.front();
        if (std::abs(p.x() - first.x()) < kCloseDistance && std::abs(p.y() - first.y()) < kCloseDistance) {
            // Back at the start: the outline is closed.
            if (m_drawPoints.size() >= 3) SavePolygon();
            // With fewer than three points a closing press is swallowed: no point is added and the
            // drawing goes on.
            return;
        }
    }
    m_drawPoints.push_back(p);
    // At the limit the list is cut back to kKeptDrawPoints and the operator is told.
    if (int(m_drawPoints.size()) >= kMaxDrawPoints) {
        m_drawPoints.resize(size_t(kKeptDrawPoints));
        dialogs().note(tz("注意：多边形区域最多有20个顶点！"));
    }
    update();
}

// The selected region's handles are tested first, then its body. A press outside both lets it go
// and searches the others.
void CammerWidget::pressSelection(const QPoint& p) {
    const int count = regionCount();
    int start = 0;
    if (ROIInterface* s = selectedShape()) {
        int handle = HandleNone;
        if (s->hitHandle(p, handle) && handle != HandleNone) {
            m_dragState = DraggingHandle;
            m_handle = handle;
            m_lastPoint = p;
            setCursor(handleCursor(*s, handle));
            return;
        }
        if (s->pickContains(p)) {
            m_dragState = Moving;
            m_lastPoint = p;
            setCursor(Qt::SizeAllCursor);
            return;
        }
        // At k = 0 the loop tests the region just let go, but it has already failed pickContains,
        // so the first match lies after it.
        start = m_selected;
        deselect();
        setCursor(Qt::CrossCursor);
    }
    // The regions under the finger are offered in turn, starting after the one let go.
    for (int k = 0; k < count; ++k) {
        // With 4 regions and start 2 the order is 2, 3, 0, 1. With no regions the loop never runs,
        // so there is no division by zero.
        const int j = (start + k) % count;
        if (!working().regions[m_detection][j]->pickContains(p)) continue;
        select(j);
        m_dragState = Moving;
        m_lastPoint = p;
        setCursor(Qt::SizeAllCursor);
        break;
    }
    rebuildPanel();
    update();
}

// ---- moves ---------------------------------------------------------------------------------

void CammerWidget::mouseMoveEvent(QMouseEvent* event) {
    // The readout follows the finger even outside edit mode. Without the left button held, only
    // the hover cursor changes.
    const QPoint p = toImage(event->localPos());
    readPixel(p);
    if (!m_editMode || m_allShown) return;
    if (!(event->buttons() & Qt::LeftButton)) {
        updateHoverCursor(p);
        return;
    }
    switch (m_dragState) {
    case PressedForShape:
        m_dragState = Drawing;
        // The first move turns a bare press into a drawing, and that drawing is then updated by
        // this same move.
        [[fallthrough]];
    case Drawing:
        if (m_tool == ToolRectangle || m_tool == ToolCircle) {
            m_drawRect.setBottomRight(QPoint(clampCoordinate(p.x(), true, m_width, m_height),
                                             clampCoordinate(p.y(), false, m_width, m_height)));
        } else if (m_tool == ToolPolygon && m_gesture && int(m_drawPoints.size()) < kKeptDrawPoints) {
            // In freehand mode points are collected only up to kKeptDrawPoints. Click-mode
            // polygons ignore moves.
            m_drawPoints.push_back(p);
        }
        break;
    case Moving: moveSelected(p); break;
    case DraggingHandle: dragSelectedHandle(p); break;
    default: return;
    }
    update();
}

void CammerWidget::moveSelected(const QPoint& p) {
    ROIInterface* s = selectedShape();
    if (!s) return;
    const QPoint d = p - m_lastPoint;
    // A finger never rests still: small tremors do not move the region.
    if (std::abs(d.x()) < 3 && std::abs(d.y()) < 3) return;
    // The last point is kept while the move is ignored, so small moves add up. From (50,50), a
    // finger at (52,51) is ignored, while one at (53,51) moves the region by (3,1).
    if (s->shapeType() == ShapePolygon) {
        const QRect moved = s->bounds.translated(d);
        // A polygon moves only if its translated bounds stay at least 3 pixels inside the left and
        // top edges and within width-4 and height-4. Otherwise the whole step is refused, while
        // the last point still advances below.
        if (moved.left() >= 3 && moved.top() >= 3 && moved.right() <= m_width - 4 && moved.bottom() <= m_height - 4)
            s->translate(d.x(), d.y(), m_width, m_height);
    } else {
        s->translate(d.x(), d.y(), m_width, m_height);
        clampRectToImage(s->bounds, m_width, m_height, true);
    }
    s->normalize();
    // Taking the new reference point makes each step relative to the previous finger position.
    m_lastPoint = p;
}

// Rectangles and circles are clamped into the image after the drag. Polygon points are not clamped
// here.
void CammerWidget::dragSelectedHandle(const QPoint& p) {
    ROIInterface* s = selectedShape();
    if (!s) return;
    s->dragHandle(m_handle, m_lastPoint, p);
    if (s->shapeType() != ShapePolygon) clampRectToImage(s->bounds, m_width, m_height, false);
    s->normalize();
    m_lastPoint = p;
}

// A handle of the selected region decides the cursor first. Then the body of any region gives the
// move cursor.
void CammerWidget::updateHoverCursor(const QPoint& p) {
    if (ROIInterface* s = selectedShape()) {
        int handle = HandleNone;
        if (s->hitHandle(p, handle) && handle != HandleNone) {
            setCursor(handleCursor(*s, handle));
            return;
        }
    }
    const int count = regionCount();
    for (int i = 0; i < count; ++i) {
        if (working().regions[m_detection][i]->pickContains(p)) {
            setCursor(Qt::SizeAllCursor);
            return;
        }
    }
    setCursor(Qt::ArrowCursor);
}

// ---- releases ------------------------------------------------------------------------------

void CammerWidget::mouseReleaseEvent(QMouseEvent*) {
    if (!m_editMode || m_allShown) return;
    switch (m_dragState) {
    case PressedForShape:
    case Drawing:
        // A click-mode polygon is not finished on release. Its points stay until a closing press
        // or finishPolygon.
        if (m_tool == ToolRectangle || m_tool == ToolCircle) {
            finishShapeDrawing();
        } else if (m_tool == ToolPolygon && m_gesture) {
            // A few points are a slip of the finger, not an outline.
            if (m_drawPoints.size() < 6)
                cancelDrawing();
            else
                SavePolygon();
        }
        break;
    // The mask is rebuilt and regionsChanged is emitted once per drag, on release, not for each
    // move.
    case Moving:
    case DraggingHandle:
        m_dragState = Idle;
        if (ROIInterface* s = selectedShape()) {
            s->normalize();
            regionGeometryChanged(m_selected);
        }
        rebuildPanel();
        break;
    default: break;
    }
    update();
}

// QRect sizes count both edges: a press at (10,10) released at (18,40) is 9 wide and is dropped. A
// dropped shape leaves the tool armed so the operator can draw again.
void CammerWidget::finishShapeDrawing() {
    const QRect drawn = m_drawRect.normalized();
    m_dragState = Idle;
    if (drawn.width() < kMinShapeSide || drawn.height() < kMinShapeSide) {
        m_drawRect = QRect();
        return;
    }
    SaveNewROI();
}

// The rubber band is cleared before any check, so an empty drawing or the region limit never
// leaves it on screen. Each armed tool yields at most one shape.
void CammerWidget::SaveNewROI() {
    const QRect drawn = m_drawRect.normalized();
    m_drawRect = QRect();
    m_dragState = Idle;
    if (drawn.isEmpty()) return;
    if (atRegionLimit()) {
        showLimitWarning();
        endTool();
        return;
    }
    ROIInterface* shape = nullptr;
    // Any tool other than the circle produces a rectangle.
    if (m_tool == ToolCircle) {
        auto* circle = new Circle;
        circle->bounds = drawn;
        circle->normalize();
        shape = circle;
    } else {
        shape = new ClustomRect(drawn);
    }
    appendNewRegion(shape);
    endTool();
}

void CammerWidget::SavePolygon() {
    // An outline needs three corners; with fewer the drawing goes on.
    if (m_drawPoints.size() < 3) return;
    if (atRegionLimit()) {
        showLimitWarning();
        cancelDrawing();
        endTool();
        return;
    }
    auto* polygon = new RePolygon;
    // At most kKeptDrawPoints vertices are copied into the polygon.
    const size_t kept = std::min(m_drawPoints.size(), size_t(kKeptDrawPoints));
    for (size_t k = 0; k < kept; ++k) polygon->addPoint(m_drawPoints[k]);
    polygon->normalize();
    m_drawPoints.clear();
    m_dragState = Idle;
    appendNewRegion(polygon);
    endTool();
}

// SavePolygon returns nothing, so success is read from the region count: false with fewer than
// three points or at the limit.
bool CammerWidget::finishPolygon() {
    if (m_tool != ToolPolygon || m_gesture) return false;
    const int before = regionCount();
    SavePolygon();
    return regionCount() > before;
}

void CammerWidget::appendNewRegion(ROIInterface* shape) {
    DetectParams& p = working();
    const int d = m_detection;
    // The new region's index equals the current count.
    const int i = regionCount();
    int a = 0, b = 0, c = 0, f = FunctionDefect;
    if (i > 0) {
        // A new region starts like the last one.
        a = p.paramA[d][i - 1];
        b = p.paramB[d][i - 1];
        c = p.paramC[d][i - 1];
        f = p.functionCode[d][i - 1];
    } else {
        const bool thermal = m_station.camera() && m_station.camera()->cameraKind() == 2;
        f = firstRegionFunction(thermal);
        const FunctionDefaults defaults = functionDefaults(f, liveParams().filterSize, liveParams().alarmArea);
        a = defaults.setA ? defaults.a : 0;
        b = defaults.setB ? defaults.b : 0;
        c = defaults.setC ? defaults.c : 0;
        // The white count function gets fixed starting values instead of its defaults.
        if (f == FunctionWhiteCount) {
            a = 5;
            b = 128;
            c = 1;
        }
    }
    // When the append fails, only the warning is shown and the selection is left as it was.
    if (!p.appendRegion(d, shape, a, b, c, f, &workingMasks())) {
        showLimitWarning();
        return;
    }
    // The new slot's result value is zeroed so an earlier value is not shown against the new
    // region. Output numbers are kept only for detection 0.
    m_station.inspector().result().regionValue[size_t(regionSlot(d, i))] = 0;
    if (d == 0) p.outputNumber[i] = 0;
    deselect();
    select(i);
    rebuildPanel();
    emit regionsChanged();
    update();
}

// Confirmation is asked before the limit check. An append failure here returns without a warning.
void CammerWidget::SlotCopyArea() {
    if (!m_editMode) return;
    const int count = regionCount();
    if (count == 0) return;
    if (!dialogs().question(tz("确定要复制选中区域？"))) return;
    if (atRegionLimit()) {
        showLimitWarning();
        return;
    }
    int source = m_selected;
    // The source is the selected region, else the last selected one if it is still in range, else
    // the last region. With 3 regions, nothing selected and a last selected index of 5, the source
    // is 2.
    if (source < 0) source = m_lastSelected >= 0 && m_lastSelected < count ? m_lastSelected : count - 1;
    DetectParams& p = working();
    const int d = m_detection;
    ROIInterface* copy = cloneRegion(*p.regions[d][source]);
    const QPoint centre = copy->bounds.center();
    // The shift is the tap point minus the centre: a centre of (40,30) and a tap at (100,80) give
    // (60,50).
    copy->translate(m_tapPoint.x() - centre.x(), m_tapPoint.y() - centre.y(), m_width, m_height);
    if (copy->shapeType() != ShapePolygon) clampRectToImage(copy->bounds, m_width, m_height, true);
    copy->normalize();
    const int i = count;
    if (!p.appendRegion(d, copy, p.paramA[d][source], p.paramB[d][source], p.paramC[d][source],
                        p.functionCode[d][source], &workingMasks()))
        return;
    if (d == 0) p.outputNumber[i] = p.outputNumber[source];
    m_station.inspector().result().regionValue[size_t(regionSlot(d, i))] = 0;
    deselect();
    select(i);
    rebuildPanel();
    emit regionsChanged();
    update();
}

// Cycles through the regions whose body or handle lies under the last tap point, starting after
// the current one. Any drawing in progress is cancelled before switching.
void CammerWidget::SlotNextROI() {
    if (!m_editMode) return;
    const int count = regionCount();
    if (count == 0) return;
    const int start = m_selected;
    for (int k = 1; k <= count; ++k) {
        // The double modulo keeps the index non-negative when nothing is selected: start -1 and k
        // = 1 give 0. With 3 regions and 1 selected, the order is 2, 0, 1, so a lone match is
        // reselected.
        const int j = ((start + k) % count + count) % count;
        ROIInterface* s = working().regions[m_detection][j];
        int handle = HandleNone;
        if (!s->pickContains(m_tapPoint) && !(s->hitHandle(m_tapPoint, handle) && handle != HandleNone)) continue;
        cancelDrawing();
        deselect();
        select(j);
        rebuildPanel();
        update();
        return;
    }
}

}  // namespace mm
