#pragma once
// Every action on the computer itself (reboot, power off, backlight, mounting, clock, copying
// folders, outside tools) goes through this one interface. The real form runs programs with
// argument lists, never a shell line built from input; the dry-run form only logs; tests use the
// recorder to see what would have run.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace mm {

struct SystemAction {
    enum Kind { Run, WriteFile };
    Kind kind = Run;
    QString program;     // Run: the program; WriteFile: the file path
    QStringList args;    // Run: its arguments
    QByteArray content;  // WriteFile: the bytes written
    bool wait = true;    // Run: wait for the program to end
    // Run with wait: receives what the program wrote (both channels), and how long to wait for
    // its end before it is stopped (-1: no limit).
    QByteArray* output = nullptr;
    int timeoutMs = -1;
    QString describe() const;
};

class SystemActions {
public:
    virtual ~SystemActions() = default;
    // Returns true when the action ran (or would have run) without a reported failure.
    virtual bool perform(const SystemAction& action) = 0;

    bool screenPower(bool on);
    bool reboot();
    bool powerOff();
    bool mount(const QString& device, const QString& mountPoint);
    bool unmount(const QString& mountPoint);
    bool setClock(const QString& dateTime);  // "yyyy-MM-dd hh:mm:ss"
    bool copyFolder(const QString& from, const QString& to);
    bool removeFolder(const QString& path);
    bool runTool(const QString& program, const QStringList& args, bool wait);
    // Runs a tool, waits up to timeoutMs for its end and hands back its merged output; true when
    // it ended by itself with exit code 0.
    bool runToolOutput(const QString& program, const QStringList& args, int timeoutMs, QByteArray* output);

    // The backlight switch of the panel PC.
    static QString backlightPowerFile();
};

class RealSystemActions : public SystemActions {
public:
    bool perform(const SystemAction& action) override;
};

class DryRunSystemActions : public SystemActions {
public:
    bool perform(const SystemAction& action) override;
};

class RecordingSystemActions : public SystemActions {
public:
    bool perform(const SystemAction& action) override;
    std::vector<SystemAction> actions;
    QStringList descriptions() const;
};

// The process-wide instance (a dry-run one until start-up chooses).
SystemActions& systemActions();
void setSystemActions(std::unique_ptr<SystemActions> actions);

}  // namespace mm
