/*
 * Arranges camera panels in nested splitters: one vertical splitter holding one horizontal
 * splitter per row. setPanels takes the panels in camera order, splits them into rows with
 * rowSizes and subscribes to each panel's layout request. slotChangeCameraLayout then shows one
 * camera alone or all of them again, and passes the choice on as layoutChanged.
 */
#include "ui/CameraWgtBox.h"

#include "ui/CameraWgt_DataWidget.h"

#include <QSplitter>
#include <QVBoxLayout>

#include <cmath>

namespace mm {

CameraWgtBox::CameraWgtBox(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("CameraWgtBox"));
    // The Qt::Widget flag lets this main window sit embedded as an ordinary child widget.
    setWindowFlags(Qt::Widget);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    m_rows = new QSplitter(Qt::Vertical, central);
    // With no handle width and no collapsing, the user cannot drag or hide rows.
    m_rows->setHandleWidth(0);
    m_rows->setChildrenCollapsible(false);
    layout->addWidget(m_rows);
    setCentralWidget(central);
}

int CameraWgtBox::panelsPerRow(int n) {
    // Up to three cameras share one row; zero or negative counts still give 1.
    if (n <= 3) return std::max(n, 1);
    // Four to six cameras give 2 (the floor of √6 is 2), while seven or eight give 3 (the ceiling
    // of √7 is 3).
    if (n <= 6) return int(std::floor(std::sqrt(double(n))));
    return int(std::ceil(std::sqrt(double(n))));
}

QVector<int> CameraWgtBox::rowSizes(int n) {
    QVector<int> rows;
    const int perRow = panelsPerRow(n);
    // Five cameras give rows of 2, 2 and 1; zero cameras give no rows.
    for (int left = n; left > 0; left -= perRow) rows.append(std::min(left, perRow));
    return rows;
}

void CameraWgtBox::setPanels(const QVector<CameraWgt_DataWidget*>& panels) {
    m_panels = panels;
    const QVector<int> sizes = rowSizes(panels.size());
    int next = 0;
    for (int count : sizes) {
        auto* row = new QSplitter(Qt::Horizontal, m_rows);
        row->setHandleWidth(0);
        row->setChildrenCollapsible(false);
        for (int k = 0; k < count; ++k) {
            CameraWgt_DataWidget* panel = panels[next++];
            row->addWidget(panel);
            connect(panel, &CameraWgt_DataWidget::sigChangeCameraLayout, this, &CameraWgtBox::slotChangeCameraLayout);
            panel->show();
        }
        // Every panel of the first row's width, every row the same height.
        row->setSizes(QList<int>::fromVector(QVector<int>(count, 1000 / std::max(sizes.first(), 1))));
        m_rows->addWidget(row);
        m_rowSplitters.append(row);
    }
    m_rows->setSizes(QList<int>::fromVector(QVector<int>(sizes.size(), 1000 / std::max(int(sizes.size()), 1))));
}

void CameraWgtBox::slotChangeCameraLayout(int index) {
    // Indexes out of range are ignored; −1 is allowed and means all cameras.
    if (index < -1 || index >= m_panels.size()) return;
    m_shown = index;
    for (QSplitter* row : m_rowSplitters) {
        bool any = false;
        for (int k = 0; k < row->count(); ++k) {
            auto* panel = qobject_cast<CameraWgt_DataWidget*>(row->widget(k));
            if (!panel) continue;
            // Compares the panel's camera number, not its position in the row.
            const bool shown = index == -1 || panel->camera() == index;
            panel->setVisible(shown);
            panel->setSingleView(index != -1);
            any = any || shown;
        }
        // A row with no shown panel is hidden, so the remaining row takes the whole height.
        row->setVisible(any);
    }
    emit layoutChanged(index);
}

}  // namespace mm
