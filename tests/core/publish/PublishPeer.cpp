// A monitor's publisher in a process of its own, for the test that kills it: publishes N
// numbered results to a broker on the given port, says "stored N" once all are in the queue on
// disk and then waits to be killed.
//   publish-peer QUEUE_FILE PORT N

#include "core/publish/MqttPublisher.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) return 2;
    mm::PublishSettings s;
    s.enabled = true;
    s.machine = QStringLiteral("peer");
    s.prefix = QStringLiteral("plant/hall1");
    s.host = QStringLiteral("127.0.0.1");
    s.port = QByteArray(argv[2]).toInt();
    mm::MqttPublisher::Options o;
    o.queuePath = QString::fromLocal8Bit(argv[1]);
    mm::MqttPublisher publisher(s, o);
    if (!publisher.start()) return 1;
    const int n = QByteArray(argv[3]).toInt();
    for (int i = 0; i < n; ++i) publisher.publish(QStringLiteral("result"), QByteArray("{\"n\":") + QByteArray::number(i) + "}");
    while (publisher.stored() < n) QThread::msleep(5);
    std::printf("stored %d\n", n);
    std::fflush(stdout);
    for (;;) QThread::sleep(1);
}
