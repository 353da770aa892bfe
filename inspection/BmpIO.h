#pragma once
// BMP files of templates and ignore-point maps: the system's gray colour table, checked reading
// (a file whose header promises more pixel bytes than it holds is refused, never decoded) and
// writing through a temporary file so that a crash never leaves a half-written image behind.

#include <QImage>
#include <QSize>
#include <QString>
#include <QVector>

namespace mm {

// The 256-entry gray colour table of 8-bit images: entry v is (v, v, v).
const QVector<QRgb>& grayColorTable();

// Reads a BMP after checking that its header and pixel data fit inside the file. False with a
// reason (also logged) when the file is missing, truncated or not a BMP that can be decoded.
bool readBmpChecked(const QString& path, QImage* image, QString* reason = nullptr);

// Reads only the header of an image file (BMP, PNG, JPEG) and checks its size against
// kMaxImageWidth x kMaxImageHeight before anything is decoded. False with a reason (also logged)
// when the file cannot be read, is not an image or is larger; size receives the header's size.
bool checkImageHeader(const QString& path, QSize* size = nullptr, QString* reason = nullptr);

// Writes the image as BMP to a temporary name beside path and renames it over path.
bool writeBmpAtomic(const QImage& image, const QString& path);

// Wraps row-major pixel bytes (width x height, 1 or 4 bytes per pixel) into an image of the file
// formats: 8-bit indexed with the gray table, or 32-bit RGB.
QImage imageFromBytes(const uchar* bytes, int width, int height, int bytesPerPixel);

// Copies the pixel rows of an image (without the row padding) into a packed buffer of
// width * height * bytesPerPixel bytes. False when the image has another size or depth.
bool copyImageBytes(const QImage& image, int width, int height, int bytesPerPixel, uchar* out);

}  // namespace mm
