// The IO link end to end: the monitor's ControlPort with its IO thread on a real pseudo-terminal,
// with the IO board simulator (tools/ioboard-sim) on the other side.

#include "io/ControlPort.h"
#include "io/IOThread.h"
#include "io/SerialLink.h"
#include "io/SignalState.h"
#include "params/SystemParams.h"
#include "support/TestWorkdir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QSerialPort>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using mm::ControlPort;
using mm::IOThread;

namespace {

// Technical log lines seen during a test (the IO thread logs from its own thread).
QMutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

void captureMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    {
        QMutexLocker lock(&g_logMutex);
        g_log << text;
    }
    if (g_previousHandler && type != QtDebugMsg) g_previousHandler(type, context, text);
}

int logCount(const QString& part) {
    QMutexLocker lock(&g_logMutex);
    return int(std::count_if(g_log.begin(), g_log.end(), [&](const QString& l) { return l.contains(part); }));
}

// Lets events and the IO thread run until the condition holds; false after the deadline (a
// failure bound only, never a measured time).
bool waitUntil(const std::function<bool()>& done, int deadlineMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > deadlineMs) return false;
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return true;
}

struct Frame {
    qint64 t;
    int cmd;
    int value;
    bool ok;
};

// The simulator as a child process; its JSON lines are collected as they come.
class Sim {
public:
    // everyFrame: the tests read the poll schedule from the frames, which the simulator then prints.
    explicit Sim(const QString& link, const QStringList& extra = {}, bool everyFrame = true) {
        const QString dir = qEnvironmentVariable("MM_BUILD_DIR");
        m_program = dir + QStringLiteral("/tools/ioboard-sim/ioboard-sim");
        m_process.setProgram(m_program);
        QStringList args{QStringLiteral("--link"), link};
        if (everyFrame) args << QStringLiteral("--frames");
        m_process.setArguments(args + extra);
        m_process.start();
    }
    ~Sim() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(2000)) m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    bool started() { return m_process.waitForStarted(5000) && waitFor([&] { return ready; }); }
    void command(const QByteArray& line) { m_process.write(line + '\n'); }
    void kill() {
        m_process.kill();
        m_process.waitForFinished(2000);
    }

    // Collects output until the condition holds; false after the deadline (a failure bound only).
    bool waitFor(const std::function<bool()>& done, int deadlineMs = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > deadlineMs) return false;
            m_process.waitForReadyRead(5);
            collect();
            QCoreApplication::processEvents();
        }
        return true;
    }

    int polls() const {
        return int(std::count_if(frames.begin(), frames.end(), [](const Frame& f) { return f.cmd >= 2 && f.cmd <= 4; }));
    }

    std::vector<Frame> frames;
    std::vector<QJsonObject> events;
    bool ready = false;
    // Called for every event as it is read, in the order the simulator printed them.
    std::function<void(const QJsonObject&)> onEvent;

private:
    void collect() {
        while (m_process.canReadLine()) {
            const QJsonObject o = QJsonDocument::fromJson(m_process.readLine()).object();
            if (o.contains(QStringLiteral("cmd"))) {
                frames.push_back({qint64(o.value(QStringLiteral("t")).toDouble()), o.value(QStringLiteral("cmd")).toInt(),
                                  o.value(QStringLiteral("value")).toInt(), o.value(QStringLiteral("ok")).toBool()});
            } else {
                if (o.value(QStringLiteral("event")).toString() == QLatin1String("ready")) ready = true;
                events.push_back(o);
                if (onEvent) onEvent(o);
            }
        }
    }

    QString m_program;
    QProcess m_process;
};

class Link : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        mm::liveParams().reset();
        for (int& v : mm::liveParams().outInitState) v = 0;
        mm::liveParams().outInitState[2] = 1;
        rules = mm::SignalState(mm::IoSignalSettings::from(mm::liveParams()));
        {
            QMutexLocker lock(&g_logMutex);
            g_log.clear();
        }
        g_previousHandler = qInstallMessageHandler(captureMessages);
        device = workdir.file(QStringLiteral("ttyIO"));
    }
    void TearDown() override {
        stopThread();
        qInstallMessageHandler(g_previousHandler);
        mm::liveParams().reset();
    }
    void createThread() {
        port = std::make_unique<ControlPort>(device);
        QObject::connect(port.get(), &ControlPort::sigIOChange, port.get(), [this] { ++wakes; });
        QObject::connect(port.get(), &ControlPort::outputsEchoed, port.get(),
                         [this](quint32 word) { echoes.push_back(word); });
        port->publishOutputs(rules.outputs());
    }
    void startThread() {
        if (!port) createThread();
        port->start();
    }
    void stopThread() {
        if (!port) return;
        port->stop();
        port.reset();
    }
    void publish() { port->publishOutputs(rules.outputs()); }

    QString device;
    mm::SignalState rules;
    std::unique_ptr<ControlPort> port;
    int wakes = 0;
    std::vector<quint32> echoes;  // words the board was seen applying, in the GUI thread
};

}  // namespace

