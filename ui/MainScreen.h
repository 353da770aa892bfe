#pragma once
// The main screen inside the main window: the camera panels with the menu column on their right,
// the bottom bar below, and the zoom buttons over the camera area. It follows the cycle (screen
// mode, results, run state) and forwards the operator's commands; it holds no cycle state, only
// what the screen itself decides: the camera shown, the screen mode and the zoom.

#include "ui/ZoomState.h"

#include <QPoint>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <vector>

class QLabel;

namespace mm {

class CameraStation;
class CameraSupervision;
class CameraWgtBox;
class CameraWgt_DataWidget;
class CammerWidget;
class ControlPort;
class CycleController;
class DottomDockWidget;
class DrawROIWidget;
class FaultBar;
class ImagePickForm;
class MenuBtnWidget;
class SignalState;
class ZoomButtons;

// What the main screen shows.
struct MainScreenSources {
    CycleController* cycle = nullptr;
    std::vector<CameraStation*> stations;
    // Per camera (may be shorter or hold nullptr: no frame rate, no loss shown).
    std::vector<const CameraSupervision*> supervisions;
    const SignalState* signalState = nullptr;
    ControlPort* port = nullptr;
};

class MainScreen : public QWidget {
    Q_OBJECT
public:
    explicit MainScreen(const MainScreenSources& sources, QWidget* parent = nullptr);
    ~MainScreen() override;

    CameraWgtBox* cameraBox() const { return m_box; }
    MenuBtnWidget* menu() const { return m_menu; }
    DottomDockWidget* bottomBar() const { return m_bottom; }
    ZoomButtons* zoomButtons() const { return m_zoomButtons; }
    const ZoomState& zoom() const { return m_zoom; }
    int cameraCount() const { return m_panels.size(); }
    CameraWgt_DataWidget* panel(int camera) const;
    CammerWidget* view(int camera) const;
    QLabel* messageLabel() const { return m_message; }
    FaultBar* faultBar() const { return m_faultBar; }
    DrawROIWidget* areaEditor() const;
    ImagePickForm* imageChooser() const { return m_chooser; }

    // The camera shown alone, or the camera count while all are shown.
    int currentCamera() const { return m_current; }
    int screenMode() const { return m_mode; }
    // Screen modes 0 and 1 main screen, 2 NG review, 3 area setting.
    void setScreenMode(int mode);
    // "模板数 ..." in the area-editing titles: each camera's template shown and the detection edited.
    void showTemplateLines(int detection);
    // The periodic refresh: the clock and the titles and views of the visible panels.
    void refresh();
    // Last pixel readout of any view.
    QPoint readoutPoint() const { return m_readoutPoint; }
    quint32 readoutValue() const { return m_readoutValue; }

public slots:
    // -1 all cameras, else that camera alone (the zoom starts afresh).
    void showCamera(int index);
    void MEnlargeScale();
    void MRecovery();
    void MReductionScale();
    void SlotMoveT();
    void SlotMoveB();
    void SlotMoveL();
    void SlotMoveR();
    // Result tables from the cameras' last judgements.
    void showResults();
    // The screen mode the cycle's alarm state asks for.
    void followCycle();
    void showMessage(const QString& text);
    void hideMessage();
    // The main menu's "区域设置": the area editor in area-setting mode, after the login check;
    // refused while a settings screen, the editor or an ordering dialog is shown, or in NG review.
    void SlotAdjustArea();
    // The cycle's alarm: NG review on the live picture; and its end.
    void openNgReview();
    void closeNgReview();
    // The cycle opened area setting after resampling.
    void openAreaSetting();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void zoomChanged();
    void showEditorInfo(const QString& text);
    void placeZoomButtons();
    QSizeF zoomViewSize() const;

    CycleController* m_cycle;
    // Whether the cycle still exists when the screen goes (its hooks point here).
    QPointer<CycleController> m_cycleAlive;
    std::vector<CameraStation*> m_stations;
    CameraWgtBox* m_box;
    MenuBtnWidget* m_menu;
    DottomDockWidget* m_bottom;
    FaultBar* m_faultBar;
    ZoomButtons* m_zoomButtons;
    QLabel* m_message;
    ImagePickForm* m_chooser;
    QVector<CameraWgt_DataWidget*> m_panels;
    ZoomState m_zoom;
    int m_current = 0;
    int m_mode = 0;
    QPoint m_readoutPoint;
    quint32 m_readoutValue = 0;
};

}  // namespace mm
