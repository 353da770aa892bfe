/*
 * Turns the argument list that Qt leaves behind into an AppOptions value. parse walks the list
 * with a Reader, which hands out each argument in turn, takes the following value for options that
 * need one, refuses an option given twice and keeps only the first error message. Once a message
 * is recorded, reading stops. Numeric values must pass plainNumber before they are converted and
 * range-checked, while window size and snapshot have their own readers that return an error text,
 * empty when the value is good. appOptions holds one default-built instance for the rest of the
 * program to read.
 */
#include "app/AppOptions.h"

#include "cameras/replay/ReplayFamily.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace mm {

namespace {

// Reads the options one by one; the first problem ends the reading with its message.
class Reader {
public:
    // Keeps a reference, so the list must outlive the Reader. m_i starts at 0 and next()
    // increments before reading, so the first argument read is index 1; index 0 is never looked
    // at.
    explicit Reader(const QStringList& args) : m_args(args) {}

    // Stops both at the end of the list and as soon as any error exists, which is what ends the
    // loop in parse after the first failure.
    bool next() { return ++m_i < m_args.size() && m_error.isEmpty(); }
    const QString& current() const { return m_args[m_i]; }
    QString error() const { return m_error; }
    void fail(const QString& message) {
        // Later failures are ignored, so the message shown is always the first problem found.
        if (m_error.isEmpty()) m_error = message;
    }

    // The value after the option. A missing value, or one that is itself an option, is an error;
    // a folder or device named with a leading dash is written "./-name". Numbers may carry a
    // minus sign here, so that their check can say what range they need.
    bool value(QString* out, bool number = false) {
        // flag runs first, so a repeated option fails before its value is checked, and an option
        // is marked as seen even when its value then turns out to be missing.
        if (!flag()) return false;
        // Past the end of the list this is an empty QString. An empty argument "" is caught by the
        // same isEmpty test and reported as a missing value.
        const QString next = m_i + 1 < m_args.size() ? m_args[m_i + 1] : QString();
        // For numbers only a "--" prefix counts as another option, so "--quit-after -5" takes "-5"
        // and the range check reports it. For other values any leading dash fails, as in
        // "--workdir -x".
        const bool looksLikeOption =
            next.startsWith(QLatin1String("--")) || (!number && next.startsWith(QLatin1Char('-')));
        if (next.isEmpty() || looksLikeOption) {
            fail(QStringLiteral("option %1 needs a value").arg(current()));
            return false;
        }
        *out = m_args[++m_i];
        return true;
    }
    // Records the option; each may be given once.
    bool flag() {
        // Compares the exact text, so "--help" and "-h" are recorded separately.
        if (m_seen.contains(current())) {
            fail(QStringLiteral("option %1 is given twice").arg(current()));
            return false;
        }
        m_seen << current();
        return true;
    }

private:
    const QStringList& m_args;
    int m_i = 0;
    QStringList m_seen;
    QString m_error;
};

// A plain decimal number: no sign, no exponent, no "nan" or "inf".
bool plainNumber(const QString& text, bool allowFraction) {
    // Static, so each pattern is built once. whole accepts 1 to 12 digits. fraction also accepts
    // "5.", "5.25" and ".5", but rejects ".", "-1", "1e3" and "nan".
    static const QRegularExpression whole(QStringLiteral("^[0-9]{1,12}$"));
    static const QRegularExpression fraction(
        QStringLiteral("^([0-9]{1,12}(\\.[0-9]{0,12})?|\\.[0-9]{1,12})$"));
    return (allowFraction ? fraction : whole).match(text).hasMatch();
}

}  // namespace

