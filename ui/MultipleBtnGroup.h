#pragma once
// The camera buttons of a panel title: "相机1" .. "相机n" (id = camera number) and, with more
// than one camera, "所有相机" (id -1). The panel's own camera button is disabled.

#include <QWidget>

class QButtonGroup;
class QPushButton;

namespace mm {

class MultipleBtnGroup : public QWidget {
    Q_OBJECT
public:
    MultipleBtnGroup(int cameraCount, int ownCamera, QWidget* parent = nullptr);

    QButtonGroup* group() const { return m_group; }
    // The button of camera c, or of "所有相机" for -1 (nullptr when there is none).
    QPushButton* button(int id) const;

signals:
    void idClicked(int id);

private:
    QButtonGroup* m_group;
    QPushButton* m_all = nullptr;
};

}  // namespace mm
