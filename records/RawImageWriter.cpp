/*
 * Writes one raw camera frame as a BMP file into a folder per camera and detection, naming the
 * file by the capture time down to the millisecond. It returns the written path, or an empty
 * string when the numbers are out of range, the frame is missing or the write fails.
 */
#include "records/RawImageWriter.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QVector>

namespace mm {

QString RawImageWriter::fileName(int camera, int detection, const QDateTime& when, const QString& root) {
    // The numbers become path digits; anything outside the cameras and detections is refused.
    if (camera < 1 || camera > 8 || detection < 1 || detection > 8) return QString();
    // For example, camera 2 and detection 3 give the folder "cammer23".
    return QStringLiteral("%1/cammer%2%3/template%4.bmp")
        .arg(root)
        .arg(camera)
        .arg(detection)
        .arg(when.toString(QStringLiteral("yyyyMMdd-hhmmss-zzz")));
}

QString RawImageWriter::save(int camera, int detection, const uint8_t* frame, int width, int height, bool colour,
                             const QDateTime& when, const QString& root) {
    const QString path = fileName(camera, detection, when, root);
    if (path.isEmpty() || !frame || width <= 0 || height <= 0) {
        qWarning() << "raw image: nothing written for camera" << camera << "detection" << detection;
        return QString();
    }
    QImage image;
    if (colour) {
        // The QImage wraps frame without copying it, with packed rows of width*4 bytes, so frame
        // must stay valid until the save.
        image = QImage(frame, width, height, width * 4, QImage::Format_RGB32);
    } else {
        image = QImage(frame, width, height, width, QImage::Format_Indexed8);
        // The grey table is built once: index i maps to the grey level i.
        static const QVector<QRgb> grey = [] {
            QVector<QRgb> t(256);
            for (int i = 0; i < 256; ++i) t[i] = qRgb(i, i, i);
            return t;
        }();
        image.setColorTable(grey);
    }
    // The result of mkpath is not checked; a folder that cannot be made shows up as a failed save.
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, "BMP")) {
        qWarning() << "raw image: cannot write" << path;
        return QString();
    }
    return path;
}

}  // namespace mm
