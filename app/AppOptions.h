#pragma once
// The monitor's own command-line options (Qt's options such as -platform pass through).

#include <QSize>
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
    bool simulatedCameras = false; // --simulated-cameras: the simulated cameras judge (demonstrations, tests)
    int quitAfterSeconds = -1; // --quit-after SECONDS
    QSize windowSize;          // --window-size WxH: a framed window of that size; invalid: full screen
    QString snapshot;          // --snapshot FILE.png: picture of the whole window at the end (absolute)
    QString error;             // set when the line could not be read ("help" for --help)

    // The limits a value is checked against: a delay in whole seconds whose milliseconds fit a
    // timer, and a frame rate from one picture every 100 s to 1000 pictures a second.
    static constexpr int kMaxQuitAfterSeconds = 2147483;
    static constexpr double kMinReplayFps = 0.01;
    static constexpr double kMaxReplayFps = 1000.0;

    // arguments as the application leaves them (Qt has taken out the options it understood, so
    // anything else beginning with a dash is unknown). Stops at the first bad argument.
    static AppOptions parse(const QStringList& arguments);
    // "WxH" with both sides in 320..16384; an empty error when it is good.
    static QString readWindowSize(const QString& value, QSize* size);
    // A .png file in a folder that exists, made absolute against the current folder.
    static QString readSnapshot(const QString& value, QString* path);
    static QString usage();
};

AppOptions& appOptions();

}  // namespace mm
