#pragma once
// An Xvfb of a test's own on a free display, the program's top-level windows as the X server
// lists them, and a wait for a condition seen from outside the program.

#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QThread>

#include <functional>

namespace mmtest {

inline bool waitUntil(const std::function<bool()>& done, int deadlineMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > deadlineMs) return false;
        QThread::msleep(20);
    }
    return true;
}

// An Xvfb of its own: it picks a free display and tells its number on standard output.
class VirtualScreen {
public:
    ~VirtualScreen() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Empty when the server runs, else why it does not.
    QString start(const QSize& size) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return QStringLiteral("Xvfb is not installed (scripts/install-deps.sh installs it)");
        for (const char* tool : {"xwininfo", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QStringLiteral("%1 is not installed (x11-utils)").arg(QLatin1String(tool));
        m_process.start(xvfb, {"-displayfd", "1", "-screen", "0",
                               QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()), "-nolisten", "tcp",
                               "-noreset"});
        if (!m_process.waitForStarted(10000)) return QStringLiteral("Xvfb did not start: ") + m_process.errorString();
        QByteArray out;
        const bool told = waitUntil(
            [&] {
                m_process.waitForReadyRead(50);
                out += m_process.readAllStandardOutput();
                return out.contains('\n') || m_process.state() == QProcess::NotRunning;
            },
            30000);
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (!told || !ok) {
            return QStringLiteral("Xvfb gave no display: ") +
                   QString::fromLocal8Bit(m_process.readAllStandardError()).left(300);
        }
        m_display = QStringLiteral(":%1").arg(number);
        return QString();
    }
    QString display() const { return m_display; }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("XAUTHORITY"));
        return env;
    }
    // Output of an X utility run against this server.
    QString run(const QString& tool, const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(tool, args);
        if (!p.waitForFinished(20000)) return QString();
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

private:
    QProcess m_process;
    QString m_display;
};

struct TopWindow {
    QString id;
    QRect geometry;
};

// The program's top-level windows as the X server lists them (id, name, class, geometry).
inline QList<TopWindow> programWindows(const VirtualScreen& x) {
    QList<TopWindow> out;
    const QString tree = x.run(QStringLiteral("xwininfo"), {"-root", "-children"});
    static const QRegularExpression line(
        QString::fromLatin1(R"re((0x[0-9a-f]+) (?:"[^"]*"|\(has no name\)): \("([^"]*)" "([^"]*)"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))re"));
    auto it = line.globalMatch(tree);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!m.captured(2).contains(QStringLiteral("mold-monitor"), Qt::CaseInsensitive)) continue;
        out.append({m.captured(1), QRect(m.captured(6).toInt(), m.captured(7).toInt(), m.captured(4).toInt(),
                                         m.captured(5).toInt())});
    }
    return out;
}

}  // namespace mmtest
