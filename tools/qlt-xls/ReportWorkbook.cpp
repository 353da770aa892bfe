/*
 * Turns the export requests of sql.txt into a spreadsheet. parseExportQueries accepts a line only
 * when it has the one query shape the regular expression allows, and takes its two times and
 * optional detection and camera from it. read opens the matching day file for each query under its
 * own read-only SQLite connection, runs a statement with those values bound, and appends each row
 * that ReportRow accepts to m_rows in query order. write builds the workbook from m_rows alone:
 * report rows over as many sheets as needed, a summary sheet, and for type 2 a temperature sheet
 * with a chart per series.
 */
#include "tools/qlt-xls/ReportWorkbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <xlsxwriter.h>

#include <algorithm>

namespace mm {

namespace {

// One worksheet holds 1048576 rows; index 0 is the header, so data rows run from 1 to 1048575.
constexpr lxw_row_t kSheetRows = 1048576;  // rows of one worksheet, the header among them

// Indexed by region function code 0..10, the same range qlt_xls accepts for --func.
const char* const kFunctionNames[] = {"缺陷检测", "斑点检测", "忽略区域", "目标定位", "黑斑面积", "白斑面积",
                                      "相似度",   "白斑计数", "保留",     "温度报警", "角度校正"};

// Codes outside the table print as the number, so a region with no detail (code -1) shows "-1".
QString functionName(int code) {
    return code >= 0 && code <= 10 ? QString::fromUtf8(kFunctionNames[code]) : QString::number(code);
}

QByteArray u8(const QString& s) { return s.toUtf8(); }

void header(lxw_worksheet* sheet, lxw_format* bold, const QStringList& names) {
    for (int c = 0; c < names.size(); ++c) worksheet_write_string(sheet, 0, lxw_col_t(c), u8(names[c]).constData(), bold);
}

}  // namespace

// out is rebuilt from scratch; empty lines are skipped but still counted, so the number in the
// error is the line number within the file.
bool parseExportQueries(const QString& text, QVector<ExportQuery>& out, QString* error) {
    // The whole trimmed line must match: two times with milliseconds, then an optional one-digit
    // detection, then an optional one-digit camera, in that order; reordered, extra or multi-digit
    // clauses do not match.
    static const QRegularExpression form(QStringLiteral(
        "^select \\* from res_report where roundstart between '(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3})' and "
        "'(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3})'(?: and idx_detect = (\\d))?(?: and idx_camera = (\\d))?$"));
    out.clear();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        const QRegularExpressionMatch m = form.match(line);
        ExportQuery q;
        // A line that does not match leaves from and to invalid, so it fails the same check as a
        // reversed range; equal times are accepted.
        if (m.hasMatch()) {
            q.from = parseReportTime(m.captured(1));
            q.to = parseReportTime(m.captured(2));
            // An absent clause becomes -1, which read takes as no filter on that column.
            q.detection = m.captured(3).isEmpty() ? -1 : m.captured(3).toInt();
            q.camera = m.captured(4).isEmpty() ? -1 : m.captured(4).toInt();
        }
        if (!q.from.isValid() || !q.to.isValid() || q.to < q.from) {
            *error = QStringLiteral("sql.txt line %1 is not a report query: %2").arg(i + 1).arg(line.left(200));
            return false;
        }
        out.push_back(q);
    }
    return true;
}

// Stops at the first query that cannot be read; rows of earlier queries stay in m_rows.
bool ReportWorkbook::read(QString* error) {
    QFile f(QDir(m_options.workPath).filePath(QStringLiteral("sql.txt")));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(f.fileName(), f.errorString());
        return false;
    }
    QVector<ExportQuery> queries;
    if (!parseExportQueries(QString::fromUtf8(f.readAll()), queries, error)) return false;
    const QDir work(m_options.workPath);
    for (int i = 0; i < queries.size(); ++i) {
        const ExportQuery& q = queries[i];
        // A past day has its archive; the live file holds the current day.
        QString file = work.filePath(QStringLiteral("ResStatistics/%1.db").arg(q.from.date().toString(QStringLiteral("yyyy-MM-dd"))));
        if (!QFile::exists(file)) file = work.filePath(QStringLiteral("ResStatistics.db"));
        if (!QFile::exists(file)) {
            *error = QStringLiteral("no result file for %1").arg(q.from.date().toString(Qt::ISODate));
            return false;
        }
        // Each query gets its own connection name, so no connection registered by an earlier query
        // is reused.
        const QString name = QStringLiteral("export%1").arg(i);
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            // The file is opened read-only, and the busy timeout lets the query wait up to 5000 ms
            // while another connection holds a lock.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
            if (db.open()) {
                QSqlQuery s(db);
                s.setForwardOnly(true);
                // Times and filters are bound as values, never pasted into the text; the clause
                // order here, camera before detection, matches the addBindValue order below.
                QString sql = QStringLiteral(
                    "select roundstart, detectstart, idx_camera, idx_detect, roi_detail, roi_result, result from "
                    "res_report where roundstart between ? and ?");
                if (q.camera >= 0) sql += QStringLiteral(" and idx_camera = ?");
                if (q.detection >= 0) sql += QStringLiteral(" and idx_detect = ?");
                s.prepare(sql + QStringLiteral(" order by idx"));
                s.addBindValue(reportTime(q.from));
                s.addBindValue(reportTime(q.to));
                if (q.camera >= 0) s.addBindValue(q.camera);
                if (q.detection >= 0) s.addBindValue(q.detection);
                ok = s.exec();
                if (!ok) *error = QStringLiteral("cannot read %1: %2").arg(file, s.lastError().text());
                ReportRow row;
                // Rows that ReportRow::read rejects are skipped without an error.
                while (ok && s.next())
                    if (row.read(s)) m_rows.push_back(row);
                db.close();
            } else {
                *error = QStringLiteral("cannot open %1: %2").arg(file, db.lastError().text());
            }
        }
        QSqlDatabase::removeDatabase(name);
        if (!ok) return false;
    }
    return true;
}