// A value the reader rejects leaves its field at the default, but the error that comes with it
// ends the parse anyway.
AppOptions AppOptions::parse(const QStringList& args) {
    AppOptions o;
    Reader in(args);
    while (in.next()) {
        const QString a = in.current();
        QString v;
        if (a == QLatin1String("--workdir")) {
            if (in.value(&v)) o.workdir = v;
        } else if (a == QLatin1String("--io-device")) {
            if (in.value(&v)) o.ioDevice = v;
        } else if (a == QLatin1String("--camera-replay")) {
            if (in.value(&v)) {
                // SkipEmptyParts drops empty pieces: "a,,b" gives two folders, and "," gives none,
                // which the next check reports.
                o.cameraReplay = v.split(QLatin1Char(','), Qt::SkipEmptyParts);
                if (o.cameraReplay.isEmpty())
                    in.fail(QStringLiteral("--camera-replay needs at least one folder"));
                QString problem;
                // Runs only for a non-empty list. When it returns false, its problem text becomes
                // the error.
                if (!o.cameraReplay.isEmpty() && !ReplayFamily::checkSources(&o.cameraReplay, &problem))
                    in.fail(problem);
            }
        } else if (a == QLatin1String("--replay-fps")) {
            if (in.value(&v, true)) {
                // Text that fails plainNumber becomes -1, which lies outside the range, so "-5",
                // "abc" and "1e3" all get the range message quoting the text as typed. "0.005"
                // passes plainNumber but fails the 0.01 lower bound.
                const double fps = plainNumber(v, true) ? v.toDouble() : -1.0;
                if (fps >= kMinReplayFps && fps <= kMaxReplayFps)
                    o.replayFps = fps;
                else
                    in.fail(QStringLiteral("--replay-fps needs a rate from %1 to %2 pictures a second, not %3")
                                .arg(kMinReplayFps)
                                .arg(kMaxReplayFps)
                                .arg(v));
            }
        } else if (a == QLatin1String("--unattended")) {
            if (in.flag()) o.unattended = true;
        } else if (a == QLatin1String("--dry-run-system")) {
            if (in.flag()) o.dryRunSystem = true;
        } else if (a == QLatin1String("--simulated-cameras")) {
            if (in.flag()) o.simulatedCameras = true;
        } else if (a == QLatin1String("--quit-after")) {
            if (in.value(&v, true)) {
                // Twelve digits fit a qlonglong, so toLongLong cannot overflow here. The 2147483
                // cap makes the int cast exact, and 2147483 × 1000 = 2147483000 ms still fits a
                // 32-bit int.
                const qlonglong seconds = plainNumber(v, false) ? v.toLongLong() : -1;
                if (seconds >= 0 && seconds <= kMaxQuitAfterSeconds)
                    o.quitAfterSeconds = int(seconds);
                else
                    in.fail(QStringLiteral("--quit-after needs whole seconds from 0 to %1, not %2")
                                .arg(kMaxQuitAfterSeconds)
                                .arg(v));
            }
        } else if (a == QLatin1String("--window-size")) {
            if (in.value(&v)) {
                // readWindowSize writes o.windowSize only on success, so a bad value leaves it
                // invalid.
                const QString error = readWindowSize(v, &o.windowSize);
                if (!error.isEmpty()) in.fail(error);
            }
        } else if (a == QLatin1String("--snapshot")) {
            if (in.value(&v)) {
                const QString error = readSnapshot(v, &o.snapshot);
                if (!error.isEmpty()) in.fail(error);
            }
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Help travels through the error text "help", which also stops reading any further
            // arguments.
            in.fail(QStringLiteral("help"));
        } else if (a.startsWith(QLatin1Char('-'))) {
            in.fail(QStringLiteral("unknown option %1").arg(a));
        } else {
            // Plain arguments are refused: everything the monitor takes is an option.
            in.fail(QStringLiteral("unexpected argument %1 (the monitor takes options only)").arg(a));
        }
    }
    // An empty error means every argument was read.
    o.error = in.error();
    return o;
}

QString AppOptions::usage() {
    return QStringLiteral(
        "usage: mold-monitor [options] [Qt options such as -platform offscreen]\n"
        "  --workdir DIR          working folder (provisioned with the factory defaults when empty)\n"
        "  --io-device PATH       serial device of the IO board instead of the one from the IO port setting\n"
        "  --camera-replay DIRS   one replay camera per folder of images (comma separated)\n"
        "  --replay-fps N         frame rate of the replay cameras (default 5)\n"
        "  --unattended           answer dialogs without a screen and log them\n"
        "  --dry-run-system       log system actions (reboot, backlight, ...) instead of running them\n"
        "  --simulated-cameras    without a usable camera, the simulated cameras are judged (demonstrations);\n"
        "                         otherwise they only stand in and the clamp stays prohibited\n"
        "  --quit-after SECONDS   end cleanly after that time\n"
        "  --window-size WxH      a framed window of that size instead of full screen\n"
        "  --snapshot FILE.png    write a picture of the whole window when the program ends\n");
}

QString AppOptions::readWindowSize(const QString& value, QSize* size) {
    // At most five digits per side, so toInt cannot overflow. Without a match w and h stay 0 and
    // fail the 320 bound, so "1280X800" or "abc" gets the same message as "100x800". "1280x800"
    // gives 1280 and 800 and passes.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
    const QRegularExpressionMatch m = form.match(value);
    const int w = m.hasMatch() ? m.captured(1).toInt() : 0;
    const int h = m.hasMatch() ? m.captured(2).toInt() : 0;
    if (w < 320 || h < 320 || w > 16384 || h > 16384)
        return QStringLiteral("--window-size needs WIDTHxHEIGHT in pixels, each 320..16384 (for example 1280x800), not '%1'")
            .arg(value);
    *size = QSize(w, h);
    return QString();
}

QString AppOptions::readSnapshot(const QString& value, QString* path) {
    const QFileInfo file(value);
    // The suffix test ignores case, so "shot.PNG" is accepted. The length test rejects a bare name
    // such as "dir/.png", whose fileName is ".png", only 4 characters long.
    if (value.isEmpty() || !value.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) || file.fileName().size() <= 4)
        return QStringLiteral("--snapshot needs a file name ending in .png, not '%1'").arg(value);
    // absoluteDir resolves a relative value against the current folder.
    if (!file.absoluteDir().exists())
        return QStringLiteral("--snapshot: the folder %1 does not exist").arg(file.absolutePath());
    // A folder whose name happens to end in ".png" is refused here.
    if (file.isDir()) return QStringLiteral("--snapshot: %1 is a folder").arg(file.absoluteFilePath());
    *path = file.absoluteFilePath();
    return QString();
}

// Function-local static: built on the first call, and the same instance is returned by every later
// call.
AppOptions& appOptions() {
    static AppOptions o;
    return o;
}

}  // namespace mm
