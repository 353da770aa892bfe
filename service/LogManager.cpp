/*
 * The constructor tidies the log folders, installs the Qt message handler and then starts glog, in
 * that order. g_glogReady is the one flag shared by the handler and initGlog(), which sets it
 * last. Messages that arrive before glog is ready go to stderr instead of a half-set logger.
 */
#include "service/LogManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <glog/logging.h>

#include <string>

namespace mm {

namespace {
bool g_glogReady = false;

// glog calls this writer with the text of a failure-signal report, and it stores that text as an
// error record.
void failureWriter(const char* data, size_t size) {
    LOG(ERROR) << std::string(data, size);
}
}  // namespace

LogManager::LogManager(QObject* parent) : QObject(parent) {
    QDir().mkpath(QString::fromLatin1(kLogDir));
    // Old logs are renamed before glog opens new files, so only files left by earlier runs match
    // "log*.log".
    renamePreviousLogs(QString::fromLatin1(kLogDir));
    keepNewestFiles(QString::fromLatin1(kLogDir), 50);
    keepNewestFiles(QString::fromLatin1(kStdoutDir), 10);
    qInstallMessageHandler(&LogManager::messageHandler);
    initGlog();
}

void LogManager::renamePreviousLogs(const QString& logDir) {
    QDir dir(logDir);
    if (!dir.exists()) return;
    const QFileInfoList logs = dir.entryInfoList({QStringLiteral("log*.log")}, QDir::Files | QDir::Hidden,
                                                 QDir::Time);
    for (const QFileInfo& info : logs) {
        // Several old logs within one second (restarts in a row after crashes) each keep their
        // content under a name of their own: a number is added rather than a log deleted.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
        // Example: two logs renamed within one second become glog_<stamp>.txt and
        // glog_<stamp>_1.txt.
        QString target = dir.filePath(QStringLiteral("glog_%1.txt").arg(stamp));
        for (int n = 1; QFileInfo::exists(target); ++n)
            target = dir.filePath(QStringLiteral("glog_%1_%2.txt").arg(stamp).arg(n));
        QFile::rename(info.absoluteFilePath(), target);
    }
}

void LogManager::keepNewestFiles(const QString& path, int limit) {
    QDir dir(path);
    if (!dir.exists()) return;
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*")}, QDir::Files | QDir::Hidden, QDir::Time);
    // QDir::Time lists the newest first, so indices from limit upward are the oldest. With 53
    // files and a limit of 50, the last three are removed.
    for (int i = files.size() - 1; i >= limit; --i) QFile::remove(files[i].absoluteFilePath());
}

void LogManager::messageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const std::string text = message.toLocal8Bit().toStdString();
    if (!g_glogReady) {
        // Before glog is ready, debug text is dropped and other levels go to stderr; a fatal
        // message still aborts.
        if (type != QtDebugMsg) fprintf(stderr, "%s\n", text.c_str());
        if (type == QtFatalMsg) abort();
        return;
    }
    switch (type) {
        case QtDebugMsg:
            break;
        case QtInfoMsg:
            LOG(INFO) << text;
            break;
        case QtWarningMsg:
            LOG(WARNING) << text;
            break;
        case QtCriticalMsg:
            LOG(ERROR) << text;
            break;
        case QtFatalMsg:
            LOG(FATAL) << text;
            break;
    }
}

void LogManager::initGlog() {
    if (g_glogReady) return;
    FLAGS_log_dir = kLogDir;
    // Each record is written at once, with no buffering, and glog counts max_log_size in
    // megabytes, so each file holds up to 100 MB.
    FLAGS_logbufsecs = 0;
    FLAGS_max_log_size = 100;
    FLAGS_stop_logging_if_full_disk = true;
    FLAGS_logtostderr = false;
    FLAGS_alsologtostderr = false;
    // A threshold above FATAL keeps every level off stderr.
    FLAGS_stderrthreshold = google::GLOG_FATAL + 1;
    const std::string dir = kLogDir;
    google::SetLogDestination(google::GLOG_INFO, (dir + "log").c_str());
    // Warnings go into the file shared with info records; a second file of the same name
    // would collide with it.
    google::SetLogDestination(google::GLOG_WARNING, "");
    google::SetLogDestination(google::GLOG_ERROR, (dir + "ERROR_").c_str());
    google::SetLogDestination(google::GLOG_FATAL, (dir + "FATAL_").c_str());
    google::SetLogFilenameExtension(".log");
    // Static, so the name passed to glog stays valid for the life of the process.
    static std::string programName =
        QCoreApplication::instance() ? QCoreApplication::applicationFilePath().toLatin1().toStdString()
                                     : std::string("mold-monitor");
    google::InitGoogleLogging(programName.c_str());
    google::InstallFailureSignalHandler();
    google::InstallFailureWriter(&failureWriter);
    g_glogReady = true;
}

}  // namespace mm
