// The publisher against a real mosquitto broker: the fields of an OK and an NG cycle, results
// kept while the broker is down, a refused login, a killed publisher, the queue's bound and the
// stored settings.

#include "MqttTestPeers.h"
#include "support/CycleRig.h"
#include "support/TestWorkdir.h"

#include "core/LatencyRecord.h"
#include "core/ProductionCounters.h"
#include "core/publish/MqttPublisher.h"
#include "core/publish/PublishFeed.h"
#include "core/publish/PublishQueue.h"
#include "core/publish/PublishSettings.h"
#include "params/SystemParams.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <set>

using namespace mm;
using mmtest::MqttBroker;
using mmtest::MqttSubscriber;
using mmtest::waitFor;

namespace {

// Settings for a publisher on the loopback broker. With this prefix, its topics take the form
// plant/hall1/<machine>/<kind>, as the topic strings in the tests show.
PublishSettings settingsFor(int port, const QString& machine = QStringLiteral("M1")) {
    PublishSettings s;
    s.enabled = true;
    s.machine = machine;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.prefix = QStringLiteral("plant/hall1");
    return s;
}

QJsonObject json(const QByteArray& payload) { return QJsonDocument::fromJson(payload).object(); }

// Gives for example {"n":3}. The publisher is expected to add a seq field, which numbersOf reads.
QByteArray numbered(int n) { return QByteArray("{\"n\":") + QByteArray::number(n) + "}"; }

// The numbers and sequence numbers of the results received, in order of arrival.
std::vector<std::pair<int, qint64>> numbersOf(const std::vector<mmtest::ReceivedMessage>& messages) {
    std::vector<std::pair<int, qint64>> out;
    for (const auto& m : messages) {
        const QJsonObject o = json(m.payload);
        // A missing n or seq gives -1, so a payload that fails to parse shows up as out of order
        // instead of being skipped. seq is read as a double because JSON numbers are doubles.
        out.emplace_back(o.value(QStringLiteral("n")).toInt(-1), qint64(o.value(QStringLiteral("seq")).toDouble(-1)));
    }
    return out;
}

// Requires exactly count results, with n equal to its index (0, 1, 2, ...) and strictly rising
// sequence numbers. ASSERT_EQ returns only from this helper, not from the calling test.
void expectInOrderOnce(const std::vector<std::pair<int, qint64>>& got, int count) {
    ASSERT_EQ(int(got.size()), count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(got[size_t(i)].first, i) << "result " << i << " in order, once";
        if (i > 0) {
            EXPECT_GT(got[size_t(i)].second, got[size_t(i - 1)].second) << "sequence numbers increase";
        }
    }
}

// Feeds the inputs 0x001 and then 0x000, a rising and a falling edge on the lowest input bit,
// which the tests use as one opening of the mold.
void moldOpens(mmtest::CycleRig& rig) {
    rig.feedInputs(0x001);
    rig.feedInputs(0x000);
}

}  // namespace

