/*
 * Shows the operation-record days in a list and the chosen day's RECORD table in a read-only view.
 * Each time the widget is shown, refreshDays reloads the list from RecordLog::listDays() and shows
 * row 0. A row change calls showDay, which discards the previous model and builds a new
 * QSqlTableModel. Row 0 uses the "dbRecord" connection; any other row reopens the shared "dbList"
 * connection read-only on that day's file. Whether the clear button is enabled depends only on
 * whether the advanced-user hook is filled.
 */
#include "ui/RecordWidget.h"

#include "records/RecordLog.h"
#include "service/DialogService.h"
#include "text/TextTable.h"
#include "ui/ColorButton.h"
#include "ui/SettingsHooks.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QTableView>
#include <QVBoxLayout>

namespace mm {

RecordWidget::RecordWidget(SettingsHooks& hooks, QWidget* parent, bool wizardWidths)
    : QWidget(parent), m_hooks(hooks), m_wizardWidths(wizardWidths) {
    setObjectName(QStringLiteral("recordWgt"));
    auto* row = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_days = new QListWidget(this);
    m_days->setObjectName(QStringLiteral("dayList"));
    m_days->setFixedWidth(200);
    QFont dayFont(QStringLiteral("SimHei"));
    dayFont.setPointSize(25);
    m_days->setFont(dayFont);
    m_days->setStyleSheet(QStringLiteral("QListWidget::item{height:40px;color:white;}"));
    left->addWidget(m_days, 1);
    m_clear = new ColorButton(tz("清除记录"));
    m_clear->setParent(this);
    m_clear->setObjectName(QStringLiteral("clearRecordBtn"));
    m_clear->setFixedSize(200, 60);
    // This is decided once, from whether the hook is set, and not from the user's current level.
    m_clear->setEnabled(bool(m_hooks.requireAdvancedUser));
    left->addWidget(m_clear);
    row->addLayout(left);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("recordTable"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(50);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->horizontalHeader()->setSectionsClickable(false);
    m_table->setStyleSheet(QStringLiteral("QTableView{color:white;font-size:22px;alternate-background-color:#2E2E2E;}"
                                          "QHeaderView::section{color:white;background-color:#505050;font-size:22px;}"));
    row->addWidget(m_table, 1);
    connect(m_days, &QListWidget::currentRowChanged, this, &RecordWidget::showDay);
    connect(m_clear, &QPushButton::clicked, this, &RecordWidget::SlotClearRecord);
}

// Reloading on every show picks up days added while the widget was hidden.
void RecordWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshDays();
}

void RecordWidget::refreshDays() {
    // The blocker stops clear() and setCurrentRow() from firing currentRowChanged, so showDay runs
    // exactly once, explicitly, below. With an empty listing nothing is selected, but showDay(0)
    // still opens the live log.
    QSignalBlocker quiet(m_days);
    m_days->clear();
    m_days->addItems(RecordLog::listDays());
    m_days->setCurrentRow(0);
    showDay(0);
}

// The old model is detached from the view before it is deleted, so the view never holds a deleted
// model. Row -1 leaves the table blank.
void RecordWidget::showDay(int row) {
    m_table->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
    if (row < 0) return;
    QSqlDatabase db;
    if (row == 0) {
        db = QSqlDatabase::database(QStringLiteral("dbRecord"));
    } else {
        // All archives share one "dbList" connection. It is fetched without opening, or created on
        // first use, then closed so that its file name and read-only option can change before it
        // reopens on the file named after the list item, with .db appended, in the RECORD folder.
        db = QSqlDatabase::contains(QStringLiteral("dbList"))
                 ? QSqlDatabase::database(QStringLiteral("dbList"), false)
                 : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbList"));
        db.close();
        // Names come from the folder listing, never from typing.
        db.setDatabaseName(QStringLiteral("%1//%2.db").arg(QDir(QStringLiteral("./RECORD")).absolutePath(),
                                                          m_days->item(row)->text()));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) return;
    }
    // Row 0's connection is used as it is; if it is not open, the table stays empty.
    if (!db.isOpen()) return;
    m_model = new QSqlTableModel(this, db);
    m_model->setTable(QStringLiteral("RECORD"));
    // No submit is ever called and the view has no edit triggers, so nothing reaches the database
    // from here.
    m_model->setEditStrategy(QSqlTableModel::OnManualSubmit);
    m_model->setSort(0, Qt::DescendingOrder);
    m_model->select();
    m_model->setHeaderData(0, Qt::Horizontal, tz("操作时间"));
    m_model->setHeaderData(1, Qt::Horizontal, tz("用户级别"));
    m_model->setHeaderData(2, Qt::Horizontal, tz("操作内容"));
    m_table->setModel(m_model);
    // Row 0 holds the settings-dialog widths and row 1 the wizard widths; in both, the third
    // column takes most of the space, e.g. 1330 of 1575 pixels in the wizard.
    const int widths[2][3] = {{267, 250, 1030}, {120, 125, 1330}};
    for (int c = 0; c < 3; ++c) m_table->setColumnWidth(c, widths[m_wizardWidths ? 1 : 0][c]);
}

void RecordWidget::SlotClearRecord() {
    // An empty hook ends the slot at once, and declining the question changes nothing.
    if (!m_hooks.requireAdvancedUser || !m_hooks.requireAdvancedUser()) return;
    if (!dialogs().question(tz("确定要清除系统操作记录？"), DefaultButton::No)) return;
    if (!m_hooks.requireAdvancedUser()) return;
    // The clearing is written as a new record right after, and the table is reloaded only when the
    // live day is the one on screen.
    RecordLog::ClearRecord();
    RecordLog::InsertRecord(tz("手动清除系统操作记录"));
    if (m_days->currentRow() == 0) showDay(0);
}

}  // namespace mm
