/*
 * Shows a model's rows in a read-only table whose column widths and fonts follow the width the
 * table gets. Each resize, new set of rows or change in the scroll bar's range runs
 * arrangeColumns, which tries three arrangements in turn: even sixths at the design fonts, then
 * every column at its measured width plus an even share of the rest, then a narrow layout that
 * reorders the columns, shrinks the fonts and hides the trailing columns. neededWidth measures
 * text at the same pixel sizes that applyFonts writes into the style sheet.
 */
#include "ui/CameraReportForm.h"

#include "ui/StyleSheets.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace mm {

namespace {
// The design's font sizes of the header and the cells, and the smallest a narrow table goes to.
constexpr int kHeaderPx = 16;
constexpr int kCellPx = 14;
constexpr int kSmallestPx = 9;
// Added to every measured text width: a widest text of 30 px makes the column need 42 px.
constexpr int kCellMargin = 12;
}  // namespace

CameraReportForm::CameraReportForm(QWidget* parent) : QWidget(parent), m_model(new CameraReportForm_Model(this)) {
    setObjectName(QStringLiteral("CameraReportForm"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("_tableView"));
    m_table->setModel(m_model);
    // Starting widths only, until arrangeColumns first runs; the stretched last section takes
    // whatever the other columns leave.
    const int widths[] = {50, 60, 50, 50, 50};
    for (int c = 0; c < 5; ++c) m_table->setColumnWidth(c, widths[c]);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionsMovable(false);
    // The 60 px floor holds only in the even-sixths layout; the other two layouts lower it to 1 so
    // that measured widths under 60 px are not inflated.
    m_table->horizontalHeader()->setMinimumSectionSize(60);
    m_table->verticalHeader()->setVisible(false);
    // This 40 px row height is also what arrangeColumns multiplies by the row count to predict the
    // scroll bar.
    m_table->verticalHeader()->setDefaultSectionSize(40);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setMinimumHeight(200);
    layout->addWidget(m_table);
    // m_headerPx and m_cellPx start at 0, so this first call always sets the style sheet.
    applyFonts(kHeaderPx, kCellPx);
    // A scroll bar that comes or goes changes the width the columns share.
    connect(m_table->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        // The zero-delay timer runs arrangeColumns after the bar has actually shown or hidden and
        // the viewport has taken its new width.
        QTimer::singleShot(0, this, &CameraReportForm::arrangeColumns);
    });
}

void CameraReportForm::applyFonts(int headerPx, int cellPx) {
    // Skips setStyleSheet when the sizes are unchanged, because each call re-polishes the widget
    // and its children, and arrangeColumns calls this on every pass.
    if (headerPx == m_headerPx && cellPx == m_cellPx) return;
    m_headerPx = headerPx;
    m_cellPx = cellPx;
    setStyleSheet(baseStyleSheet() +
                  QStringLiteral("QWidget{background-color:#262E34;outline:0px;border:none;}"
                                 "QHeaderView::section{border-style:none;outline:0px;color:white;font-size:%1px;"
                                 "background-color:#2687F2;}"
                                 "QTableView{background-color: #262E34;alternate-background-color: #3D4449;"
                                 "font-size:%2px;color: white;border-style:none;outline:0px;"
                                 "gridline-color: rgba(255, 255, 255, 0);}"
                                 "QTreeView::item { border: 0.5px ; border-style: solid ; border-color: lightgray ;}")
                      .arg(headerPx)
                      .arg(cellPx));
}

// Negative values clamp to zero; the reserve narrows the table inside the form, not the form
// itself.
void CameraReportForm::setRightReserve(int px) { layout()->setContentsMargins(0, 0, std::max(0, px), 0); }

void CameraReportForm::setRows(const QVector<CameraReportRow>& rows) {
    m_model->setRows(rows);
    // A reset can change both the widest texts and the row count, so the widths are measured again
    // before the repaint.
    arrangeColumns();
    m_table->viewport()->update();
}

void CameraReportForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrangeColumns();
}

int CameraReportForm::neededWidth(int column, int headerPx, int cellPx) const {
    QFont headerFont = font(), cellFont = font();
    headerFont.setPixelSize(headerPx);
    cellFont.setPixelSize(cellPx);
    const QFontMetrics header(headerFont), cell(cellFont);
    int width = header.horizontalAdvance(m_model->headerData(column, Qt::Horizontal).toString());
    // "NG" sets a floor for every column, so an empty table still leaves room for a result; for
    // example, a 40 px header and a 52 px widest cell give 64.
    width = std::max(width, cell.horizontalAdvance(QStringLiteral("NG")));
    for (int r = 0; r < m_model->rowCount(); ++r)
        width = std::max(width, cell.horizontalAdvance(m_model->index(r, column).data().toString()));
    return width + kCellMargin;
}

