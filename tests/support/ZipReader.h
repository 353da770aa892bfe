/*
 * Finds the end-of-central-directory record, walks the central directory and reaches each member's
 * bytes through its local header; stored members are copied and deflated ones are inflated with
 * zlib. A member that fails to inflate is left out, and an unreadable file or one without an end
 * record yields an empty map.
 */
#pragma once
// Reads the members of a zip file (an .xlsx workbook is one): stored and deflated members, no
// encryption, no zip64. Enough for tests to read back what a program wrote.

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QtEndian>

#include <zlib.h>

namespace mmtest {

inline QMap<QString, QByteArray> readZip(const QString& path) {
    QMap<QString, QByteArray> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QByteArray z = f.readAll();
    auto u16 = [&](int at) { return int(qFromLittleEndian<quint16>(z.constData() + at)); };
    auto u32 = [&](int at) { return qint64(qFromLittleEndian<quint32>(z.constData() + at)); };
    // Searched from the back because the record ends the file; its fixed part is 22 bytes.
    int end = z.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > z.size()) return out;
    const int count = u16(end + 10);
    int at = int(u32(end + 16));
    for (int i = 0; i < count && at + 46 <= z.size(); ++i) {
        const int method = u16(at + 10);
        const qint64 packed = u32(at + 20), size = u32(at + 24);
        const int nameLen = u16(at + 28), extraLen = u16(at + 30), commentLen = u16(at + 32);
        const int local = int(u32(at + 42));
        const QString name = QString::fromUtf8(z.mid(at + 46, nameLen));
        at += 46 + nameLen + extraLen + commentLen;
        // The local header has 30 fixed bytes, then its own name and extra lengths, which can
        // differ from the central entry's.
        const int data = local + 30 + u16(local + 26) + u16(local + 28);
        const QByteArray raw = z.mid(data, int(packed));
        if (method == 0) {
            out[name] = raw;
            continue;
        }
        QByteArray plain(int(size), '\0');
        z_stream s{};
        // Negative window bits select raw deflate, because zip members carry no zlib header.
        if (inflateInit2(&s, -MAX_WBITS) != Z_OK) continue;
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
        s.avail_in = uInt(raw.size());
        s.next_out = reinterpret_cast<Bytef*>(plain.data());
        s.avail_out = uInt(plain.size());
        const int rc = inflate(&s, Z_FINISH);
        inflateEnd(&s);
        if (rc == Z_STREAM_END) out[name] = plain;
    }
    return out;
}

}  // namespace mmtest
