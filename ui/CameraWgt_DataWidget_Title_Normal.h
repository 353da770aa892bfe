#pragma once
// The panel title of the main screen: camera label or buttons, frame rate and counts, run status
// and the big OK/NG label of the camera's last verdict.

#include "ui/CameraWgt_DataWidget_Title.h"

namespace mm {

class CameraWgt_DataWidget_Title_Normal : public CameraWgt_DataWidget_Title {
    Q_OBJECT
public:
    CameraWgt_DataWidget_Title_Normal(int camera, int cameraCount, QWidget* parent = nullptr);

    void refresh() override;
    QString pageStyleSheet() const override;

    QLabel* reportLabel() const { return m_report; }
    QLabel* resultLabel() const { return m_result; }
    // Times the OK/NG label was changed since construction (it changes only with the verdict).
    int resultChanges() const { return m_resultChanges; }

    // "帧率 n NG数 n 总数 n " with white words and cyan numbers; on two lines the total goes
    // below.
    static QString reportText(int framesLastSecond, unsigned ngCount, unsigned totalCount, bool twoLines = false);
    // The pixel size and line count the report and run-status texts were last fitted with.
    int fittedPixelSize() const { return m_fit.px; }
    bool fittedOnTwoLines() const { return m_fit.twoLines; }
    // Shows the verdict when it differs from what the label shows.
    void showVerdict(bool ok);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Sets the report and run-status texts at the largest size, on one line or else two, that
    // lets both fit beside the camera label (or buttons) and the verdict.
    void fitTexts();

    struct Fit {
        int width = -1;
        QString report, status;  // the texts as fitted last, before sizing
        int px = 0;
        bool twoLines = false;
    };
    Fit m_fit;
    int m_frames = 0;
    unsigned m_ng = 0, m_total = 0;
    QLabel* m_report;
    QLabel* m_result;
    int m_resultChanges = 0;
};

}  // namespace mm
