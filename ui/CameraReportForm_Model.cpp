/*
 * Turns one detection's region parameters and its last judgement into table rows, and serves them
 * to views as a flat, read-only six-column model. buildRows is static and reads only its
 * arguments: callers build rows and pass them to setRows, which swaps the whole list inside one
 * reset so that attached views query everything again. data supplies the text, centred alignment
 * and colours, with the result column green for OK and red for NG.
 */
#include "ui/CameraReportForm_Model.h"

#include "inspection/InspectionResult.h"
#include "params/DetectParams.h"
#include "text/TextTable.h"

#include <QBrush>
#include <QColor>

namespace mm {

CameraReportForm_Model::CameraReportForm_Model(QObject* parent) : QAbstractTableModel(parent) {}

QString CameraReportForm_Model::functionName(int function) {
    static const char* const names[] = {"缺陷检测", "斑点检测", "忽略区域", "目标定位", "黑斑面积", "白斑面积",
                                        "相似度",   "白斑个数", nullptr,    "温度警报", "角度校正"};
    // Codes outside 0..FunctionAngle, or a code whose entry is null such as 8, give an empty
    // string.
    if (function < 0 || function > FunctionAngle || !names[function]) return QString();
    return tz(names[function]);
}

QVector<CameraReportRow> CameraReportForm_Model::buildRows(const DetectParams& params, const InspectionResult& result,
                                                           int d) {
    QVector<CameraReportRow> rows;
    // A detection index out of range yields no rows.
    if (d < 0 || d >= kMaxDetections) return rows;
    // Capping at kMaxRegions keeps the per-region parameter arrays in range; a count of zero or
    // below gives no rows.
    const int count = std::min(params.regionCount[d], kMaxRegions);
    for (int i = 0; i < count; ++i) {
        CameraReportRow row;
        const int f = params.functionCode[d][i];
        const int b = params.paramB[d][i];
        const int c = params.paramC[d][i];
        row.number = unsigned(i + 1);
        row.tool = functionName(f);
        // The limits shown depend on the function: similarity shows only a lower limit from b,
        // spot shows b and c, and any other function shows only an upper limit from c.
        if (f == FunctionSimilarity) {
            row.lower = b;
            row.upper = 0;
        } else if (f == FunctionSpot) {
            row.lower = b;
            row.upper = c;
        } else if (f == FunctionTemperature) {
            // The alarm limits are the signed low halves.
            row.lower = qint16(b & 0xFFFF);
            // Only the low 16 bits count, read as signed: b = 0x0001FFFF gives the low half
            // 0xFFFF, which is −1.
            row.upper = qint16(c & 0xFFFF);
        } else {
            row.lower = 0;
            row.upper = c;
        }
        // regionSlot maps the detection and region to an index into the result's per-region
        // arrays; any nonzero flag there counts as OK.
        const int slot = regionSlot(d, i);
        row.value = result.regionValue[size_t(slot)];
        row.ok = result.regionOk[size_t(slot)] != 0;
        rows.append(row);
    }
    return rows;
}

void CameraReportForm_Model::setRows(const QVector<CameraReportRow>& rows) {
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

// A valid parent has no children, which keeps the model a flat table.
int CameraReportForm_Model::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows.size(); }

int CameraReportForm_Model::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant CameraReportForm_Model::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return QVariant();
    const CameraReportRow& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Number: return row.number;
        case Tool: return row.tool;
        case Lower: return row.lower;
        case Upper: return row.upper;
        case Value: return row.value;
        case Result: return row.ok ? QStringLiteral("OK") : QStringLiteral("NG");
        default: return QVariant();
        }
    case Qt::TextAlignmentRole: return int(Qt::AlignCenter);
    case Qt::ForegroundRole:
        if (index.column() == Result) return QBrush(row.ok ? QColor(Qt::green) : QColor(Qt::red));
        return QBrush(Qt::white);
    default: return QVariant();
    }
}

QVariant CameraReportForm_Model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return QVariant();
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return QVariant();
    static const char* const titles[] = {"序号", "检测工具", "下限", "上限", "检测值", "结果"};
    if (section < 0 || section >= ColumnCount) return QVariant();
    return QString::fromUtf8(titles[section]);
}

Qt::ItemFlags CameraReportForm_Model::flags(const QModelIndex& index) const {
    // Cells are enabled but neither selectable nor editable.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

}  // namespace mm
