#pragma once
// A camera's result table: region number, tool, limits, measured value and OK/NG of the detection
// last judged.

#include "ui/CameraReportForm_Model.h"

#include <QWidget>

class QTableView;

namespace mm {

class CameraReportForm : public QWidget {
    Q_OBJECT
public:
    explicit CameraReportForm(QWidget* parent = nullptr);

    CameraReportForm_Model* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    // New rows in one model reset, then a repaint.
    void setRows(const QVector<CameraReportRow>& rows);
    // A table too narrow for all six columns at their sizes puts the result first (结果, 序号,
    // 检测值, 检测工具, 下限, 上限), shrinks its fonts until the first two fit and leaves out the
    // columns at the end that still do not fit.
    bool narrow() const { return m_narrow; }
    // Pixels at the right edge left free for a button over the table.
    void setRightReserve(int px);
    int headerPixelSize() const { return m_headerPx; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrangeColumns();
    void applyFonts(int headerPx, int cellPx);
    // Width column c needs at these sizes: its header and its widest cell, with a margin.
    int neededWidth(int column, int headerPx, int cellPx) const;

    bool m_narrow = false;
    int m_headerPx = 0;
    int m_cellPx = 0;
    bool m_arranging = false;
    CameraReportForm_Model* m_model;
    QTableView* m_table;
};

}  // namespace mm
