// qlt_xls --type=N --func=N --savePath=DIR --workPath=DIR
// Writes the result report of the ranges in DIR/sql.txt into a workbook in the save path.
// Prints "export finished" on success; a message and a non-zero exit code otherwise.

#include "tools/qlt-xls/ReportWorkbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>

namespace {

// Prints the message to stderr and returns code for main to pass on: 2 for bad arguments, 3 for a
// missing save folder, 4 for a failed read, 5 for a failed write.
int fail(int code, const QString& message) {
    std::fprintf(stderr, "qlt_xls: %s\r\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    mm::ExportOptions o;
    bool haveSave = false, haveWork = false;
    const QStringList args = app.arguments().mid(1);
    // Each option comes as "--name=value" or "--name value", and a later one replaces an earlier
    // one: "--func=-1" splits at the first '=', while "--func -1" takes the next argument.
    for (int i = 0; i < args.size(); ++i) {
        QString name = args[i], value;
        const int eq = name.indexOf(QLatin1Char('='));
        // eq > 0, so a leading '=' is not taken as a separator and the next argument becomes the
        // value.
        if (eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return fail(2, QStringLiteral("%1 needs a value").arg(name));
        }
        bool ok = true;
        if (name == QLatin1String("--type")) {
            o.type = value.toInt(&ok);
            ok = ok && (o.type == 1 || o.type == 2);
        } else if (name == QLatin1String("--func")) {
            o.function = value.toInt(&ok);
            // -1 means all functions; 0..10 are the codes of the report's function table.
            ok = ok && o.function >= -1 && o.function <= 10;
        } else if (name == QLatin1String("--savePath")) {
            o.savePath = value;
            // An empty path counts as a bad value, not as a given one.
            haveSave = ok = !value.isEmpty();
        } else if (name == QLatin1String("--workPath")) {
            o.workPath = value;
            haveWork = ok = !value.isEmpty();
        } else {
            return fail(2, QStringLiteral("unknown option %1").arg(name));
        }
        if (!ok) return fail(2, QStringLiteral("bad value for %1: %2").arg(name, value));
    }
    if (!haveSave || !haveWork) return fail(2, QStringLiteral("--savePath and --workPath are needed"));
    if (!QDir(o.savePath).exists()) return fail(3, QStringLiteral("save path %1 does not exist").arg(o.savePath));

    mm::ReportWorkbook book(o);
    QString error, file;
    if (!book.read(&error)) return fail(4, error);
    if (!book.write(&file, &error)) return fail(5, error);
    // The workbook path is printed first, then the finished line, each ending in CR LF.
    std::printf("%s\r\n", file.toLocal8Bit().constData());
    std::printf("export finished\r\n");
    std::fflush(stdout);
    return 0;
}
