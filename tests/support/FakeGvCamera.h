#pragma once
// The GigE Vision camera simulator of the Aravis tools (arv-fake-gv-camera-0.8), run as a real
// peer on the loopback interface. Its control port (3956) is fixed, so only one runs at a time on
// a machine: start() waits (bounded) for another test's simulator to go away.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QThread>

namespace mmtest {

class FakeGvCamera {
public:
    static constexpr const char* kProgram = "arv-fake-gv-camera-0.8";

    explicit FakeGvCamera(QString serial) : m_serial(std::move(serial)) {}
    ~FakeGvCamera() { kill(); }

    // Starts the simulator; false (with the reason) when it cannot run.
    bool start(QString* why, int patienceMs = 120000) {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.start(QString::fromLatin1(kProgram), {"-i", "127.0.0.1", "-s", m_serial});
            if (!m_process.waitForStarted(5000)) {
                *why = QStringLiteral("%1 does not start: %2").arg(kProgram, m_process.errorString());
                return false;
            }
            // A simulator that cannot bind its port ends at once; one that runs stays.
            if (!m_process.waitForFinished(700)) return true;
            const QString output = QString::fromLocal8Bit(m_process.readAll());
            if (waited.elapsed() > patienceMs) {
                *why = QStringLiteral("%1 ended at once: %2").arg(kProgram, output);
                return false;
            }
            QThread::msleep(500);
        }
    }
    void kill() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    const QString& serial() const { return m_serial; }

private:
    QString m_serial;
    QProcess m_process;
};

}  // namespace mmtest
