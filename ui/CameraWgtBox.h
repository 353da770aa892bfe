#pragma once
// The camera area of the main screen: the panels in rows of a vertical splitter, each row a
// horizontal splitter. With n cameras a row holds n panels up to three cameras, two panels for
// four to six and three for seven or eight; panels fill the rows in camera order.

#include <QMainWindow>
#include <QVector>

class QSplitter;

namespace mm {

class CameraWgt_DataWidget;

class CameraWgtBox : public QMainWindow {
    Q_OBJECT
public:
    explicit CameraWgtBox(QWidget* parent = nullptr);

    // Panels per row for n cameras, and the panel counts of the rows.
    static int panelsPerRow(int cameraCount);
    static QVector<int> rowSizes(int cameraCount);

    // Places the panels (in camera order) into rows and shares the space evenly.
    void setPanels(const QVector<CameraWgt_DataWidget*>& panels);
    const QVector<CameraWgt_DataWidget*>& panels() const { return m_panels; }
    QSplitter* rowSplitter() const { return m_rows; }
    QVector<QSplitter*> rows() const { return m_rowSplitters; }
    // -1 while all cameras are shown, else the camera shown alone.
    int shownCamera() const { return m_shown; }

public slots:
    // -1 shows every panel; another index only that camera's panel.
    void slotChangeCameraLayout(int index);

signals:
    void layoutChanged(int index);

private:
    QSplitter* m_rows;
    QVector<QSplitter*> m_rowSplitters;
    QVector<CameraWgt_DataWidget*> m_panels;
    int m_shown = -1;
};

}  // namespace mm
