// The IO thread's pass without a port: parsing reads, publishing inputs, asking for re-sends, the
// poll schedule and the board value table.

#include "io/ControlPort.h"
#include "io/IOThread.h"
#include "params/SystemParams.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <vector>

using mm::FrameParser;
using mm::IOThread;

namespace {

class Poller : public ::testing::Test {
protected:
    void SetUp() override { mm::liveParams().reset(); }

    static std::vector<std::uint8_t> status(int inputs, int echo) {
        const auto f = FrameParser::statusFrame(inputs, echo);
        return {f.begin(), f.end()};
    }
    std::uint32_t boardInputs() const { return port.boardInputs(); }

    mm::ControlPort port{QString{}};
    IOThread& thread = port.poller();
};

}  // namespace

TEST_F(Poller, NewInputWordWakesTheCycleOnce) {
    QSignalSpy spy(&port, &mm::ControlPort::sigIOChange);
    const auto a = status(0x005, 0);
    thread.processBytes(a.data(), int(a.size()), 0xFFFFFC00u);
    thread.processBytes(a.data(), int(a.size()), 0xFFFFFC00u);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(boardInputs(), 0x005u);
    const auto b = status(0x004, 0);
    thread.processBytes(b.data(), int(b.size()), 0xFFFFFC00u);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(boardInputs(), 0x004u);
}

TEST_F(Poller, EveryStatusFrameAsksForTheOutputsAgain) {
    // The desired word carries ones in bits 10..31 and the echo only 10 bits, so they never match.
    const auto s = status(0, 0x005);
    EXPECT_TRUE(thread.processBytes(s.data(), int(s.size()), 0xFFFFFC05u));
    EXPECT_TRUE(thread.processBytes(s.data(), int(s.size()), 0x005u - 1));
    EXPECT_FALSE(thread.processBytes(s.data(), int(s.size()), 0x005u));
    const auto v = FrameParser::boardFrame(3, 1, 0, 0, 0);
    EXPECT_FALSE(thread.processBytes(v.data(), int(v.size()), 0xFFFFFC05u)) << "value frames ask for nothing";
    const std::uint8_t noise[] = {0x00, 0x5F, 0x13};
    EXPECT_FALSE(thread.processBytes(noise, 3, 0xFFFFFC05u));
}

TEST_F(Poller, EchoOfANewlyPublishedWordIsSignalledOnce) {
    QSignalSpy spy(&port, &mm::ControlPort::outputsEchoed);
    const std::uint32_t first = 0xFFFFFC05u;
    EXPECT_TRUE(port.publishOutputs(first));
    EXPECT_TRUE(port.echoPending());
    const auto old = status(0, 0x004);
    const auto applied = status(0, 0x005);
    thread.processBytes(old.data(), int(old.size()), first);
    EXPECT_EQ(spy.count(), 0) << "the board still applies the earlier outputs";
    thread.processBytes(applied.data(), int(applied.size()), first);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<quint32>(), first);
    EXPECT_FALSE(port.echoPending());
    thread.processBytes(applied.data(), int(applied.size()), first);
    EXPECT_EQ(spy.count(), 1) << "only the first echo of a word counts";

    EXPECT_FALSE(port.publishOutputs(first)) << "the same word again is nothing new";
    EXPECT_FALSE(port.echoPending());
    thread.processBytes(applied.data(), int(applied.size()), first);
    EXPECT_EQ(spy.count(), 1);

    // The IO thread took its word before the next publish: the echo of that older word is not
    // the echo of the new one.
    const std::uint32_t second = 0xFFFFFC06u;
    EXPECT_TRUE(port.publishOutputs(second));
    thread.processBytes(applied.data(), int(applied.size()), first);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(port.echoPending());
    thread.processBytes(applied.data(), int(applied.size()), second);
    EXPECT_EQ(spy.count(), 1) << "the echo shows other outputs than the new word";
    const auto next = status(0, 0x006);
    thread.processBytes(next.data(), int(next.size()), second);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).value<quint32>(), second);
}

TEST_F(Poller, PartialFrameAcrossReads) {
    QSignalSpy spy(&port, &mm::ControlPort::sigIOChange);
    const auto s = status(0x201, 0);
    thread.processBytes(s.data(), 5, 0);
    EXPECT_EQ(spy.count(), 0);
    thread.processBytes(s.data() + 5, 3, 0);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(boardInputs(), 0x201u);
}

TEST_F(Poller, CommandsThreeAndFourOncePer210Polls) {
    std::vector<int> commands;
    for (int i = 0; i < 630; ++i) commands.push_back(thread.nextPollCommand());
    for (int i = 0; i < 630; ++i) {
        const int position = i % 210 + 1;
        const int expected = position == 200 ? 3 : position == 210 ? 4 : 2;
        ASSERT_EQ(commands[size_t(i)], expected) << "poll " << i + 1;
    }
}

