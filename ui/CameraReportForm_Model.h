#pragma once
// The rows of a camera's result table: one per region of the detection last judged.

#include <QAbstractTableModel>
#include <QString>
#include <QVector>

namespace mm {

class DetectParams;
struct InspectionResult;

struct CameraReportRow {
    unsigned int number = 0;  // 1-based region number
    QString tool;             // display name of the region's function
    double lower = 0;
    double upper = 0;
    double value = 0;
    bool ok = true;
};

class CameraReportForm_Model : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Number, Tool, Lower, Upper, Value, Result, ColumnCount };

    explicit CameraReportForm_Model(QObject* parent = nullptr);

    // The rows of detection d from a camera's parameters and the result of its last judgement.
    static QVector<CameraReportRow> buildRows(const DetectParams& params, const InspectionResult& result, int d);
    // Display name of a region function in the current language (empty for unknown codes).
    static QString functionName(int function);

    // Replaces every row in one model reset.
    void setRows(const QVector<CameraReportRow>& rows);
    const QVector<CameraReportRow>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QVector<CameraReportRow> m_rows;
};

}  // namespace mm