TEST(Publish, ResultsOfAnOkAndAnNgCycleAndTheRetainedState) {
    mmtest::TestWorkdir workdir;
    MqttBroker broker(workdir.file(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    MqttSubscriber sub(broker.port(), QStringLiteral("plant/hall1/#"));
    ASSERT_TRUE(sub.waitConnected());

    mmtest::CycleRig rig;
    // The live parameters are set before build() so the rig's cycle is built with them.
    liveParams().debounceTime = 0;
    liveParams().trigInDelay[0] = 1;
    liveParams().trigInDelay[1] = 1;
    rig.build();
    ProductionCounters counters(*rig.table);
    LatencyRecord latency;
    MqttPublisher publisher(settingsFor(broker.port()));
    ASSERT_TRUE(publisher.start());
    PublishFeed feed(publisher, *rig.cycle, &counters, &latency);
    // Passes each judgement to the feed, which publishes it. The callback is cleared at the end of
    // the test so it does not outlive feed.
    rig.cycle->judged = [&](int c, int d, bool ok) { feed.judged(c, d, ok); };

    const QString results = QStringLiteral("plant/hall1/M1/result");
    const QString state = QStringLiteral("plant/hall1/M1/state");
    moldOpens(rig);
    // Each cycle gives two results, a product and a mold detection, as the expected table below
    // shows.
    ASSERT_TRUE(waitFor([&] { return sub.messagesOn(results).size() == 2; }));
    // From the second cycle on, pictures are set at stage 0, which gives the NG mold detection and
    // the alarm asserted below.
    rig.onDetection = [&](int stage, bool) {
        if (stage == 0) rig.setPictures(true);
    };
    moldOpens(rig);
    ASSERT_TRUE(waitFor([&] { return sub.messagesOn(results).size() == 4; }));
    ASSERT_EQ(rig.cycle->alarmState(), CycleController::Alarm);

    struct Expected {
        int detection;
        const char* kind;
        const char* verdict;
    };
    // In order of arrival: the first cycle's two detections, then the second cycle's, where only
    // the mold detection (2) is NG.
    const Expected expected[] = {{1, "product", "OK"}, {2, "mold", "OK"}, {1, "product", "OK"}, {2, "mold", "NG"}};
    const auto got = sub.messagesOn(results);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Results are published without retain; state, picture and online are the topics checked
        // as retained.
        EXPECT_FALSE(got[i].retained);
        const QJsonObject o = json(got[i].payload);
        EXPECT_EQ(o.value("schema").toInt(), PublishFeed::kSchema);
        EXPECT_EQ(o.value("machine").toString(), QStringLiteral("M1"));
        EXPECT_EQ(o.value("camera").toInt(), 1);
        EXPECT_EQ(o.value("detection").toInt(), expected[i].detection);
        EXPECT_EQ(o.value("kind").toString(), QString::fromLatin1(expected[i].kind));
        EXPECT_EQ(o.value("verdict").toString(), QString::fromLatin1(expected[i].verdict));
        EXPECT_TRUE(o.value("seq").isDouble());
        EXPECT_TRUE(o.value("cycleTimeMs").isDouble());
        EXPECT_TRUE(QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs).isValid());
        EXPECT_TRUE(o.value("stopLatency").toObject().value("handed").toObject().contains("p99Us"));
        const QJsonArray regions = o.value("regions").toArray();
        ASSERT_EQ(regions.size(), 1) << "one defect region per detection";
        const QJsonObject r = regions[0].toObject();
        EXPECT_EQ(r.value("function").toInt(), 0) << "defect detection";
        EXPECT_EQ(r.value("result").toString(), QString::fromLatin1(expected[i].verdict));
        EXPECT_TRUE(r.value("value").isDouble());
        EXPECT_FALSE(r.value("limits").toArray().isEmpty());
    }

    // The latest retained state tells the alarm and the NG; the NG picture is a small JPEG.
    const QString pictures = QStringLiteral("plant/hall1/M1/ngpicture");
    // Waits for a state with alarm set, because state messages from before the NG are delivered as
    // well.
    ASSERT_TRUE(waitFor([&] {
        const auto s = sub.messagesOn(state);
        return !s.empty() && json(s.back().payload).value("alarm").toBool() && !sub.messagesOn(pictures).empty();
    }));
    const QJsonObject last = json(sub.messagesOn(state).back().payload);
    EXPECT_TRUE(last.value("stopped").toBool());
    EXPECT_EQ(last.value("cameraCount").toInt(), 1);
    EXPECT_EQ(last.value("camerasConnected").toInt(), 1);
    EXPECT_EQ(last.value("lastNg").toObject().value("detection").toInt(), 2);
    const QByteArray jpeg = sub.messagesOn(pictures).back().payload;
    const cv::Mat decoded = cv::imdecode(std::vector<uchar>(jpeg.begin(), jpeg.end()), cv::IMREAD_COLOR);
    ASSERT_FALSE(decoded.empty());
    // The published picture is at most kPictureWidth columns wide.
    EXPECT_LE(decoded.cols, MqttPublisher::kPictureWidth);

    // A subscriber that comes later gets the retained state and picture, and the machine online.
    MqttSubscriber late(broker.port(), QStringLiteral("plant/hall1/#"), QStringLiteral("late"));
    ASSERT_TRUE(waitFor([&] {
        return !late.messagesOn(state).empty() && !late.messagesOn(pictures).empty() &&
               !late.messagesOn(QStringLiteral("plant/hall1/M1/online")).empty();
    }));
    EXPECT_TRUE(late.messagesOn(state).back().retained);
    EXPECT_EQ(late.messagesOn(QStringLiteral("plant/hall1/M1/online")).back().payload, QByteArray("1"));
    // Drops the lambda that captures feed before feed is destroyed at the end of the scope.
    rig.cycle->judged = nullptr;
}