TEST_F(Poller, BoardValuesFillTheirHalvesOfTheTable) {
    for (int i = 0; i < 199; ++i) thread.nextPollCommand();
    ASSERT_EQ(thread.nextPollCommand(), 3);
    // Ten type-3 answers: the first eight fill entries 0..7, the rest run into the second half.
    for (std::uint8_t i = 0; i < 10; ++i) {
        const auto f = FrameParser::boardFrame(3, i, 0, 0, 0x30);
        thread.processBytes(f.data(), int(f.size()), 0);
    }
    for (int i = 0; i < 9; ++i) thread.nextPollCommand();
    ASSERT_EQ(thread.nextPollCommand(), 4);
    for (std::uint8_t i = 0; i < 12; ++i) {
        const auto f = FrameParser::boardFrame(4, i, 0, 0, 0x40);
        thread.processBytes(f.data(), int(f.size()), 0);
    }
    for (int i = 0; i < 8; ++i) EXPECT_EQ(thread.boardValue(i), 0x30000000u + std::uint32_t(i)) << i;
    for (int i = 8; i < 16; ++i) EXPECT_EQ(thread.boardValue(i), 0x40000000u + std::uint32_t(i - 8)) << i;
    EXPECT_EQ(thread.boardValue(16), 0u);
    EXPECT_EQ(thread.boardValue(-1), 0u);
}

TEST_F(Poller, FeedReachesTheThreadsHeartbeat) {
    thread.lastFeed.store(5);
    port.feed();
    EXPECT_GE(thread.lastFeed.load(), IOThread::nowSeconds() - 1);
    EXPECT_LT(thread.lastFeed.load(), 1000000000);
}

// Inputs that once upset the parser (kept by the fuzz script) are replayed here.
TEST_F(Poller, FuzzRegressionsParseCleanly) {
    const QDir dir(QStringLiteral(MM_IO_FUZZ_REGRESSIONS));
    const QStringList files = dir.entryList(QDir::Files);
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = f.readAll();
        FrameParser parser;
        int frames = 0;
        parser.push(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size(),
                    [&](const mm::BoardFrame&) { ++frames; });
        EXPECT_LT(parser.fill(), FrameParser::kBoardFrameSize) << name.toStdString();
        EXPECT_LE(frames, bytes.size() / FrameParser::kBoardFrameSize) << name.toStdString();
        thread.processBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size(), 0);
    }
    SUCCEED() << files.size() << " stored inputs";
}

TEST_F(Poller, MoldOpenGuardTakesThePermissionsBackOnceTheSignalOutlastsTheDebounceTime) {
    qint64 now = 0;
    port.clockMs = [&now] { return now; };
    port.publishOutputs(0x000);
    const std::uint32_t guardWord = 0x003;  // clamp and ejector prohibited
    port.armCycleStartGuard(0x001, 100, guardWord);
    auto frame = [&](qint64 at, int inputs) {
        now = at;
        const auto f = status(inputs, 0);
        thread.processBytes(f.data(), int(f.size()), port.wireOutputs());
    };
    struct Case {
        const char* what;
        std::vector<std::pair<qint64, int>> frames;  // time, inputs
        bool holding;
    } const cases[] = {
        {"a pulse shorter than the debounce time", {{0, 1}, {60, 1}, {90, 0}, {200, 0}}, false},
        {"the signal still on after the debounce time", {{1000, 0}, {1010, 1}, {1080, 1}, {1110, 1}}, true},
        {"another input", {{2000, 0}, {2010, 4}, {2500, 4}}, false},
    };
    for (const Case& c : cases) {
        for (const auto& [at, inputs] : c.frames) frame(at, inputs);
        EXPECT_EQ(port.guardHolding(), c.holding) << c.what;
        EXPECT_EQ(port.wireOutputs(), c.holding ? guardWord : 0x000u) << c.what;
        EXPECT_EQ(port.desiredOutputs(), 0x000u) << "the cycle's own word stays as it published it";
        // A pass that began before the guard took over has not seen its signal.
        port.releaseCycleStartGuard(port.cycleStartGuardCount() - 1);
        EXPECT_EQ(port.guardHolding(), c.holding) << c.what;
        port.releaseCycleStartGuard(port.cycleStartGuardCount());
        EXPECT_FALSE(port.guardHolding()) << c.what;
    }
    // The cycle started on the signal before the guard's time ran out: no guard for it.
    frame(3000, 0);
    frame(3010, 1);
    port.cycleStartTaken();
    frame(3200, 1);
    EXPECT_FALSE(port.guardHolding());
    // Disarmed (detection stopped, alarm): the signal is left to the cycle.
    port.armCycleStartGuard(0, 100, guardWord);
    frame(4000, 0);
    frame(4010, 1);
    frame(4500, 1);
    EXPECT_FALSE(port.guardHolding());
    // Armed again while the signal is still on (the alarm lifted with the mold open): that level
    // was answered; only the next opening counts.
    port.armCycleStartGuard(0x001, 100, guardWord);
    frame(4600, 1);
    frame(4800, 1);
    EXPECT_FALSE(port.guardHolding());
    frame(4900, 0);
    frame(4910, 1);
    frame(5100, 1);
    EXPECT_TRUE(port.guardHolding());
}
