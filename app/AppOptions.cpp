#include "app/AppOptions.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace mm {

AppOptions AppOptions::parse(const QStringList& args) {
    AppOptions o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString* out) {
            if (i + 1 >= args.size()) {
                o.error = QStringLiteral("option %1 needs a value").arg(a);
                return false;
            }
            *out = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--workdir")) {
            value(&o.workdir);
        } else if (a == QLatin1String("--io-device")) {
            value(&o.ioDevice);
        } else if (a == QLatin1String("--camera-replay")) {
            if (value(&v)) o.cameraReplay = v.split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else if (a == QLatin1String("--replay-fps")) {
            bool ok = false;
            if (value(&v)) o.replayFps = v.toDouble(&ok);
            if (!ok || o.replayFps <= 0 || o.replayFps > 1000) o.error = QStringLiteral("--replay-fps needs a rate in 0..1000");
        } else if (a == QLatin1String("--unattended")) {
            o.unattended = true;
        } else if (a == QLatin1String("--dry-run-system")) {
            o.dryRunSystem = true;
        } else if (a == QLatin1String("--quit-after")) {
            bool ok = false;
            if (value(&v)) o.quitAfterSeconds = v.toInt(&ok);
            if (!ok || o.quitAfterSeconds < 0) o.error = QStringLiteral("--quit-after needs a number of seconds");
        } else if (a == QLatin1String("--window-size")) {
            if (value(&v)) {
                const QString error = readWindowSize(v, &o.windowSize);
                if (!error.isEmpty()) o.error = error;
            }
        } else if (a == QLatin1String("--snapshot")) {
            if (value(&v)) {
                const QString error = readSnapshot(v, &o.snapshot);
                if (!error.isEmpty()) o.error = error;
            }
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.error = QStringLiteral("help");
        } else if (a.startsWith(QLatin1String("--"))) {
            o.error = QStringLiteral("unknown option %1").arg(a);
        }
        // Anything else belongs to Qt (it has taken its own options out already).
    }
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
        "  --quit-after SECONDS   end cleanly after that time\n"
        "  --window-size WxH      a framed window of that size instead of full screen\n"
        "  --snapshot FILE.png    write a picture of the whole window when the program ends\n");
}

QString AppOptions::readWindowSize(const QString& value, QSize* size) {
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
    if (value.isEmpty() || !value.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) || file.fileName().size() <= 4)
        return QStringLiteral("--snapshot needs a file name ending in .png, not '%1'").arg(value);
    if (!file.absoluteDir().exists())
        return QStringLiteral("--snapshot: the folder %1 does not exist").arg(file.absolutePath());
    if (file.isDir()) return QStringLiteral("--snapshot: %1 is a folder").arg(file.absoluteFilePath());
    *path = file.absoluteFilePath();
    return QString();
}

AppOptions& appOptions() {
    static AppOptions o;
    return o;
}

}  // namespace mm
