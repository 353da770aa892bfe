#pragma once
// The monitor's own command-line options (Qt's options such as -platform pass through).

#include <QString>
#include <QStringList>

namespace mm {

struct AppOptions {
    QString workdir;           // --workdir DIR
    QString ioDevice;          // --io-device PATH
    QStringList cameraReplay;  // --camera-replay DIR[,DIR...]
    double replayFps = 5.0;    // --replay-fps N
    bool unattended = false;   // --unattended
    bool dryRunSystem = false; // --dry-run-system
    int quitAfterSeconds = -1; // --quit-after SECONDS
    QString error;             // set when the line could not be read

    static AppOptions parse(const QStringList& arguments);
    static QString usage();
};

AppOptions& appOptions();

}  // namespace mm
