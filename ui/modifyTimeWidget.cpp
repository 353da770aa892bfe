/*
 * Edits a date and time in six bounded EditBoxes, with the date in the left column and the time in
 * the right, each filled from start. dateTime() builds a QDateTime from the six values and yields
 * an invalid one when the day does not exist in that month or the time is invalid. OK accepts only
 * a valid result; cancel rejects.
 */
#include "ui/modifyTimeWidget.h"

#include "text/TextTable.h"
#include "ui/ColorButton.h"
#include "ui/EditBox.h"
#include "ui/StyleSheets.h"

#include <QGridLayout>
#include <QLabel>

namespace mm {

modifyTimeWidget::modifyTimeWidget(const QDateTime& start, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    setObjectName(QStringLiteral("modifyTimeWidget"));
    setStyleSheet(baseStyleSheet() + QStringLiteral("QDialog#modifyTimeWidget{border:2px solid #BDBDBD;}"));
    setFixedSize(1000, 700);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tz("修改日期"), this), 0, 0);
    grid->addWidget(new QLabel(tz("修改时间"), this), 0, 1);
    const struct {
        const char* name;
        int minimum, maximum, value;
    } parts[] = {
        {"yyyy", 2000, 2099, start.date().year()}, {"MM", 1, 12, start.date().month()},
        {"dd", 1, 31, start.date().day()},         {"hh", 0, 23, start.time().hour()},
        {"mm", 0, 59, start.time().minute()},      {"ss", 0, 59, start.time().second()},
    };
    for (int i = 0; i < 6; ++i) {
        m_fields[i] = new EditBox(QString::fromLatin1(parts[i].name), parts[i].minimum, parts[i].maximum, QString(), this);
        m_fields[i]->setValue(parts[i].value);
        // i % 3 gives the row and i / 3 the column, so "mm" (i = 4) goes to row 2, column 1.
        grid->addWidget(m_fields[i], 1 + i % 3, i / 3);
    }
    m_ok = new ColorButton(tz("确定"));
    m_ok->setObjectName(QStringLiteral("okBtn"));
    m_ok->setFixedSize(135, 60);
    auto* cancel = new ColorButton(tz("取消"));
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    cancel->setFixedSize(135, 60);
    grid->addWidget(m_ok, 5, 0, Qt::AlignCenter);
    grid->addWidget(cancel, 5, 1, Qt::AlignCenter);
    // The stretch in row 4 pushes the buttons in row 5 to the bottom.
    grid->setRowStretch(4, 1);
    connect(m_ok, &QPushButton::clicked, this, [this] {
        // Day 30 in month 2 makes the date invalid, so OK does nothing and the fields stay open
        // for correction.
        if (dateTime().isValid()) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QDateTime modifyTimeWidget::dateTime() const {
    const QDate date(m_fields[0]->value(), m_fields[1]->value(), m_fields[2]->value());
    const QTime time(m_fields[3]->value(), m_fields[4]->value(), m_fields[5]->value());
    return date.isValid() && time.isValid() ? QDateTime(date, time) : QDateTime();
}

}  // namespace mm
