#pragma once
// Dumps a camera's unjudged frame as a BMP into ./originalimage/cammer<c><d>/ while the operator's
// "save all as test images" switch is on; there is no count limit.

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace mm {

class RawImageWriter {
public:
    // "./originalimage/cammer%1%2/template%3.bmp" with camera and detection 1-based and the time
    // "yyyyMMdd-hhmmss-zzz"; empty when camera or detection is out of 1..8.
    static QString fileName(int camera, int detection, const QDateTime& when,
                            const QString& root = QStringLiteral("./originalimage"));
    // Writes the frame (grey bytes, or blue-green-red-0 in colour mode) without copying it:
    // 32-bit RGB for colour, 8-bit indexed with the grey table otherwise. Returns the path
    // written, or empty on failure (logged).
    static QString save(int camera, int detection, const uint8_t* frame, int width, int height, bool colour,
                        const QDateTime& when = QDateTime::currentDateTime(),
                        const QString& root = QStringLiteral("./originalimage"));
};

}  // namespace mm
