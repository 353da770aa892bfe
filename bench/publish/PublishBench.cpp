// What publishing costs the cycle's thread: building one result message and handing it to the
// publisher, beside inserting the same record into an SQLite table in memory (the baseline, measured
// in the same run). The publisher runs against a real mosquitto broker on a free loopback port when
// the program can start one, and against a port where nothing listens (broker down, results going
// to the queue on disk). The least time over repetitions counts.
//
// The decision time of a whole detection with the broker down is measured by bench_core
// (BM_Detection8CamerasPublishingBrokerDown beside BM_Detection8Cameras).

#include "core/publish/MqttPublisher.h"
#include "core/publish/PublishFeed.h"
#include "records/InspectionRecord.h"
#include "bench/support/LeastTimeReporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

int freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// A result of 20 judged regions, as a detection of a well set-up camera gives.
mm::InspectionRecord record() {
    mm::InspectionRecord r;
    r.camera = 2;
    r.detection = 1;
    r.cycleStart = QDateTime::currentDateTime();
    r.inspectionStart = r.cycleStart;
    r.result = 1;
    for (int i = 0; i < 20; ++i) {
        r.roiDetail.push_back({i % 2, 100 + i, 0, 800, 30});
        r.roiResult.push_back(1);
    }
    return r;
}

mm::JudgedDetection judged(const mm::InspectionRecord& r) {
    mm::JudgedDetection j;
    j.machine = QStringLiteral("M1");
    j.camera = r.camera;
    j.detection = r.detection;
    j.time = QDateTime::currentDateTime();
    j.cycleStart = r.cycleStart;
    j.cycleTimeTenths = 123;
    j.record = &r;
    return j;
}

void BM_SqliteInMemoryInsert(benchmark::State& state) {
    const mm::InspectionRecord r = record();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("CREATE TABLE res (camera INT, detection INT, start TEXT, time TEXT, result INT, detail TEXT)"));
        q.prepare(QStringLiteral("INSERT INTO res VALUES (?, ?, ?, ?, ?, ?)"));
        for (auto _ : state) {
            // The same record as the message: its fields and its regions as text.
            const QByteArray detail = mm::PublishFeed::resultJson(judged(r));
            q.addBindValue(r.camera);
            q.addBindValue(r.detection);
            q.addBindValue(r.cycleStart.toString(Qt::ISODateWithMs));
            q.addBindValue(r.inspectionStart.toString(Qt::ISODateWithMs));
            q.addBindValue(r.result);
            q.addBindValue(detail);
            q.exec();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
}

struct Broker {
    Broker() : port(freePort()) {
        QFile conf(dir.filePath(QStringLiteral("m.conf")));
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\n").arg(port).toUtf8());
        conf.close();
        process.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), conf.fileName()});
        process.waitForStarted(10000);
        for (int i = 0; i < 200 && process.state() == QProcess::Running; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (s.waitForConnected(100)) {
                up = true;
                break;
            }
            QThread::msleep(50);
        }
    }
    ~Broker() {
        process.terminate();
        process.waitForFinished(10000);
    }
    QTemporaryDir dir;
    int port;
    QProcess process;
    bool up = false;
};

void publishLoop(benchmark::State& state, bool brokerUp) {
    std::unique_ptr<Broker> broker;
    int port = freePort();  // nothing listens there
    if (brokerUp) {
        broker = std::make_unique<Broker>();
        if (!broker->up) {
            state.SkipWithError("mosquitto could not be started");
            return;
        }
        port = broker->port;
    }
    QTemporaryDir dir;
    mm::PublishSettings s;
    s.enabled = true;
    s.machine = QStringLiteral("M1");
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    mm::MqttPublisher publisher(s, {dir.filePath(QStringLiteral("q.db")), 0});
    publisher.start();
    if (brokerUp)
        for (int i = 0; i < 500 && !publisher.connected(); ++i) QThread::msleep(10);
    const mm::InspectionRecord r = record();
    for (auto _ : state) publisher.publish(QStringLiteral("result"), mm::PublishFeed::resultJson(judged(r)));
    state.counters["connected"] = publisher.connected() ? 1 : 0;
}

void BM_PublishBrokerUp(benchmark::State& state) { publishLoop(state, true); }
void BM_PublishBrokerDown(benchmark::State& state) { publishLoop(state, false); }

BENCHMARK(BM_SqliteInMemoryInsert)->Unit(benchmark::kMicrosecond)->Iterations(5000)->Repetitions(3);
BENCHMARK(BM_PublishBrokerUp)->Unit(benchmark::kMicrosecond)->Iterations(5000)->Repetitions(3);
BENCHMARK(BM_PublishBrokerDown)->Unit(benchmark::kMicrosecond)->Iterations(5000)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type >= QtWarningMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    benchmark::Initialize(&argc, argv);
    mmbench::LeastTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto base = reporter.ms.find("BM_SqliteInMemoryInsert");
    if (base == reporter.ms.end() || base->second.cpuMs <= 0) return 0;
    std::printf("\nRatio to inserting the same record into SQLite in memory (%.4f ms CPU); target: at most 2 x\n",
                base->second.cpuMs);
    for (const auto& [name, value] : reporter.ms)
        std::printf("  %-26s %9.4f ms CPU %7.2f x\n", name.c_str(), value.cpuMs, value.cpuMs / base->second.cpuMs);
    return 0;
}
