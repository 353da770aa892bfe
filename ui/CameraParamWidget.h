#pragma once
// The settings tab "相机参数": the image values of the selected camera (previewed at once), the
// camera-wide switches and the algorithm switches; switching camera, simplified display,
// automatic exposure, camera defaults and the camera ordering dialog.

#include "ui/TabParamWidget.h"

#include <QList>

namespace mm {

class CameraParamWidget : public TabParamWidget {
    Q_OBJECT
public:
    explicit CameraParamWidget(SettingsHooks& hooks, QWidget* parent = nullptr);
    void loadFromParams() override;

    int currentCamera() const { return m_camera; }
    bool simplified() const { return m_simplified; }

signals:
    void showModeChange(int simplified);

public slots:
    void SlotSwitchCamera();
    void SlotShowMode();
    void SlotAutoExposure();
    void SlotRestoreDefaults();

private:
    void relabel();

    int m_camera = 0;
    bool m_loading = false;
    bool m_simplified = false;
    QList<EditBox*> m_imageBoxes;  // exposure, gain, sharpness, contrast, gamma
    QList<QWidget*> m_detailed;    // hidden in the simplified display
    QPushButton* m_modeButton = nullptr;
};

}  // namespace mm
