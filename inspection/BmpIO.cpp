/*
 * Checks image files before they are decoded, reads BMPs only after their header fields fit inside
 * the file, and writes BMPs through an in-memory encoding handed to FileCommit::replace. It also
 * converts between packed pixel buffers and QImage. Every failed check goes through refuse, which
 * logs, fills the optional reason and returns false, so each check is a single return statement.
 */
#include "inspection/BmpIO.h"

#include "params/Limits.h"

#include <QFile>
#include <QImageReader>
#include <QBuffer>
#include <QSaveFile>

#include "service/FileCommit.h"
#include <QtDebug>
#include <cstring>

namespace mm {

namespace {

// Header fields are little-endian whatever the host order; for example, the bytes 36 00 00 00 give
// 54.
quint32 le32(const uchar* p) { return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24; }
quint16 le16(const uchar* p) { return quint16(p[0] | p[1] << 8); }

// Returns false so that a caller can write return refuse(...) at every failed check.
bool refuse(const QString& path, const QString& why, QString* reason)
{
    qWarning().noquote() << "image file" << path << "not used:" << why;
    if (reason)
        *reason = why;
    return false;
}

}  // namespace

const QVector<QRgb>& grayColorTable()
{
    // Built on the first call only; later calls return the same table.
    static const QVector<QRgb> table = [] {
        QVector<QRgb> t(256);
        for (int v = 0; v < 256; ++v)
            t[v] = qRgb(v, v, v);
        return t;
    }();
    return table;
}

bool checkImageHeader(const QString& path, QSize* size, QString* reason)
{
    QImageReader reader(path);
    // QImageReader::size reads only the header and gives an invalid size when the file is not an
    // image it can read.
    const QSize s = reader.size();
    // The size is stored before any check, so a caller also gets the header's size when the
    // picture is refused for being too large.
    if (size)
        *size = s;
    if (!s.isValid())
        return refuse(path, QStringLiteral("not a readable image (%1)").arg(reader.errorString()), reason);
    if (s.width() > kMaxImageWidth || s.height() > kMaxImageHeight)
        return refuse(path,
                      QStringLiteral("%1 x %2 pixels is larger than %3 x %4, the largest picture the monitor takes")
                          .arg(s.width()).arg(s.height()).arg(kMaxImageWidth).arg(kMaxImageHeight),
                      reason);
    return true;
}

bool readBmpChecked(const QString& path, QImage* image, QString* reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(path, QStringLiteral("cannot open: %1").arg(file.errorString()), reason);
    // Only the headers are read here; the decoder reads the pixels straight from the file.
    const qint64 size = file.size();
    // 54 bytes is the 14-byte file header plus a 40-byte info header; 26 bytes already cover the
    // 12-byte core header.
    const QByteArray head = file.read(14 + 40);
    const auto* p = reinterpret_cast<const uchar*>(head.constData());
    if (head.size() < 26 || p[0] != 'B' || p[1] != 'M')
        return refuse(path, QStringLiteral("not a BMP file"), reason);
    const qint64 offBits = le32(p + 10);
    const qint64 dibSize = le32(p + 14);
    // The DIB header must lie entirely inside the file before any of its fields is trusted.
    if (dibSize < 12 || 14 + dibSize > size)
        return refuse(path, QStringLiteral("truncated header"), reason);
    qint64 width = 0, height = 0, bpp = 0, compression = 0;
    // The 12-byte core header holds unsigned 16-bit width, height and depth at other offsets.
    if (dibSize == 12) {
        width = le16(p + 18);
        height = le16(p + 20);
        bpp = le16(p + 24);
    } else if (dibSize >= 40 && head.size() >= 14 + 40) {
        // Width and height are signed here; a negative height means the rows are stored top-down,
        // so only its magnitude counts.
        width = qint32(le32(p + 18));
        height = qint32(le32(p + 22));
        bpp = le16(p + 28);
        compression = le32(p + 30);
    } else {
        return refuse(path, QStringLiteral("unknown header size %1").arg(dibSize), reason);
    }
    if (height < 0)
        height = -height;
    if (width <= 0 || height <= 0 || !(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 ||
                                       bpp == 24 || bpp == 32))
        return refuse(path, QStringLiteral("bad size or depth"), reason);
    // Pixel data may not start inside the headers or beyond the end of the file.
    if (offBits < 14 + dibSize || offBits > size)
        return refuse(path, QStringLiteral("pixel data outside the file"), reason);
    if (compression == 0 || compression == 3) {
        // Rows are padded to 4 bytes: width 3 at 24 bpp gives (72 + 31) / 32 * 4 = 12 bytes per
        // row.
        const qint64 stride = ((width * bpp + 31) / 32) * 4;
        if (offBits + stride * height > size)
            return refuse(path,
                          QStringLiteral("truncated: %1 pixel bytes promised, %2 present")
                              .arg(stride * height)
                              .arg(size - offBits),
                          reason);
    } else if (compression != 1 && compression != 2) {
        // Run-length data (compression 1 or 2) has no fixed length, so it is left to the decoder
        // unchecked; any other compression is refused.
        return refuse(path, QStringLiteral("unsupported compression %1").arg(compression), reason);
    }
    QImage decoded;
    // The header read moved the file position, and the decoder must start at the file's first
    // byte.
    if (!file.seek(0))
        return refuse(path, QStringLiteral("cannot be read"), reason);
    QImageReader reader(&file, "BMP");
    if (!reader.read(&decoded) || decoded.isNull())
        return refuse(path, QStringLiteral("cannot be decoded"), reason);
    *image = decoded;
    return true;
}

bool writeBmpAtomic(const QImage& image, const QString& path)
{
    // Encoded in memory first: an encoder writing into the file ignores a short write (a full
    // disk), so only a write of the known length can tell that the picture is whole.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "BMP")) {
        qWarning().noquote() << "cannot encode" << path;
        return false;
    }
    return FileCommit::replace(path, bytes, QStringLiteral("picture"));
}

QImage imageFromBytes(const uchar* bytes, int width, int height, int bytesPerPixel)
{
    // Any bytesPerPixel other than 4 gives an 8-bit indexed image.
    QImage image(width, height, bytesPerPixel == 4 ? QImage::Format_RGB32 : QImage::Format_Indexed8);
    if (image.isNull())
        return image;
    if (bytesPerPixel != 4)
        image.setColorTable(grayColorTable());
    const size_t row = size_t(width) * size_t(bytesPerPixel == 4 ? 4 : 1);
    // Rows are padded to 4 bytes; the padding is written to the file too, so it must be defined.
    const size_t pad = size_t(image.bytesPerLine()) - row;
    for (int y = 0; y < height; ++y) {
        std::memcpy(image.scanLine(y), bytes + row * size_t(y), row);
        if (pad)
            std::memset(image.scanLine(y) + row, 0, pad);
    }
    return image;
}

bool copyImageBytes(const QImage& image, int width, int height, int bytesPerPixel, uchar* out)
{
    // Depth must equal 8 * bytesPerPixel, so a 32-bit image goes with 4 and an 8-bit image goes
    // with 1.
    if (image.width() != width || image.height() != height || image.depth() != 8 * bytesPerPixel)
        return false;
    const size_t row = size_t(width) * size_t(bytesPerPixel);
    // Rows of the image are padded to 4 bytes; the buffers are packed.
    for (int y = 0; y < height; ++y)
        std::memcpy(out + row * size_t(y), image.constScanLine(y), row);
    return true;
}

}  // namespace mm
