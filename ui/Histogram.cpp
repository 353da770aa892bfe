/*
 * Paints a pair of OK and NG bars for each statistics bucket, in two rows below a legend.
 * setBuckets stores the buckets and schedules a repaint. paintEvent finds the largest count across
 * all buckets so that both rows share one scale, and the upper row gets the larger half. paintRow
 * draws the grid lines, the bars with their counts, and each bucket's start and end labels.
 */
#include "ui/Histogram.h"

#include "text/TextTable.h"

#include <QPainter>

#include <algorithm>

namespace mm {

namespace {
constexpr int kBarWidth = 40;
const QColor kOk(0, 255, 0, 200);
const QColor kNg(255, 0, 0, 200);
const QColor kGrid(0x70, 0x70, 0x70);
}  // namespace

Histogram::Histogram(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("Histogram")); }

void Histogram::setBuckets(const QVector<StatisticsBucket>& buckets) {
    m_buckets = buckets;
    update();
}

void Histogram::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(QFont(QStringLiteral("SimHei"), 8));
    // Legend, top right.
    const QString okText = tz("合格次数"), ngText = tz("异常次数");
    const QFontMetrics fm(p.font());
    // The legend is laid out from right to left: NG first, then OK placed further left by the
    // width of the OK text plus 48 pixels.
    int x = width() - 20 - fm.horizontalAdvance(ngText) - 24;
    for (const auto& [color, text] : {std::pair<QColor, QString>{kNg, ngText}, {kOk, okText}}) {
        p.fillRect(QRect(x, 8, 16, 16), color);
        p.setPen(Qt::white);
        p.drawText(QPoint(x + 22, 21), text);
        x -= fm.horizontalAdvance(okText) + 48;
    }
    // Starting at 1 keeps the bar height division valid when there are no buckets or every count
    // is zero.
    int largest = 1;
    for (const StatisticsBucket& b : m_buckets) largest = std::max({largest, b.ok, b.ng});
    const int n = m_buckets.size();
    // For example, 7 buckets put 4 in the upper row and 3 in the lower one.
    const int upper = (n + 1) / 2;
    const int rowHeight = (height() - 30) / 2;
    paintRow(p, QRect(0, 30, width(), rowHeight), 0, upper, largest);
    paintRow(p, QRect(0, 30 + rowHeight, width(), rowHeight), upper, n - upper, largest);
}

void Histogram::paintRow(QPainter& p, const QRect& area, int first, int count, int largest) {
    // Room under the bars for the three-line bucket labels, above them for the counts.
    const int base = area.bottom() - 60;
    // The minimum of 1 keeps the drawing area positive in a very short widget.
    const int usable = std::max(1, area.height() - 120);
    p.setPen(kGrid);
    for (int i = 0; i <= 4; ++i) {
        // Five grid lines mark 0, 1/4, 1/2, 3/4 and the full height.
        const int y = base - usable * i / 4;
        p.drawLine(area.left() + 10, y, area.right() - 10, y);
    }
    // The grid is drawn even for an empty row.
    if (count <= 0) return;
    // Each bucket gets an equal share of the width, less 10 pixels of margin on each side.
    const int slot = (area.width() - 20) / std::max(count, 1);
    for (int i = 0; i < count; ++i) {
        const StatisticsBucket& b = m_buckets[first + i];
        const int centre = area.left() + 10 + slot * i + slot / 2;
        for (int k = 0; k < 2; ++k) {
            const int value = k == 0 ? b.ok : b.ng;
            // For example, with usable height 200 and largest 50, a count of 10 is drawn 40 pixels
            // tall.
            const int h = value * usable / largest;
            // The OK bar sits left of the centre and the NG bar right of it, each 38 pixels wide
            // with a 2-pixel gap.
            const QRect bar(centre - kBarWidth + k * kBarWidth, base - h, kBarWidth - 2, h);
            p.fillRect(bar, k == 0 ? kOk : kNg);
            p.setPen(Qt::white);
            // The count is printed just above the top of its bar.
            p.drawText(QRect(bar.left(), bar.top() - 18, kBarWidth, 16), Qt::AlignCenter, QString::number(value));
        }
        p.setPen(Qt::white);
        p.drawText(QRect(centre - slot / 2, base + 2, slot, 58), Qt::AlignHCenter | Qt::AlignTop,
                   QStringLiteral("%1\n-\n%2").arg(b.startLabel, b.endLabel));
    }
}

}  // namespace mm
