#pragma once
// The upper part of the image chooser: three labelled groups of buttons, the picture kind
// ("sourcegroup"), the camera ("cameragroup") and the detection ("detectgroup"). The pressed
// button of a group carries the dynamic property "choose" true, the others false.

#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;

namespace mm {

class ImagePickForm_Source : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    static constexpr int kButtonWidth = 120;
    static constexpr int kButtonHeight = 40;

    // detectionNames: the detection buttons' texts (two on the standard machine, four otherwise).
    ImagePickForm_Source(int cameraCount, const QStringList& detectionNames, QWidget* parent = nullptr);

    QButtonGroup* sourceGroup() const { return m_source; }
    QButtonGroup* cameraGroup() const { return m_camera; }
    QButtonGroup* detectGroup() const { return m_detect; }
    // Marks the button of id as chosen without emitting anything; unknown ids change nothing.
    void choose(QButtonGroup* group, int id);
    // The id of the chosen button of a group, -1 when none.
    static int chosen(const QButtonGroup* group);
    // The live picture needs no detection: its buttons and their label hide while it is chosen.
    void setDetectionShown(bool shown);

    static QString styleSheetText();

signals:
    void sourcePressed(int id);
    void cameraPressed(int id);
    void detectPressed(int id);

private:
    QButtonGroup* addGroup(const QString& objectName, const QString& label, const QStringList& texts,
                           const QStringList& names, const QList<int>& ids, int* row);

    QButtonGroup* m_source;
    QButtonGroup* m_camera;
    QButtonGroup* m_detect;
    QLabel* m_detectLabel = nullptr;
};

}  // namespace mm
