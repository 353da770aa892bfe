#pragma once
// Technical log for service staff: tidies the log folders left by earlier runs, sets up glog as
// the writer and routes every Qt message of level info and above into it.

#include <QObject>
#include <QString>

namespace mm {

class LogManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kLogDir = "./cnt_net/workspace/LOG/";
    static constexpr const char* kStdoutDir = "./cnt_net/workspace/log_stdout/";

    explicit LogManager(QObject* parent = nullptr);

    // The tidying steps, relative to the current folder; public so that they can be checked alone.
    static void renamePreviousLogs(const QString& logDir);
    static void keepNewestFiles(const QString& dir, int limit);
    // Routes Qt messages into glog (debug messages are dropped).
    static void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

private:
    static void initGlog();
};

}  // namespace mm