TEST_F(Link, PollScheduleOutputsAndInputChangesOverThePseudoTerminal) {
    Sim sim(device, {QStringLiteral("--inputs"), QStringLiteral("0x005")});
    ASSERT_TRUE(sim.started());
    startThread();
    ASSERT_TRUE(sim.waitFor([&] { return wakes == 1; })) << "the first status frame brings inputs 1 and 3";

    // Output 1 (clamp) active reaches the board with the next status frame, and its echo comes
    // back to the GUI thread once.
    rules.setOutput(0, true);
    publish();
    const quint32 clampWord = rules.outputs();
    ASSERT_TRUE(sim.waitFor([&] { return std::count(echoes.begin(), echoes.end(), clampWord) == 1; }));
    ASSERT_TRUE(sim.waitFor([&] { return sim.polls() >= 430; }, 30000));

    // One input change wakes the cycle once.
    sim.command("input 2 on");
    ASSERT_TRUE(sim.waitFor([&] { return wakes == 2; }));
    const int pollsAtChange = sim.polls();
    ASSERT_TRUE(sim.waitFor([&] { return sim.polls() >= pollsAtChange + 30; }));
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(port->boardInputs(), 0x007u);
    EXPECT_EQ(std::count(echoes.begin(), echoes.end(), clampWord), 1);
    EXPECT_FALSE(port->echoPending());
    stopThread();

    std::vector<int> pollCommands;
    std::vector<qint64> pollTimes;
    int setOutputs = 0;
    bool pollSinceLastSet = false;
    bool sawClampWord = false;
    ASSERT_FALSE(sim.frames.empty());
    EXPECT_NE(sim.frames.front().cmd, 1) << "no output word before the first status frame";
    for (const Frame& f : sim.frames) {
        EXPECT_TRUE(f.ok) << "command " << f.cmd;
        if (f.cmd == 1) {
            ++setOutputs;
            EXPECT_TRUE(pollSinceLastSet) << "a command 1 without a status frame before it";
            pollSinceLastSet = false;
            EXPECT_EQ(f.value & 0xFC00, 0xFC00) << "bits 10..15 are always on";
            const int low = f.value & 0x3FF;
            EXPECT_TRUE(low == 0x004 || low == 0x005) << low;
            sawClampWord = sawClampWord || low == 0x005;
        } else {
            pollCommands.push_back(f.cmd);
            pollTimes.push_back(f.t);
            pollSinceLastSet = true;
        }
    }
    EXPECT_TRUE(sawClampWord);
    for (size_t i = 0; i < pollCommands.size(); ++i) {
        const size_t position = i % 210 + 1;
        const int expected = position == 200 ? 3 : position == 210 ? 4 : 2;
        ASSERT_EQ(pollCommands[i], expected) << "poll " << i + 1;
    }
    EXPECT_GE(std::count(pollCommands.begin(), pollCommands.end(), 3), 2);
    // Almost every status frame is followed by its own command 1; two status frames read in one
    // pass share one.
    EXPECT_GT(setOutputs, int(pollCommands.size()) / 2);
    EXPECT_EQ(port, nullptr);

    // The poll period, for the record (timings are not asserted here).
    std::vector<qint64> gaps;
    for (size_t i = 1; i < pollTimes.size(); ++i) gaps.push_back(pollTimes[i] - pollTimes[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    if (!gaps.empty()) RecordProperty("median_poll_gap_ms", int(gaps[gaps.size() / 2]));
}

TEST_F(Link, NoiseAndLongBurstsLoseNoLaterFrame) {
    Sim sim(device, {QStringLiteral("--inputs"), QStringLiteral("0x005")});
    ASSERT_TRUE(sim.started());
    startThread();
    ASSERT_TRUE(sim.waitFor([&] { return wakes == 1; }));

    // 1500 bytes of noise (broken frames, bad checksums, stray start bytes) and then one status
    // frame with other inputs: the burst is longer than the receive buffer, and the frame at its
    // end must still be seen; the next poll's answer brings the simulator's inputs back.
    QByteArray line("send");
    const char* const noise[] = {"5f", "02", "05", "00", "00", "00", "67", "f5", "00", "5f", "5f", "13"};
    for (int i = 0; i < 1500; ++i) line += ' ' + QByteArray(noise[i % 12]);
    line += " 5f 02 aa 03 00 00 0e f5";
    sim.command(line);
    ASSERT_TRUE(sim.waitFor([&] { return wakes == 3; })) << "wakes: " << wakes;
    const int polls = sim.polls();
    ASSERT_TRUE(sim.waitFor([&] { return sim.polls() >= polls + 20; }));
    EXPECT_EQ(wakes, 3);
}

TEST_F(Link, DeviceLossIsSurvivedAndLoggedOnce) {
    auto first = std::make_unique<Sim>(device);
    ASSERT_TRUE(first->started());
    startThread();
    ASSERT_TRUE(first->waitFor([&] { return first->polls() >= 20; }));
    EXPECT_EQ(port->link().opens(), 1);

    // The board vanishes without a goodbye, and its device node with it, as with a USB adapter
    // pulled out. (A link left dangling could later resolve to another program's terminal.)
    ASSERT_TRUE(QFile::remove(device));
    first->kill();
    ASSERT_TRUE(waitUntil([&] { return logCount(QStringLiteral("lost while")) == 1; }));
    // Idle for a while: the reason is logged once, not on every 30 ms retry.
    ASSERT_TRUE(waitUntil([&] { return logCount(QStringLiteral("does not exist")) >= 1; }));
    int rounds = 0;
    waitUntil([&] { return ++rounds > 40; });
    EXPECT_EQ(logCount(QStringLiteral("does not exist")), 1);
    EXPECT_EQ(logCount(QStringLiteral("lost while")), 1);

    Sim second(device, {QStringLiteral("--inputs"), QStringLiteral("0x001")});
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.waitFor([&] { return second.polls() >= 20; })) << "the thread reopens the device";
    ASSERT_TRUE(second.waitFor([&] { return wakes >= 1; }));
    EXPECT_EQ(port->link().opens(), 2);
    EXPECT_EQ(port->link().failures(), 1);
}

TEST_F(Link, MissingAndBusyPortsAreReportedOnce) {
    // Missing: the thread idles and says why once.
    startThread();
    ASSERT_TRUE(waitUntil([&] { return logCount(QStringLiteral("does not exist")) >= 1; }));
    int rounds = 0;
    waitUntil([&] { return ++rounds > 20; });
    EXPECT_EQ(logCount(QStringLiteral("does not exist")), 1);
    stopThread();

    // Busy: a second user of the same device is refused, with one line for repeated attempts.
    Sim sim(device);
    ASSERT_TRUE(sim.started());
    mm::SerialLink holder(device);
    ASSERT_TRUE(holder.open());
    mm::SerialLink other(device);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(other.open());
    EXPECT_EQ(logCount(QStringLiteral("cannot be used")), 2) << "missing once, busy once";
}

TEST_F(Link, HeartbeatStopsPollingUntilFedAgain) {
    Sim sim(device);
    ASSERT_TRUE(sim.started());
    startThread();
    ASSERT_TRUE(sim.waitFor([&] { return sim.polls() >= 10; }));

    port->poller().lastFeed.store(IOThread::nowSeconds() - 20);  // the GUI thread silent for 20 s
    const QString warning = QStringLiteral("controlport_thread - main_thread > 10s will timeout exit");
    // The warning repeats once per second; between the second and the third nothing is sent
    // (the first second lets the frames sent before the silence reach this side).
    ASSERT_TRUE(sim.waitFor([&] { return logCount(warning) >= 2; }));
    const int pollsWhenStale = sim.polls();
    ASSERT_TRUE(sim.waitFor([&] { return logCount(warning) >= 3; }));
    EXPECT_EQ(sim.polls(), pollsWhenStale);
    EXPECT_EQ(logCount(warning), 3) << "once per second, not on every pass";

    port->feed();
    const int pollsWhenFed = sim.polls();
    ASSERT_TRUE(sim.waitFor([&] { return sim.polls() >= pollsWhenFed + 10; }));
}

TEST_F(Link, MachineModeReportsWhenThePermissionsCame) {
    // The simulator opens the mold, waits for the ejector permission, ejects, waits for the clamp
    // permission and closes. A permission is an interlock output at its idle level. A minimal
    // cycle on this side answers it: prohibit the clamp and allow the ejector when the mold is
    // open, swap back when the ejector is back. It answers the simulator's own input events, each
    // of which it prints, so no edge is missed however slowly this side runs; and the machine
    // waits for each permission as long as it takes, so the outcome never depends on a deadline.
    Sim sim(device, {QStringLiteral("--machine"), QStringLiteral("--cycles"), QStringLiteral("3"),
                     QStringLiteral("--open-ms"), QStringLiteral("20"), QStringLiteral("--eject-ms"),
                     QStringLiteral("20"), QStringLiteral("--close-ms"), QStringLiteral("20"),
                     QStringLiteral("--permission-ms"), QStringLiteral("5000"), QStringLiteral("--idle"),
                     QStringLiteral("0x004"), QStringLiteral("--no-stdin")});
    int previousInputs = 0;
    int answers = 0;
    sim.onEvent = [&](const QJsonObject& e) {
        if (e.value(QStringLiteral("event")).toString() != QLatin1String("inputs")) return;
        const int inputs = e.value(QStringLiteral("value")).toInt();
        const int rising = inputs & ~previousInputs;
        previousInputs = inputs;
        if (rising & 1) {  // mold open end
            rules.setOutput(0, true);
            rules.setOutput(1, false);
            ++answers;
        }
        if (rising & 4) {  // ejector back end
            rules.setOutput(1, true);
            rules.setOutput(0, false);
            ++answers;
        }
        publish();
    };
    rules.setOutput(0, true);
    rules.setOutput(1, true);
    createThread();
    ASSERT_TRUE(sim.started());
    startThread();
    auto cycles = [&] {
        std::vector<QJsonObject> out;
        for (const QJsonObject& e : sim.events)
            if (e.value(QStringLiteral("event")).toString() == QLatin1String("cycle")) out.push_back(e);
        return out;
    };
    ASSERT_TRUE(sim.waitFor([&] { return cycles().size() >= 3; }, 60000));
    for (const QJsonObject& c : cycles()) {
        EXPECT_TRUE(c.value(QStringLiteral("ejector")).toBool());
        EXPECT_TRUE(c.value(QStringLiteral("clamp")).toBool());
        EXPECT_FALSE(c.value(QStringLiteral("stopped")).toBool());
        EXPECT_GE(c.value(QStringLiteral("clampMs")).toInt(), c.value(QStringLiteral("ejectorMs")).toInt());
    }
    EXPECT_GE(answers, 6) << "mold open and ejector back in every cycle";
    EXPECT_GE(wakes, 1) << "the board's input changes reach the cycle as well";
}

TEST_F(Link, SimulatorLogsOnlyChangesUnlessAskedForEveryFrame) {
    // Its log must not grow with every poll while it plays the board for hours.
    Sim sim(device, {}, false);
    ASSERT_TRUE(sim.started());
    rules.setOutput(0, true);  // before the thread runs: the first word the board gets
    createThread();
    startThread();
    auto outputWords = [&] {
        return std::count_if(sim.frames.begin(), sim.frames.end(), [](const Frame& f) { return f.cmd == 1; });
    };
    ASSERT_TRUE(sim.waitFor([&] { return outputWords() == 1; }));
    rules.setOutput(0, false);
    publish();
    ASSERT_TRUE(sim.waitFor([&] { return outputWords() == 2; }));
    // Each output word followed a status frame, and many more were polled meanwhile: the
    // simulator answers "outputs" only after the polls that reached it before.
    sim.command("outputs");
    ASSERT_TRUE(sim.waitFor([&] {
        return std::any_of(sim.events.begin(), sim.events.end(), [](const QJsonObject& e) {
            return e.value(QStringLiteral("event")).toString() == QLatin1String("outputs");
        });
    }));
    EXPECT_EQ(sim.polls(), 0) << "no poll printed";
    EXPECT_EQ(sim.frames.size(), 2u) << "only the two frames that changed the outputs";
}

TEST_F(Link, ScriptedInputChangesReachTheCycle) {
    ASSERT_TRUE(mmtest::writeFile(workdir.file(QStringLiteral("board.txt")),
                                  "# mold opens, then the door\ninputs 0x001\nwait 50\ninput 2 on\nwait 50\ninput 1 off\n"));
    Sim sim(device, {QStringLiteral("--script"), workdir.file(QStringLiteral("board.txt")), QStringLiteral("--no-stdin")});
    ASSERT_TRUE(sim.started());
    startThread();
    ASSERT_TRUE(sim.waitFor([&] { return port->boardInputs() == 0x002u; }));
    EXPECT_GE(wakes, 1);
    EXPECT_LE(wakes, 3) << "one wake per change at most";
}
