#pragma once
// The production counters: per camera the pictures filed (total) and the NG pictures among them,
// counted by the picture-filing thread in the image-record table and kept across runs in
// count.txt. The file holds, for cameras 1..8, the total and the NG count, each number followed
// by one space, on one line without a line end. It is replaced whole through a temporary file,
// so a crash while writing leaves the previous counts rather than a cut file.

#include "params/Limits.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <mutex>

namespace mm {

class ImageRecordTable;

class ProductionCounters {
public:
    // A stored value above this (or negative, or not a number) is read as 0.
    static constexpr std::int64_t kMaxStoredCount = 100000000;
    static constexpr int kValues = 2 * kMaxCameras;
    // cameraTotal[0], cameraNg[0], ..., cameraTotal[7], cameraNg[7]
    using Values = std::array<std::uint32_t, kValues>;

    explicit ProductionCounters(ImageRecordTable& table, const QString& path = QStringLiteral("./count.txt"));

    // Start-up: the counters from the file; all 0 when it is missing or unreadable.
    void CountRead();
    // The counters into the file; false (with a log line) when it could not be replaced.
    bool CountWrite() const;
    // The operator cleared the counts: all to 0, written at once and noted in the operation log.
    void reset();

    std::uint32_t total(int camera) const;
    std::uint32_t ng(int camera) const;
    const QString& path() const { return m_path; }

    // The file's text and its reading, without the disk.
    static QByteArray format(const Values& values);
    static Values parse(const QByteArray& text);

private:
    Values snapshot() const;
    void store(const Values& values);

    ImageRecordTable& m_table;
    QString m_path;
    mutable std::mutex m_writeMutex;
};

}  // namespace mm
