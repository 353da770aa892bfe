// The monitor's program: start-up in a fixed order, then the event loop until exit or restart.

#include "app/AppOptions.h"
#include "app/MApplication.h"
#include "app/MoJuWizard.h"
#include "app/SharedPictures.h"
#include "app/TaskManager.h"
#include "text/TextTable.h"
#include "core/Startup.h"
#include "core/SystemControl.h"
#include "core/WorkFolder.h"
#include "io/ControlPort.h"
#include "service/DialogService.h"
#include "service/LogManager.h"
#include "service/ProcessLocks.h"
#include "service/QuitSignals.h"
#include "service/SystemActions.h"
#include "service/WorkFolderLock.h"
#include "ui/WidgetDialogService.h"

#include <QDebug>
#include <QDir>
#include <QLoggingCategory>
#include <QPixmap>
#include <QTextCodec>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Without a display the monitor still runs, on the offscreen platform, and says so.
void chooseOffscreenWithoutDisplay(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0) return;
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
        qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::fprintf(stderr, "mold-monitor: no display found, running on the offscreen platform\n");
}

// The one orderly way out of the event loop: --quit-after, SIGTERM and SIGINT all end here.
void endCleanly(const QString& why) {
    qInfo().noquote() << why << "- ending";
    QCoreApplication::exit(0);
}

// Takes the work folder (the current folder) for this process before anything in it is touched.
// Returns 0 when it is ours, else the exit code after telling why on the console.
int takeWorkFolder(mm::WorkFolderLock& lock) {
    const QString folder = QDir::currentPath();
    qint64 holder = 0;
    QString reason;
    switch (lock.acquire(QString(), &holder, &reason)) {
        case mm::WorkFolderLock::Result::Locked:
            break;
        case mm::WorkFolderLock::Result::InUse:
            std::fprintf(stderr, "mold-monitor: the work folder %s is in use by %s; this one ends untouched\n",
                         qPrintable(folder),
                         holder > 0 ? qPrintable(QStringLiteral("the monitor of process %1").arg(holder))
                                    : "another monitor");
            return 3;
        case mm::WorkFolderLock::Result::Unusable:
            std::fprintf(stderr, "mold-monitor: the work folder %s is not writable (%s)\n",
                         qPrintable(folder), qPrintable(reason));
            return 2;
    }
    // Without a writable folder the technical log and the operation records would be lost unseen.
    QString unwritable = mm::WorkFolderLock::unwritableReason(QString());
    if (unwritable.isEmpty()) lock.writeOwner(&unwritable);
    if (!unwritable.isEmpty()) {
        std::fprintf(stderr, "mold-monitor: the work folder %s is not writable: %s\n", qPrintable(folder),
                     qPrintable(unwritable));
        return 2;
    }
    return 0;
}

// The picture of the whole window, written when the program ends.
void writeSnapshot(QWidget& window, const QString& path) {
    const QPixmap picture = window.grab();
    if (picture.isNull() || !picture.save(path, "PNG")) {
        qWarning() << "the snapshot could not be written to" << path;
        std::fprintf(stderr, "mold-monitor: the snapshot could not be written to %s\n", qPrintable(path));
        return;
    }
    qInfo() << "snapshot written to" << path;
}

}  // namespace

int main(int argc, char** argv) {
    QLoggingCategory::defaultCategory()->setEnabled(QtDebugMsg, true);
    QLoggingCategory::defaultCategory()->setEnabled(QtInfoMsg, true);
    chooseOffscreenWithoutDisplay(argc, argv);

    mm::MApplication app(argc, argv);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    mm::AppOptions& options = mm::appOptions();
    options = mm::AppOptions::parse(app.arguments());
    if (options.error == QLatin1String("help")) {
        std::printf("%s", qPrintable(mm::AppOptions::usage()));
        return 0;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "mold-monitor: %s (--help lists the options)\n", qPrintable(options.error));
        return 2;
    }
    if (!options.workdir.isEmpty()) {
        QString error;
        if (!mm::WorkFolder::enter(options.workdir, &error)) {
            std::fprintf(stderr, "mold-monitor: %s\n", qPrintable(error));
            return 2;
        }
    }
    mm::WorkFolderLock folderLock;
    if (const int rc = takeWorkFolder(folderLock)) return rc;

    mm::LogManager logManager;
    // After the log's crash handler, which would otherwise take SIGTERM as a failure.
    mm::QuitSignals quitSignals([](const QString& name) { endCleanly(name + " received"); });
    mm::TaskManager taskManager;
    qInfo().nospace().noquote() << "application" << "17.4.0.15" << " release";

    if (options.dryRunSystem)
        mm::setSystemActions(std::make_unique<mm::DryRunSystemActions>());
    else
        mm::setSystemActions(std::make_unique<mm::RealSystemActions>());
    if (options.unattended)
        mm::setDialogService(std::make_unique<mm::UnattendedDialogService>());
    else
        mm::setDialogService(std::make_unique<mm::WidgetDialogService>());

    mm::WorkFolder::provision();
    mm::ioLock();
    mm::imageRecordLock();
    mm::TextTable::fillTextTables();
    mm::SharedPictures::load();

    mm::StartupOptions startupOptions;
    startupOptions.ioDevice = options.ioDevice;
    startupOptions.cameraReplay = options.cameraReplay;
    startupOptions.replayFps = options.replayFps;
    auto* window = new mm::MoJuWizard(startupOptions);
    if (!window->startedOk()) {
        qCritical() << "start-up failed: the parameter databases cannot be opened";
        std::fprintf(stderr, "mold-monitor: the parameter databases cannot be opened (see the log)\n");
        return 1;
    }
    // The IO thread polls the board from now on; its input changes wake the cycle.
    window->core().startIo();
    // The thread would otherwise still be polling while the process tears down the lock it uses.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [window] { window->core().controlPort().stop(); });
    if (options.windowSize.isValid()) {
        // A framed window of the asked size, for desktops, pictures and checks.
        window->setWindowFlags(Qt::Window);
        window->resize(options.windowSize);
        window->show();
    } else {
        // The touch screen: the whole screen, no window frame.
        window->showFullScreen();
    }
    taskManager.start(100);
    if (!options.snapshot.isEmpty()) {
        const QString path = options.snapshot;
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [window, path] { writeSnapshot(*window, path); });
    }

    if (options.quitAfterSeconds >= 0) {
        QTimer::singleShot(options.quitAfterSeconds * 1000, &app,
                           [] { endCleanly("quit after the requested time"); });
    }
    // A signal read while start-up processed events came before any loop could end.
    if (quitSignals.requested())
        QTimer::singleShot(0, &app, [] { endCleanly("quit requested during start-up"); });
    const int rc = app.exec();
    qInfo() << "event loop ended with" << rc;
    if (mm::SystemControl::restartRequested()) {
        // The new instance must find the work folder free, so it starts after this one let go.
        // The current folder is the work folder now, so a relative --workdir would point elsewhere.
        QStringList args = app.arguments().mid(1);
        const int workdir = args.indexOf(QStringLiteral("--workdir"));
        if (workdir >= 0 && workdir + 1 < args.size()) args[workdir + 1] = QDir::currentPath();
        folderLock.release();
        mm::systemActions().runTool(QCoreApplication::applicationFilePath(), args, false);
    }
    return rc;
}
