#include "ui/CameraReportForm.h"

#include "ui/StyleSheets.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

namespace mm {

CameraReportForm::CameraReportForm(QWidget* parent) : QWidget(parent), m_model(new CameraReportForm_Model(this)) {
    setObjectName(QStringLiteral("CameraReportForm"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("_tableView"));
    m_table->setModel(m_model);
    const int widths[] = {50, 60, 50, 50, 50};
    for (int c = 0; c < 5; ++c) m_table->setColumnWidth(c, widths[c]);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionsMovable(false);
    m_table->horizontalHeader()->setMinimumSectionSize(60);
    m_table->verticalHeader()->setVisible(false);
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
    setStyleSheet(baseStyleSheet() +
                  QStringLiteral("QWidget{background-color:#262E34;outline:0px;border:none;}"
                                 "QHeaderView::section{border-style:none;outline:0px;color:white;font-size:16px;"
                                 "background-color:#2687F2;}"
                                 "QTableView{background-color: #262E34;alternate-background-color: #3D4449;"
                                 "font-size:14px;color: white;border-style:none;outline:0px;"
                                 "gridline-color: rgba(255, 255, 255, 0);}"
                                 "QTreeView::item { border: 0.5px ; border-style: solid ; border-color: lightgray ;}"));
}

void CameraReportForm::setRows(const QVector<CameraReportRow>& rows) {
    m_model->setRows(rows);
    m_table->viewport()->update();
}

void CameraReportForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The first five columns share the width evenly; the result column takes the rest.
    const int sixth = m_table->viewport()->width() / 6;
    for (int c = 0; c < 5; ++c) m_table->setColumnWidth(c, sixth);
}

}  // namespace mm
