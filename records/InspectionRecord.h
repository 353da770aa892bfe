#pragma once
// What one inspection of a camera image hands to the result statistics, fields in the order the
// store keeps them. The cycle prepares cycleStart and text; the inspection fills the rest.

#include <QDateTime>
#include <QString>
#include <QVector>

namespace mm {

struct InspectionRecord {
    int camera = 0;
    int detection = 0;
    QDateTime cycleStart;
    QDateTime inspectionStart;
    int result = 0;  // 1 OK, 0 NG
    QVector<QVector<int>> roiDetail;
    QVector<int> roiResult;
    QString text;

    // No region was judged: such a record is not handed to the statistics.
    bool empty() const { return roiResult.isEmpty(); }
};

}  // namespace mm
