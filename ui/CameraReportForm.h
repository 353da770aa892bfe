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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CameraReportForm_Model* m_model;
    QTableView* m_table;
};

}  // namespace mm
