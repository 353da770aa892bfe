#pragma once
// The spreadsheet of an export: reads the report queries of sql.txt (only the query forms the
// monitor writes; anything else is refused, and every value reaches SQLite bound), the rows from
// the day files of the work folder, and writes one .xlsx workbook: the report rows, a summary
// of cycles and NG rates per camera and detection, and for temperature exports one sheet with a
// line chart per temperature region.

#include "records/ReportRows.h"

#include <QString>
#include <QVector>

namespace mm {

struct ExportOptions {
    int type = 1;       // 1 report and summary, 2 also the temperature sheets
    int function = -1;  // region function shown in the report rows, -1: all
    QString savePath;   // folder of the workbook
    QString workPath;   // the monitor's work folder (sql.txt, ResStatistics.db, ResStatistics/)
};

struct ExportQuery {
    QDateTime from, to;
    int camera = -1, detection = -1;
};

// The queries of sql.txt; false with the reason in error when a line is not a report query.
bool parseExportQueries(const QString& text, QVector<ExportQuery>& out, QString* error);

class ReportWorkbook {
public:
    explicit ReportWorkbook(const ExportOptions& options) : m_options(options) {}
    // Reads sql.txt and the rows; false with the reason in error.
    bool read(QString* error);
    // Writes the workbook into the save path; its path in file. False with the reason in error.
    bool write(QString* file, QString* error) const;
    const QVector<ReportRow>& rows() const { return m_rows; }

private:
    ExportOptions m_options;
    QVector<ReportRow> m_rows;
};

}  // namespace mm
