#pragma once
// The view of one camera: its picture with the regions, their labels and the alarm marks, and the
// surface on which the operator draws, selects, moves and resizes regions with the finger and
// tunes the selected region with the parameter panel.
//
// The view shows a CameraStation and edits the station's working parameters; it owns no
// inspection state. Outside the area editor it only shows: the judged picture while a result or
// an alarm is shown, the live picture otherwise. The area editor puts the view into edit mode for
// one detection, arms the drawing tools and may give it a picture to show (a template, a recent NG
// picture or an image record).

#include "ui/ZoomState.h"

#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <opencv2/core.hpp>

#include <vector>

namespace mm {

class CameraStation;
class CameraSupervision;
class CycleController;
class DetectParams;
class ROIInterface;
class RegionParamPanel;
struct RegionMasks;

class CammerWidget : public QWidget {
    Q_OBJECT
public:
    enum DrawTool { ToolNone = 0, ToolRectangle = 1, ToolPolygon = 2, ToolCircle = 4 };
    enum DragState { Idle = 0, Drawing = 1, Moving = 2, DraggingHandle = 3, PressedForShape = 5 };
    // Polygon points collected while drawing, and the number kept at the limit.
    static constexpr int kMaxDrawPoints = 8096;
    static constexpr int kKeptDrawPoints = 8095;
    // Drawn rectangles and circles narrower or lower than this are dropped.
    static constexpr int kMinShapeSide = 11;
    // A click-mode press this close to the first vertex closes the polygon instead of adding one.
    static constexpr int kCloseDistance = 10;
    static constexpr int kAlarmBlinkMs = 1000;

    CammerWidget(CameraStation& station, const CycleController* cycle, QWidget* parent = nullptr);
    ~CammerWidget() override;

    CameraStation& station() const { return m_station; }
    int cameraIndex() const;
    int imageWidth() const { return m_width; }
    int imageHeight() const { return m_height; }

    // --- the main screen's context ---
    // While all cameras are shown a press only chooses this camera (signal click).
    void setAllCamerasShown(bool all) { m_allShown = all; }
    bool allCamerasShown() const { return m_allShown; }
    void setZoom(const ZoomState* zoom);
    void setSupervision(const CameraSupervision* supervision) { m_supervision = supervision; }
    // The periodic repaint of the 100 ms refresh task.
    void refresh();

    // --- the area editor's context ---
    void setEditMode(bool on, int detection);
    bool editMode() const { return m_editMode; }
    int editedDetection() const { return m_detection; }
    // Arms drawing of a rectangle (1), polygon (2, freehand when gesture is set) or circle (4);
    // 0 disarms and drops a drawing in progress.
    void setDrawTool(int tool, bool gesture = false);
    int drawTool() const { return m_tool; }
    bool gestureDrawing() const { return m_gesture; }
    // The next press on the view copies the selected region to that point.
    void armCopy(bool on) { m_copyArmed = on; }
    bool copyArmed() const { return m_copyArmed; }
    // Closes a click-drawn polygon (the editor's "结束多边形"); true when a region was added.
    bool finishPolygon();
    // A picture shown in place of the camera's own (a template or a recent NG picture of the
    // camera's size); empty to show the camera's picture again.
    void setPicture(const cv::Mat& picture);
    // A stored record picture drawn alone, scaled to the view; null to end it.
    void setStoredPicture(const QImage& picture);
    // Whether the editor shows the live picture (or nothing): the alarm blink and the regions of
    // an NG review show only then.
    void setLiveShown(bool live);
    bool liveShown() const { return m_liveShown; }
    void clearSelection();

