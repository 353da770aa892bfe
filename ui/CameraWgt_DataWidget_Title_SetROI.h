#pragma once
// The panel title while the area editor is shown: camera label, the information line (template
// count and date, record names) and the run status. A press on the camera label opens or closes
// the image chooser.

#include "ui/CameraWgt_DataWidget_Title.h"

namespace mm {

class CameraWgt_DataWidget_Title_SetROI : public CameraWgt_DataWidget_Title {
    Q_OBJECT
public:
    CameraWgt_DataWidget_Title_SetROI(int camera, int cameraCount, QWidget* parent = nullptr);

    void setSingleView(bool single) override;
    QString pageStyleSheet() const override;

    QLabel* infoLabel() const { return m_info; }
    void setInfo(const QString& text);
    // The image chooser this title shows and hides (none until the area editor provides it).
    void setImageChooser(QWidget* chooser) { m_chooser = chooser; }

    // "模板数 %1 / %2   %3": template index + 1, template count, file time of the template.
    static QString templateLine(int camera, int detection, int templateIndex, int templateCount);

private:
    void toggleChooser();

    QLabel* m_info;
    QWidget* m_chooser = nullptr;
};

}  // namespace mm