TEST(Publish, ResultsWaitOnDiskWhileTheBrokerIsDownAndArriveInOrderOnce) {
    mmtest::TestWorkdir workdir;
    MqttBroker broker(workdir.file(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start());
    MqttSubscriber sub(broker.port(), QStringLiteral("plant/hall1/M1/result"));
    ASSERT_TRUE(sub.waitConnected());
    MqttPublisher publisher(settingsFor(broker.port()));
    ASSERT_TRUE(publisher.start());
    for (int i = 0; i < 5; ++i) publisher.publish(QStringLiteral("result"), numbered(i));
    // waiting() being 0 means all five were acknowledged, so nothing from before the stop is still
    // pending.
    ASSERT_TRUE(waitFor([&] { return sub.messages().size() == 5 && publisher.waiting() == 0; }));

    broker.stop();
    // Waits until the publisher has seen the lost connection, so the next 30 results go into the
    // disk queue.
    ASSERT_TRUE(waitFor([&] { return !publisher.connected(); }));
    for (int i = 5; i < 35; ++i) publisher.publish(QStringLiteral("result"), numbered(i));
    // stored() counts every result put in the queue: 5 delivered plus 30 waiting.
    ASSERT_TRUE(waitFor([&] { return publisher.stored() == 35; }));
    EXPECT_EQ(publisher.waiting(), 30);
    // start() reuses the port, so the publisher reconnects and the subscriber's persistent session
    // receives the queued results.
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(waitFor([&] { return sub.messages().size() >= 35 && publisher.waiting() == 0; }));
    // Delivery is at least once: a result whose acknowledgement was lost when the broker went away
    // may come again, with its own sequence number, by which a consumer drops the copy. What the
    // consumer keeps must be every result, in order, once.
    std::vector<std::pair<int, qint64>> kept;
    // A result is kept only when its seq is greater than the last one kept, so a redelivered copy
    // is left out.
    for (const auto& r : numbersOf(sub.messages()))
        if (kept.empty() || r.second > kept.back().second) kept.push_back(r);
    expectInOrderOnce(kept, 35);
    // No result was refused for a full queue.
    EXPECT_EQ(publisher.dropped(), 0);
}

TEST(Publish, AWrongPasswordIsLoggedClearlyAndRetriedWithGrowingPauses) {
    mmtest::TestWorkdir workdir;
    MqttBroker broker(workdir.file(QStringLiteral("broker")));
    // One user with a password; anonymous clients are then refused.
    ASSERT_TRUE(broker.start({QStringLiteral("plant:Right-0ne")})) << broker.log().toStdString();
    mmtest::LogCapture log;
    PublishSettings s = settingsFor(broker.port());
    s.user = QStringLiteral("plant");
    s.password = QStringLiteral("Wr0ng-Secret");
    {
        MqttPublisher wrong(s);
        ASSERT_TRUE(wrong.start());
        // Two retry lines mean two refusals and two pauses, enough to see the pause grow.
        ASSERT_TRUE(waitFor([&] { return log.count(QStringLiteral("next connection attempt")) >= 2; }));
        EXPECT_FALSE(wrong.connected());
    }
    const QStringList lines = log.lines();
    EXPECT_GE(log.count(QStringLiteral("refused the connection")), 2) << lines.join('\n').toStdString();
    EXPECT_GE(log.count(QStringLiteral("(user \"plant\")")), 2);
    EXPECT_GE(log.count(QStringLiteral("in 1 s")), 1);
    EXPECT_GE(log.count(QStringLiteral("in 2 s")), 1) << "the pause doubles";
    EXPECT_EQ(log.count(QStringLiteral("Wr0ng-Secret")), 0) << "the password is never logged";

    // The same publisher with the right password gets through.
    s.password = QStringLiteral("Right-0ne");
    // Uses a queue file of its own, so nothing left behind by the refused publisher is sent.
    MqttPublisher right(s, {QStringLiteral("./other-queue.db"), 0});
    ASSERT_TRUE(right.start());
    right.publish(QStringLiteral("result"), numbered(0));
    // The broker's acknowledgement empties the queue.
    ASSERT_TRUE(waitFor([&] { return right.connected() && right.waiting() == 0; }));
    EXPECT_EQ(log.count(QStringLiteral("Right-0ne")), 0);
    // The pause doubles from 1 s (1, 2, 4, ...) and is capped at 60 s, which attempt 30 has
    // reached.
    EXPECT_EQ(MqttPublisher::backoffSeconds(1), 1);
    EXPECT_EQ(MqttPublisher::backoffSeconds(3), 4);
    EXPECT_EQ(MqttPublisher::backoffSeconds(30), 60);
}

TEST(Publish, APublisherKilledWithQueuedResultsLosesNone) {
    mmtest::TestWorkdir workdir;
    MqttBroker broker(workdir.file(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start());
    const int port = broker.port();
    MqttSubscriber sub(port, QStringLiteral("plant/hall1/#"));
    ASSERT_TRUE(sub.waitConnected());
    // With the broker down before the peer starts, all 25 results must stay in the peer's disk
    // queue. The subscriber's session survives in the broker's persistence.
    broker.stop();

    QProcess peer;
    // MM_BUILD_DIR must name the build tree that holds the publish-peer binary.
    peer.start(qEnvironmentVariable("MM_BUILD_DIR") + QStringLiteral("/tests/core/publish/publish-peer"),
               {workdir.file(QStringLiteral("publish-queue.db")), QString::number(port), QStringLiteral("25")});
    ASSERT_TRUE(peer.waitForStarted(30000));
    // Waits for the peer's line saying that all results are on disk before killing it.
    ASSERT_TRUE(waitFor([&] { return peer.canReadLine() || peer.waitForReadyRead(100); }));
    EXPECT_EQ(peer.readLine().trimmed(), QByteArray("stored 25"));
    peer.kill();  // SIGKILL
    ASSERT_TRUE(peer.waitForFinished(30000));
    // CrashExit shows the peer was killed and did not exit on its own.
    EXPECT_EQ(peer.exitStatus(), QProcess::CrashExit);

    ASSERT_TRUE(broker.start());
    PublishSettings s = settingsFor(port, QStringLiteral("peer"));
    // A fresh publisher with the same queue file and machine name sends what the killed one
    // stored.
    MqttPublisher publisher(s, {workdir.file(QStringLiteral("publish-queue.db")), 0});
    ASSERT_TRUE(publisher.start());
    ASSERT_TRUE(waitFor([&] { return sub.messagesOn(QStringLiteral("plant/hall1/peer/result")).size() >= 25 && publisher.waiting() == 0; }));
    expectInOrderOnce(numbersOf(sub.messagesOn(QStringLiteral("plant/hall1/peer/result"))), 25);
}

TEST(PublishQueue, KeepsOrderAndBoundCountsWhatItRefusesAcrossReopening) {
    mmtest::TestWorkdir workdir;
    mmtest::LogCapture log;
    {
        PublishQueue q(QStringLiteral("./q.db"), 5);
        ASSERT_TRUE(q.open());
        std::vector<std::pair<QString, QByteArray>> batch;
        for (int i = 0; i < 8; ++i) batch.emplace_back(QStringLiteral("t"), numbered(i));
        // Of the 8 appended, 5 fit the bound of 5; the other 3 are counted as dropped.
        EXPECT_EQ(q.append(batch), 5);
        EXPECT_EQ(q.dropped(), 3);
        EXPECT_EQ(log.count(QStringLiteral("the queue is full")), 1) << "one line for the burst";
        const auto first = q.next(0, 10);
        ASSERT_EQ(first.size(), 5u);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(json(first[size_t(i)].payload).value("n").toInt(), i);
        // Removing one entry frees room, and the queue logs once that it takes results again, with
        // the drop count.
        ASSERT_TRUE(q.remove(first[0].id));
        EXPECT_EQ(log.count(QStringLiteral("takes results again; 3 were dropped")), 1);
        EXPECT_EQ(q.append({{QStringLiteral("t"), numbered(8)}}), 1);
    }
    // Reopening the same file shows that the bound, the drop count and the order were all stored.
    PublishQueue again(QStringLiteral("./q.db"), 5);
    ASSERT_TRUE(again.open());
    EXPECT_EQ(again.size(), 5);
    EXPECT_EQ(again.dropped(), 3);
    const auto rest = again.next(0, 10);
    ASSERT_EQ(rest.size(), 5u);
    // Entry 0 was removed and 8 was appended, so the queue holds n = 1, 2, 3, 4 and 8.
    EXPECT_EQ(json(rest.front().payload).value("n").toInt(), 1);
    EXPECT_EQ(json(rest.back().payload).value("n").toInt(), 8);
    EXPECT_GT(rest.back().id, rest.front().id);
}

TEST(PublishSettings, StoredReadableByTheOwnerOnlyAndCheckedBeforeUse) {
    mmtest::TestWorkdir workdir;
    PublishSettingsStore store;
    EXPECT_FALSE(store.load().enabled) << "off by default";
    PublishSettings s = settingsFor(1884);
    s.user = QStringLiteral("plant");
    // A password with quotes and %1, to check that it survives saving and loading unchanged.
    s.password = QStringLiteral("pa'ss%1\"");
    s.tls = true;
    ASSERT_TRUE(store.save(s));
    EXPECT_EQ(store.load(), s);
    // Neither the group nor others may read the file that holds the password.
    EXPECT_EQ(QFile::permissions(PublishSettingsStore::defaultPath()) & (QFile::ReadGroup | QFile::ReadOther), 0);

    struct Case {
        const char* name;
        std::function<void(PublishSettings&)> change;
        bool usable;
    };
    const std::vector<Case> cases = {
        {"as saved", [](PublishSettings&) {}, true},
        {"wildcard in the machine name", [](PublishSettings& p) { p.machine = QStringLiteral("M#1"); }, false},
        {"separator in the machine name", [](PublishSettings& p) { p.machine = QStringLiteral("a/b"); }, false},
        {"empty machine name", [](PublishSettings& p) { p.machine.clear(); }, false},
        {"empty prefix level", [](PublishSettings& p) { p.prefix = QStringLiteral("a//b"); }, false},
        {"no host", [](PublishSettings& p) { p.host.clear(); }, false},
        {"port 0", [](PublishSettings& p) { p.port = 0; }, false},
        {"CA file missing", [](PublishSettings& p) { p.caFile = QStringLiteral("/nonexistent/ca.pem"); }, false},
    };
    for (const Case& c : cases) {
        // Each case changes one field of the saved settings. problem() must be empty exactly for
        // the usable ones and must never quote the password.
        PublishSettings p = s;
        c.change(p);
        EXPECT_EQ(p.problem().isEmpty(), c.usable) << c.name;
        EXPECT_FALSE(p.problem().contains(s.password)) << c.name;
    }
}
