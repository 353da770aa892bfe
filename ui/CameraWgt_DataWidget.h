#pragma once
// One camera's panel on the main screen: the title bar (normal or area-editing page), the camera
// view and the result table, side by side with one camera or more than three, one above the
// other with two or three. A small button on the right edge hides and shows the table.

#include "ui/CameraReportForm_Model.h"

#include <QWidget>

class QBoxLayout;
class QPushButton;
class QStackedWidget;

namespace mm {

class CammerWidget;
class CameraReportForm;
class CameraWgt_DataWidget_Title;
class CameraWgt_DataWidget_Title_Normal;
class CameraWgt_DataWidget_Title_SetROI;

class CameraWgt_DataWidget : public QWidget {
    Q_OBJECT
public:
    // The panel takes the view into its layout.
    CameraWgt_DataWidget(int camera, int cameraCount, CammerWidget* view, QWidget* parent = nullptr);

    int camera() const { return m_camera; }
    CammerWidget* view() const { return m_view; }
    CameraReportForm* report() const { return m_report; }
    QStackedWidget* titles() const { return m_titles; }
    CameraWgt_DataWidget_Title_Normal* normalTitle() const { return m_normal; }
    CameraWgt_DataWidget_Title_SetROI* setRoiTitle() const { return m_setRoi; }
    CameraWgt_DataWidget_Title* currentTitle() const;
    QPushButton* hideButton() const { return m_hide; }
    bool sideBySide() const { return m_sideBySide; }

    // One camera shown alone (true) or all cameras.
    void setSingleView(bool single);
    // Screen modes 0 and 1: normal title, table; 2 and 3: area-editing title, no table.
    void setScreenMode(int mode);
    int screenMode() const { return m_mode; }
    // The periodic refresh of the title page shown.
    void refresh();
    void setRows(const QVector<CameraReportRow>& rows);

signals:
    void sigChangeCameraLayout(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeHideButton();

    int m_camera;
    int m_mode = 0;
    bool m_single = false;
    bool m_sideBySide = false;
    bool m_tableWanted = true;
    QStackedWidget* m_titles;
    CameraWgt_DataWidget_Title_Normal* m_normal;
    CameraWgt_DataWidget_Title_SetROI* m_setRoi;
    CammerWidget* m_view;
    CameraReportForm* m_report;
    QPushButton* m_hide;
};

}  // namespace mm