// The workbook is named after the current time to the second.
bool ReportWorkbook::write(QString* file, QString* error) const {
    *file = QDir(m_options.savePath)
                .filePath(QStringLiteral("report_%1.xlsx").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"))));
    lxw_workbook_options opts = {};
    opts.constant_memory = LXW_TRUE;  // rows go to disk as they are written: exports of many days fit
    const QByteArray path = QFile::encodeName(*file);
    lxw_workbook* book = workbook_new_opt(path.constData(), &opts);
    if (!book) {
        *error = QStringLiteral("cannot create %1").arg(*file);
        return false;
    }
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* percent = workbook_add_format(book);
    // The summary stores the rate already multiplied by 100, so this format shows two decimals and
    // no percent sign: 1 NG in 3 shows 33.33.
    format_set_num_format(percent, "0.00");

    // Report rows, one line per region; further sheets when one is full.
    const QStringList reportHeader{"周期开始", "检测开始", "相机", "检测", "判定", "区域", "功能", "数值", "限值", "区域结果"};
    int sheetNo = 1;
    lxw_worksheet* sheet = workbook_add_worksheet(book, "报表");
    header(sheet, bold, reportHeader);
    worksheet_set_column(sheet, 0, 1, 24, nullptr);
    // r only grows within a sheet, which constant-memory mode needs, since a row is flushed once a
    // later row is written.
    lxw_row_t r = 1;
    for (const ReportRow& row : m_rows) {
        // One line per region index up to the longer of detail and results; where detail is
        // shorter, value() gives an empty vector (function -1), and where results is shorter,
        // column 9 stays empty.
        for (int i = 0; i < row.detail.size() || i < row.results.size(); ++i) {
            const QVector<int> d = row.detail.value(i);
            const int function = d.value(0, -1);
            // With a function filter, regions of other functions and regions without detail are
            // left out; the summary below still counts every row.
            if (m_options.function >= 0 && function != m_options.function) continue;
            // The check comes before writing, so the last row filled on a full sheet is 1048575,
            // and the next region starts a new sheet at row 1 with its own header.
            if (r >= kSheetRows) {
                sheet = workbook_add_worksheet(book, u8(QStringLiteral("报表%1").arg(++sheetNo)).constData());
                header(sheet, bold, reportHeader);
                worksheet_set_column(sheet, 0, 1, 24, nullptr);
                r = 1;
            }
            worksheet_write_string(sheet, r, 0, u8(reportTime(row.roundStart)).constData(), nullptr);
            worksheet_write_string(sheet, r, 1, u8(reportTime(row.detectStart)).constData(), nullptr);
            worksheet_write_number(sheet, r, 2, row.camera + 1, nullptr);
            worksheet_write_number(sheet, r, 3, row.detection + 1, nullptr);
            worksheet_write_string(sheet, r, 4, row.result ? "OK" : "NG", nullptr);
            worksheet_write_number(sheet, r, 5, i + 1, nullptr);
            worksheet_write_string(sheet, r, 6, u8(functionName(function)).constData(), nullptr);
            // detail holds function, value, then limits: {4, 57, 10, 90} puts 57 in column 7 and
            // "10 90" in column 8.
            if (d.size() > 1) worksheet_write_number(sheet, r, 7, d[1], nullptr);
            QStringList limits;
            for (int k = 2; k < d.size(); ++k) limits << QString::number(d[k]);
            worksheet_write_string(sheet, r, 8, u8(limits.join(QLatin1Char(' '))).constData(), nullptr);
            worksheet_write_string(sheet, r, 9, i < row.results.size() ? (row.results[i] ? "OK" : "NG") : "", nullptr);
            ++r;
        }
    }

    // Summary: a camera's detection counts its judged pictures; all of them together count cycles.
    lxw_worksheet* summary = workbook_add_worksheet(book, "汇总");
    header(summary, bold, {"相机", "检测", "周期数", "NG周期数", "NG率(%)"});
    // Each ReportRow is one judged picture of one camera and detection; for each pair, the first
    // count is those pictures and the second the NG ones.
    QMap<QPair<int, int>, QPair<int, int>> perPair;  // (camera, detection) -> (cycles, NG)
    QMap<QDateTime, bool> cycles;                     // cycle start -> NG
    for (const ReportRow& row : m_rows) {
        auto& p = perPair[qMakePair(row.camera, row.detection)];
        ++p.first;
        if (!row.result) ++p.second;
        // A cycle is all rows that share roundStart, and it is NG when any of them is NG: camera 1
        // OK and camera 2 NG at one start give (1,0) and (1,1) per pair and one NG cycle in the
        // total.
        bool& ng = cycles[row.roundStart];
        ng = ng || !row.result;
    }
    lxw_row_t s = 1;
    auto summaryRow = [&](const QString& camera, const QString& detection, int n, int ng) {
        worksheet_write_string(summary, s, 0, u8(camera).constData(), nullptr);
        worksheet_write_string(summary, s, 1, u8(detection).constData(), nullptr);
        worksheet_write_number(summary, s, 2, n, nullptr);
        worksheet_write_number(summary, s, 3, ng, nullptr);
        // An empty count writes 0 instead of dividing by zero.
        worksheet_write_number(summary, s, 4, n > 0 ? ng * 100.0 / n : 0.0, percent);
        ++s;
    };
    // QMap keeps the pairs sorted by camera, then detection.
    for (auto it = perPair.constBegin(); it != perPair.constEnd(); ++it)
        summaryRow(QString::number(it.key().first + 1), QString::number(it.key().second + 1), it.value().first, it.value().second);
    // The total row counts distinct cycle starts, not pictures.
    summaryRow(QStringLiteral("全部"), QStringLiteral("全部"), cycles.size(), int(std::count(cycles.begin(), cycles.end(), true)));

    if (m_options.type == 2) {
        TemperatureSeries series;
        // Each key gets one series; x is seconds since the epoch, multiplied by 1000 below into
        // milliseconds, and y is the temperature.
        for (const ReportRow& row : m_rows) addTemperatures(row, series);
        for (auto it = series.constBegin(); it != series.constEnd(); ++it) {
            const TemperatureKey& k = it.key();
            const QByteArray name = u8(QStringLiteral("温度_C%1_D%2_R%3").arg(k.camera + 1).arg(k.detection + 1).arg(k.region + 1));
            lxw_worksheet* t = workbook_add_worksheet(book, name.constData());
            header(t, bold, {"时间", "温度°C"});
            worksheet_set_column(t, 0, 0, 24, nullptr);
            const QVector<QPointF>& points = it.value();
            // Points past 1048575 are dropped so that header and data fit in one sheet; the chart
            // covers exactly rows 1..n.
            const lxw_row_t n = lxw_row_t(std::min<qsizetype>(points.size(), kSheetRows - 1));
            for (lxw_row_t i = 0; i < n; ++i) {
                const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(points[int(i)].x() * 1000.0));
                worksheet_write_string(t, i + 1, 0, u8(reportTime(when)).constData(), nullptr);
                worksheet_write_number(t, i + 1, 1, points[int(i)].y(), nullptr);
            }
            lxw_chart* chart = workbook_add_chart(book, LXW_CHART_LINE);
            lxw_chart_series* line = chart_add_series(chart, nullptr, nullptr);
            // The ranges name the sheet itself: categories come from column 0 (the times), values
            // from column 1.
            chart_series_set_categories(line, name.constData(), 1, 0, n, 0);
            chart_series_set_values(line, name.constData(), 1, 1, n, 1);
            chart_series_set_name(line, name.constData());
            chart_title_set_name(chart, name.constData());
            chart_axis_set_name(chart->y_axis, "温度°C");
            // The chart is placed beside the data, at row 1, column 3.
            worksheet_insert_chart(t, 1, 3, chart);
        }
    }

    // libxlsxwriter writes the file at close, so a failure to write it appears only here.
    const lxw_error rc = workbook_close(book);
    if (rc != LXW_NO_ERROR) {
        *error = QStringLiteral("cannot write %1: %2").arg(*file, QString::fromUtf8(lxw_strerror(rc)));
        return false;
    }
    return true;
}

}  // namespace mm