void CameraReportForm::arrangeColumns() {
    // Setting fonts and widths can lead back here through events and signals; the flag is cleared
    // before each of the three returns.
    if (m_arranging) return;
    m_arranging = true;
    QHeaderView* header = m_table->horizontalHeader();
    int available = m_table->viewport()->width();
    // Rows about to need the scroll bar take its width before it shows.
    QScrollBar* bar = m_table->verticalScrollBar();
    // With 6 rows × 40 = 240 px over a 200 px viewport while the bar is still hidden, the bar's
    // hinted width is taken away now, so the columns do not overflow once it appears.
    if (!bar->isVisible() &&
        m_model->rowCount() * m_table->verticalHeader()->defaultSectionSize() > m_table->viewport()->height())
        available -= bar->sizeHint().width();
    // The design's arrangement when it leaves every column room for its texts: the first five
    // columns share the width evenly, the result column takes the rest.
    const int sixth = available / 6;
    bool wide = true;
    for (int c = 0; c < CameraReportForm_Model::ColumnCount && wide; ++c)
        wide = neededWidth(c, kHeaderPx, kCellPx) <= (c < 5 ? sixth : available - 5 * sixth);
    if (wide) {
        m_narrow = false;
        applyFonts(kHeaderPx, kCellPx);
        header->setMinimumSectionSize(60);
        for (int c = 0; c < CameraReportForm_Model::ColumnCount; ++c) {
            header->setSectionHidden(c, false);
            // Restores the design order and shows any hidden columns after a narrow layout has
            // reordered or hidden them.
            header->moveSection(header->visualIndex(c), c);
        }
        // Only five widths are set; stretchLastSection gives the result column the remainder.
        for (int c = 0; c < 5; ++c) m_table->setColumnWidth(c, sixth);
        m_arranging = false;
        return;
    }
    using M = CameraReportForm_Model;
    // Not room for the even shares, but for every column as wide as it needs: the design's order.
    int natural[M::ColumnCount] = {};
    int total = 0;
    for (int c = 0; c < M::ColumnCount; ++c) total += natural[c] = neededWidth(c, kHeaderPx, kCellPx);
    if (total <= available) {
        m_narrow = false;
        applyFonts(kHeaderPx, kCellPx);
        header->setMinimumSectionSize(1);
        // With 500 px available and 440 needed, each column gets 10 px more; the remainder of at
        // most 5 px goes to the stretched last section.
        const int extra = (available - total) / M::ColumnCount;
        for (int c = 0; c < M::ColumnCount; ++c) {
            header->setSectionHidden(c, false);
            header->moveSection(header->visualIndex(c), c);
            m_table->setColumnWidth(c, natural[c] + extra);
        }
        m_arranging = false;
        return;
    }
    // Narrow: the result first, then what says which region and how far it was off.
    static const int order[] = {M::Result, M::Number, M::Value, M::Tool, M::Lower, M::Upper};
    constexpr int kEssential = 2;  // which region, and whether it failed
    int headerPx = kHeaderPx, cellPx = kCellPx;
    // Steps from 16/14 through 15/13 down to 11/9, after which the cells stay at 9 while the
    // header drops to 9; it stops at the first sizes where the result and number columns fit, and
    // ends at 9/9 even if they still do not.
    for (; headerPx > kSmallestPx; --headerPx, cellPx = std::max(kSmallestPx, cellPx - 1)) {
        int sum = 0;
        for (int k = 0; k < kEssential; ++k) sum += neededWidth(order[k], headerPx, cellPx);
        if (sum <= available) break;
    }
    m_narrow = true;
    applyFonts(headerPx, cellPx);
    header->setMinimumSectionSize(1);
    int used = 0, shown = 0;
    int widths[M::ColumnCount] = {};
    for (int k = 0; k < M::ColumnCount; ++k) {
        const int w = neededWidth(order[k], headerPx, cellPx);
        // The first two columns are always kept, even if too wide; the first later column that
        // does not fit ends the loop, so narrower columns after it are hidden too.
        if (k >= kEssential && used + w > available) break;
        widths[k] = w;
        used += w;
        shown = k + 1;
    }
    // What is left goes evenly to the columns shown.
    const int extra = shown > 0 ? std::max(0, available - used) / shown : 0;
    for (int k = 0; k < M::ColumnCount; ++k) {
        // Puts each column at visual position k in the narrow order and hides every position from
        // shown onward.
        header->moveSection(header->visualIndex(order[k]), k);
        header->setSectionHidden(order[k], k >= shown);
        if (k < shown) m_table->setColumnWidth(order[k], widths[k] + extra);
    }
    m_arranging = false;
}

}  // namespace mm
