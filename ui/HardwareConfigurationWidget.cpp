/*
 * Shows a tab-separated text file as a read-only two-column table inside a frameless dialog of
 * fixed size. The constructor reads the whole file as UTF-8 and passes it to parse, which returns
 * name and value rows. It replaces the value of the row named Count with the camera count it was
 * given. Each row is coloured by whether its value is empty. A file that cannot be opened gives an
 * empty table, and the confirm button simply accepts the dialog.
 */
#include "ui/HardwareConfigurationWidget.h"

#include "text/TextTable.h"
#include "ui/ColorButton.h"
#include "ui/StyleSheets.h"

#include <QFile>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace mm {

QList<HardwareConfigurationWidget::Row> HardwareConfigurationWidget::parse(const QString& text) {
    QList<Row> rows;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Carriage returns are stripped, so files with CRLF line endings parse the same way; blank
        // or whitespace-only lines are skipped.
        const QString trimmed = QString(line).remove(QLatin1Char('\r'));
        if (trimmed.trimmed().isEmpty()) continue;
        // Only the first two fields are used. A missing second field gives an empty value, so
        // "a_b\tc" becomes ("a b", "c") and "Count" alone becomes ("Count", "").
        const QStringList fields = trimmed.split(QLatin1Char('\t'));
        Row row;
        row.name = fields.value(0).replace(QLatin1Char('_'), QLatin1Char(' '));
        row.value = fields.value(1).replace(QLatin1Char('_'), QLatin1Char(' '));
        rows << row;
    }
    return rows;
}

HardwareConfigurationWidget::HardwareConfigurationWidget(const QString& path, int cameraCount, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    setObjectName(QStringLiteral("hardwareConfiguration"));
    setStyleSheet(baseStyleSheet());
    setFixedSize(1500, 800);
    auto* column = new QVBoxLayout(this);
    m_table = new QTableWidget(this);
    m_table->setColumnCount(2);
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The first column is fixed at 700 pixels, and the second stretches to fill the rest.
    m_table->setColumnWidth(0, 700);
    m_table->horizontalHeader()->setStretchLastSection(true);
    QFont font(QStringLiteral("SimHei"));
    font.setPixelSize(30);
    m_table->setFont(font);
    QFile file(path);
    // When the open fails, the text is empty and parse returns no rows.
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    const QList<Row> rows = parse(text);
    m_table->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        QString value = rows[r].value;
        // The file's value for Count is ignored. The number put in its place is never empty, so
        // that row is always yellow.
        if (rows[r].name == QLatin1String("Count")) value = QString::number(cameraCount);
        const QColor colour = value.isEmpty() ? Qt::cyan : Qt::yellow;
        // Shown as text only, whatever the file holds.
        auto* name = new QTableWidgetItem(rows[r].name);
        auto* val = new QTableWidgetItem(value);
        name->setForeground(colour);
        val->setForeground(colour);
        m_table->setItem(r, 0, name);
        m_table->setItem(r, 1, val);
    }
    column->addWidget(m_table, 1);
    auto* confirm = new ColorButton(tz("确定"));
    confirm->setObjectName(QStringLiteral("confirmBtn"));
    confirm->setFixedSize(150, 60);
    column->addWidget(confirm, 0, Qt::AlignRight);
    connect(confirm, &QPushButton::clicked, this, &HardwareConfigurationWidget::slotConfirm);
}

void HardwareConfigurationWidget::slotConfirm() { accept(); }

}  // namespace mm
