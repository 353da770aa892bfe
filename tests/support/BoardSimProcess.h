#pragma once
// The IO board simulator (tools/ioboard-sim) as a child process on a pseudo-terminal: its JSON
// lines are collected as they come, so that a test can wait for a frame or an event instead of
// sleeping. Header only; the build passes the simulator's folder in MM_BUILD_DIR.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <vector>

namespace mmtest {

struct SimFrame {
    qint64 t;
    int cmd;
    int value;
    bool ok;
};

class BoardSimProcess {
public:
    explicit BoardSimProcess(const QString& link, const QStringList& extra = {}) {
        m_process.setProgram(qEnvironmentVariable("MM_BUILD_DIR") + QStringLiteral("/tools/ioboard-sim/ioboard-sim"));
        m_process.setArguments(QStringList{QStringLiteral("--link"), link} + extra);
        m_process.start();
    }
    ~BoardSimProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(2000)) m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    BoardSimProcess(const BoardSimProcess&) = delete;
    BoardSimProcess& operator=(const BoardSimProcess&) = delete;

    bool started() { return m_process.waitForStarted(5000) && waitFor([&] { return ready; }); }
    void command(const QByteArray& line) { m_process.write(line + '\n'); }

    // Collects output until the condition holds; false after the deadline (a failure bound
    // only). With pumpEvents false this thread's events wait, as if it were stalled.
    bool waitFor(const std::function<bool()>& done, int deadlineMs = 20000, bool pumpEvents = true) {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            collect();
            if (done()) return true;
            if (timer.elapsed() > deadlineMs) return false;
            m_process.waitForReadyRead(5);
            if (pumpEvents) QCoreApplication::processEvents();
        }
    }

    // The accessors first take in what the simulator printed meanwhile.
    int polls() {
        collect();
        return int(std::count_if(frames.begin(), frames.end(), [](const SimFrame& f) { return f.cmd >= 2 && f.cmd <= 4; }));
    }
    // The output words the board was given (command 1), in order.
    std::vector<int> outputWords() {
        collect();
        std::vector<int> out;
        for (const SimFrame& f : frames)
            if (f.cmd == 1 && f.ok) out.push_back(f.value & 0x3FF);
        return out;
    }
    // The last output word the board was given; -1 before the first.
    int boardWord() {
        collect();
        for (auto it = frames.rbegin(); it != frames.rend(); ++it)
            if (it->cmd == 1 && it->ok) return it->value & 0x3FF;
        return -1;
    }
    std::vector<QJsonObject> eventsNamed(const char* name) {
        collect();
        std::vector<QJsonObject> out;
        for (const QJsonObject& e : events)
            if (e.value(QStringLiteral("event")).toString() == QLatin1String(name)) out.push_back(e);
        return out;
    }

    // Everything printed so far (call collect() first when not waiting).
    std::vector<SimFrame> frames;
    std::vector<QJsonObject> events;
    bool ready = false;

    void collect() {
        while (m_process.canReadLine()) {
            const QJsonObject o = QJsonDocument::fromJson(m_process.readLine()).object();
            if (o.contains(QStringLiteral("cmd"))) {
                frames.push_back({qint64(o.value(QStringLiteral("t")).toDouble()), o.value(QStringLiteral("cmd")).toInt(),
                                  o.value(QStringLiteral("value")).toInt(), o.value(QStringLiteral("ok")).toBool()});
            } else if (!o.isEmpty()) {
                if (o.value(QStringLiteral("event")).toString() == QLatin1String("ready")) ready = true;
                events.push_back(o);
            }
        }
    }

private:
    QProcess m_process;
};

}  // namespace mmtest
