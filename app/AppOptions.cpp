#include "app/AppOptions.h"

#include "cameras/replay/ReplayFamily.h"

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
            if (o.error.isEmpty()) ReplayFamily::checkSources(&o.cameraReplay, &o.error);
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
        "  --quit-after SECONDS   end cleanly after that time\n");
}

AppOptions& appOptions() {
    static AppOptions o;
    return o;
}

}  // namespace mm