    // --- state the screens and tests read ---
    int selectedRegion() const { return m_selected; }
    int lastSelected() const { return m_lastSelected; }
    int selectedPart() const { return m_part; }
    int moveMode() const { return m_moveMode; }
    bool secondPage() const { return m_secondPage; }
    int dragState() const { return m_dragState; }
    int drawPointCount() const { return int(m_drawPoints.size()); }
    bool blinkOn() const { return m_blinkOn; }
    bool alarmBlinking() const { return m_alarmTimer.isActive(); }
    bool cameraLost() const { return m_lost; }
    int framesLastSecond() const { return m_frames; }
    QPoint tapPoint() const { return m_tapPoint; }
    // The last pixel readout: image coordinates and value (gray, or 32-bit in colour mode).
    QPoint readoutPoint() const { return m_readoutPoint; }
    quint32 readoutValue() const { return m_readoutValue; }
    RegionParamPanel* panel() const { return m_panel; }
    // Detection drawn: the edited one in edit mode, the cycle's otherwise.
    int shownDetection() const;
    // View pixels (what a finger touches) to image pixels and back, with the zoom.
    QPoint toImage(const QPointF& viewPoint) const;
    QPointF toView(const QPointF& imagePoint) const;

public slots:
    void SlotChangeFunc();
    void SlotChangeParaShow();
    void SlotMinWH(int value);
    void SlotSensitivity(int value);
    void SlotArea(int value);
    void SlotOutN(int index);
    void SlotNextROI();
    void SlotChangeObject();
    void SlotAdd10();
    void SlotAdd1();
    void SlotSub1();
    void SlotSub10();
    void SlotSize(int step);
    void SlotMoveT();
    void SlotMoveB();
    void SlotMoveL();
    void SlotMoveR();
    void SlotMove(int dx, int dy);
    void SlotMoveAll();
    void SlotCopyArea();
    void SaveNewROI();
    void SavePolygon();
    void CopyPara();
    bool SaveReTrainImage(int detection);
    void TimerShowAlarm();
    void TimerFPS();
    // The alarm blink of a camera whose detection was judged NG, and its end.
    void startAlarmBlink();
    void clearAlarmBlink();

signals:
    // A press while all cameras are shown: show this camera alone.
    void click(int camera);
    // Where the finger pressed (view pixels): the zoom point of the main screen.
    void pressedAt(const QPointF& viewPoint);
    void pixelRead(const QPoint& imagePoint, quint32 value);
    void drawToolChanged(int tool);
    void selectionChanged(int region);
    // The working parameters changed (regions added, moved, resized or retuned).
    void regionsChanged();
    // A slider wrote a whole value: the main window's short hint.
    void parameterHint();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Editing.
    DetectParams& working() const;
    RegionMasks& workingMasks() const;
    ROIInterface* selectedShape() const;
    int regionCount() const;
    bool atRegionLimit() const;
    void select(int index);
    void deselect();
    void pressForEditing(const QPoint& p);
    void pressPolygonPoint(const QPoint& p);
    void pressSelection(const QPoint& p);
    void moveSelected(const QPoint& p);
    void dragSelectedHandle(const QPoint& p);
    void updateHoverCursor(const QPoint& p);
    void finishShapeDrawing();
    void cancelDrawing();
    void appendNewRegion(ROIInterface* shape);
    void regionGeometryChanged(int index);
    void showLimitWarning() const;
    void writeSlider(int slider, int value);
    void rebuildPanel();
    void previewSelected();
    void readPixel(const QPoint& p);
    void endTool();
    // Painting.
    const cv::Mat& shownImage() const;
    // The picture as drawn before the regions: thinned, in 32 bits, with the alarm, ignore and
    // preview marks; kept for the next repaint where nothing of it changed.
    const QImage& composeImage(const DetectParams& params, int d);
    int pictureStep() const;
    void paintRegions(QPainter& painter, const DetectParams& params, int d);
    void paintDefectSquares(QPainter& painter, const DetectParams& params, int d);
    void paintDrawing(QPainter& painter);
    QString limitText(const DetectParams& params, int d, int i) const;
    bool regionsShown() const;
    int alarmState() const;
    QRectF viewRectOf(const QRect& imageRect) const;

    CameraStation& m_station;
    const CycleController* m_cycle;
    const CameraSupervision* m_supervision = nullptr;
    const ZoomState* m_zoom = nullptr;
    int m_width;
    int m_height;
    double m_scaleX = 1;
    double m_scaleY = 1;

    bool m_allShown = false;
    bool m_editMode = false;
    int m_detection = 0;
    int m_tool = ToolNone;
    bool m_gesture = false;
    bool m_copyArmed = false;
    bool m_liveShown = true;
    cv::Mat m_picture;
    QImage m_storedPicture;

    int m_selected = -1;
    int m_lastSelected = -1;
    int m_part = 0;
    int m_moveMode = 0;
    bool m_secondPage = false;
    int m_dragState = Idle;
    int m_handle = -1;
    QPoint m_lastPoint;
    QPoint m_tapPoint;
    QRect m_drawRect;  // a rectangle or circle being drawn: press corner to finger
    std::vector<QPoint> m_drawPoints;

    bool m_blinkOn = false;
    QTimer m_alarmTimer;
    QTimer m_fpsTimer;
    bool m_lost = false;
    int m_frames = 0;
    QPoint m_readoutPoint;
    quint32 m_readoutValue = 0;
    quint64 m_paintedVersion = ~quint64(0);
    int m_paintedState = -1;
    int m_paintedDetection = -1;
    RegionParamPanel* m_panel;

    // What the composed picture was made of; a default key matches no picture.
    struct ComposeKey {
        const uchar* source = nullptr;
        quint64 version = 0;
        quint64 pictureGeneration = 0;
        int step = 0;
        int detection = -1;
        bool blink = false;
        int state = -1;
        bool operator==(const ComposeKey& o) const {
            return source == o.source && version == o.version && pictureGeneration == o.pictureGeneration &&
                   step == o.step && detection == o.detection && blink == o.blink && state == o.state;
        }
    };
    quint64 m_pictureGeneration = 0;  // grows with every picture given by setPicture
    ComposeKey m_composedKey;
    QImage m_composed;
    cv::Mat m_composedBuffer;
    cv::Mat m_thinned;
};

}  // namespace mm
