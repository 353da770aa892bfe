// Streams one GenICam camera (found by serial number) at a given size and capture speed for a
// number of seconds, taking the newest frame every 100 ms as the cycle does, and prints what the
// library completed, lost and missed for want of a free buffer. Exit code 0 when nothing was lost.
//
//   genicam-soak --serial S [--seconds 60] [--width 1920] [--height 1080]

#include "cameras/genicam/GenicamCamera.h"
#include "cameras/genicam/GenicamFamily.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString serial;
    int seconds = 60, width = 1920, height = 1080;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        bool ok = true;
        if (args[i] == QLatin1String("--serial")) serial = args[i + 1];
        else if (args[i] == QLatin1String("--seconds")) seconds = args[i + 1].toInt(&ok);
        else if (args[i] == QLatin1String("--width")) width = args[i + 1].toInt(&ok);
        else if (args[i] == QLatin1String("--height")) height = args[i + 1].toInt(&ok);
        else ok = false;
        if (!ok || seconds <= 0 || width <= 0 || height <= 0) {
            std::fprintf(stderr, "genicam-soak: bad argument %s\n", qPrintable(args[i]));
            return 2;
        }
    }
    mm::GenicamFamily family;
    mm::CameraInfo found;
    for (const mm::CameraInfo& info : family.enumerate())
        if (info.serialText() == serial) found = info;
    if (found.iid.isEmpty()) {
        std::fprintf(stderr, "genicam-soak: no camera with serial number %s\n", qPrintable(serial));
        return 1;
    }
    mm::GenicamCamera camera(found);
    camera.setWantedSize(width, height);
    if (!camera.open()) return 1;
    camera.setCaptureSpeed(0);  // full speed: 30 fps at most
    if (!camera.startGrab()) return 1;
    std::vector<uint8_t> frame(camera.frameByteLength());
    QElapsedTimer t;
    t.start();
    int fetched = 0;
    while (t.elapsed() < qint64(seconds) * 1000) {
        if (camera.fetchImage(frame.data())) ++fetched;
        QThread::msleep(100);
    }
    int delivered = 0;
    camera.takeFrameCount(&delivered);
    const mm::GenicamCamera::StreamCounts c = camera.streamCounts();
    const QVariantMap device = camera.deviceValues();
    camera.release();
    std::printf("genicam-soak: %dx%d at %.1f fps for %d s: %llu complete, %llu lost, %llu missed for want of a buffer; "
                "%d delivered, %d taken by the 100 ms poll\n",
                width, height, device.value("AcquisitionFrameRate").toDouble(), seconds, (unsigned long long)c.completed,
                (unsigned long long)c.failed, (unsigned long long)c.underruns, delivered, fetched);
    return c.failed == 0 && c.underruns == 0 ? 0 : 1;
}
