/*
 * Builds each computer action as a SystemAction and hands it to the single virtual perform(), so
 * the real, dry-run and recording forms differ only there. The helpers fix program names and
 * argument lists. The process-wide instance is a dry-run one until setSystemActions() replaces it.
 */
#include "service/SystemActions.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace mm {

QString SystemAction::describe() const {
    // A WriteFile action reads as "write <path> < <bytes>"; a Run action as the program and its
    // arguments joined by spaces.
    if (kind == WriteFile) return QStringLiteral("write %1 < %2").arg(program, QString::fromLatin1(content));
    QStringList parts{program};
    parts << args;
    return parts.join(QLatin1Char(' '));
}

// The intel_backlight device is preferred, then the first folder under /sys/class/backlight in the
// order entryList gives. With none found, the intel path is returned anyway.
QString SystemActions::backlightPowerFile() {
    const QString intel = QStringLiteral("/sys/class/backlight/intel_backlight/bl_power");
    if (QFile::exists(intel)) return intel;
    const QStringList devices = QDir(QStringLiteral("/sys/class/backlight")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (!devices.isEmpty()) return QStringLiteral("/sys/class/backlight/%1/bl_power").arg(devices.first());
    return intel;
}

bool SystemActions::screenPower(bool on) {
    SystemAction a;
    a.kind = SystemAction::WriteFile;
    a.program = backlightPowerFile();
    a.content = on ? "0" : "1";
    return perform(a);
}

// Reboot and power off are started detached, so perform() reports only whether systemctl started.
bool SystemActions::reboot() { return perform({SystemAction::Run, QStringLiteral("systemctl"), {QStringLiteral("reboot")}, {}, false}); }

bool SystemActions::powerOff() {
    return perform({SystemAction::Run, QStringLiteral("systemctl"), {QStringLiteral("poweroff")}, {}, false});
}

bool SystemActions::mount(const QString& device, const QString& mountPoint) {
    return perform({SystemAction::Run, QStringLiteral("mount"), {device, mountPoint}, {}, true});
}

bool SystemActions::unmount(const QString& mountPoint) {
    return perform({SystemAction::Run, QStringLiteral("umount"), {mountPoint}, {}, true});
}

bool SystemActions::setClock(const QString& dateTime) {
    return perform({SystemAction::Run, QStringLiteral("date"), {QStringLiteral("-s"), dateTime}, {}, true});
}

bool SystemActions::copyFolder(const QString& from, const QString& to) {
    // "--" ends the options, so a path beginning with '-' is taken as a path, not an option.
    return perform({SystemAction::Run, QStringLiteral("cp"), {QStringLiteral("-rf"), QStringLiteral("--"), from, to}, {}, true});
}

bool SystemActions::removeFolder(const QString& path) {
    return perform({SystemAction::Run, QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), path}, {}, true});
}

bool SystemActions::runTool(const QString& program, const QStringList& args, bool wait) {
    return perform({SystemAction::Run, program, args, {}, wait});
}

bool SystemActions::runToolOutput(const QString& program, const QStringList& args, int timeoutMs, QByteArray* output) {
    SystemAction a{SystemAction::Run, program, args, {}, true};
    a.output = output;
    a.timeoutMs = timeoutMs;
    return perform(a);
}

bool RealSystemActions::perform(const SystemAction& a) {
    qInfo() << "system action:" << a.describe();
    // Only Run actions with an output buffer take this path. Both channels are merged, the program
    // gets 5 s to start, then up to timeoutMs to end.
    if (a.kind == SystemAction::Run && a.output) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(a.program, a.args);
        if (!p.waitForStarted(5000)) {
            qWarning() << "system action failed:" << a.program << p.errorString();
            return false;
        }
        const bool ended = p.waitForFinished(a.timeoutMs);
        if (!ended) {
            qWarning() << "system action" << a.program << "did not end in" << a.timeoutMs << "ms and is stopped";
            p.kill();
            // A stopped program still hands back what it wrote so far, but the result is false.
            p.waitForFinished(2000);
        }
        *a.output = p.readAll();
        return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    if (a.kind == SystemAction::WriteFile) {
        QFile f(a.program);
        if (!f.open(QIODevice::WriteOnly)) {
            qWarning() << "system action failed:" << a.program << f.errorString();
            return false;
        }
        // True only when every byte went out in one write. A plain WriteOnly QFile is truncated on
        // open.
        return f.write(a.content) == a.content.size();
    }
    // Detached runs report only whether the program started. A waited run needs exit code 0; any
    // other code, including Qt's negative codes for a failed start or a crash, is logged as a
    // failure.
    if (!a.wait) return QProcess::startDetached(a.program, a.args);
    const int rc = QProcess::execute(a.program, a.args);
    if (rc != 0) qWarning() << "system action" << a.program << "ended with" << rc;
    return rc == 0;
}

bool DryRunSystemActions::perform(const SystemAction& a) {
    qInfo() << "dry run, would perform:" << a.describe();
    return true;
}

bool RecordingSystemActions::perform(const SystemAction& a) {
    // Every action is stored and reported as a success without running; an output pointer in it is
    // never written.
    actions.push_back(a);
    return true;
}

QStringList RecordingSystemActions::descriptions() const {
    QStringList out;
    for (const SystemAction& a : actions) out << a.describe();
    return out;
}

namespace {
std::unique_ptr<SystemActions>& instance() {
    static std::unique_ptr<SystemActions> p = std::make_unique<DryRunSystemActions>();
    return p;
}
}  // namespace

SystemActions& systemActions() { return *instance(); }
void setSystemActions(std::unique_ptr<SystemActions> actions) {
    // A null argument is ignored, so systemActions() always has an instance.
    if (actions) instance() = std::move(actions);
}

}  // namespace mm
