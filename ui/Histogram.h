#pragma once
// The bar chart of the statistics screen: per time bucket an OK and an NG bar with their counts,
// the first half of the buckets in the upper row, the second half in the lower one.

#include "records/ReportRows.h"

#include <QWidget>

namespace mm {

class Histogram : public QWidget {
    Q_OBJECT
public:
    explicit Histogram(QWidget* parent = nullptr);
    void setBuckets(const QVector<StatisticsBucket>& buckets);
    const QVector<StatisticsBucket>& buckets() const { return m_buckets; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintRow(QPainter& p, const QRect& area, int first, int count, int largest);
    QVector<StatisticsBucket> m_buckets;
};

}  // namespace mm
