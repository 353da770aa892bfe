#pragma once
// The common part of a camera panel's two title bars: the camera label, the camera buttons and
// the run-status text. The title reads the cycle and the camera's station and supervision; it
// keeps nothing of its own but what it shows.

#include <QWidget>

class QLabel;

namespace mm {

class CameraStation;
class CameraSupervision;
class CycleController;
class MultipleBtnGroup;

class CameraWgt_DataWidget_Title : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 60;

    CameraWgt_DataWidget_Title(int camera, int cameraCount, QWidget* parent = nullptr);

    // What the texts are read from; any may be null (nothing is shown of it).
    void setSources(const CycleController* cycle, const CameraStation* station, const CameraSupervision* supervision);

    // Rebuilds the texts.
    virtual void refresh();
    // true: the camera buttons instead of the camera label (one camera shown alone).
    virtual void setSingleView(bool single);
    // The page's own style rules.
    virtual QString pageStyleSheet() const = 0;

    int camera() const { return m_camera; }
    QLabel* cameraLabel() const { return m_cameraLabel; }
    MultipleBtnGroup* buttonGroup() const { return m_group; }
    QLabel* runStatusLabel() const { return m_runStatus; }

    // "%1号相机 %2 %3" in the colour of the run state, with the remaining delay appended while a
    // detection delay counts down.
    static QString runStatusText(int camera, const CycleController& cycle, int machineType);
    // Name of detection d in the run-status text ("成品", "模腔"; left/right on two-colour and
    // turntable machines).
    static QString detectionName(int d, int machineType);

signals:
    void cameraLabelPressed();
    void cameraChosen(int id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    int m_camera;
    const CycleController* m_cycle = nullptr;
    const CameraStation* m_station = nullptr;
    const CameraSupervision* m_supervision = nullptr;
    QLabel* m_cameraLabel;
    MultipleBtnGroup* m_group;
    QLabel* m_runStatus;
};

}  // namespace mm
