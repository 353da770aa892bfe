/*
 * Moves the per-camera counters of the image-record table to and from a text file. snapshot and
 * store map them onto one interleaved array, format and parse convert that array to and from text,
 * and CountRead and CountWrite join the two with the disk.
 */
#include "core/ProductionCounters.h"

#include "records/ImageRecordTable.h"
#include "records/RecordLog.h"
#include "service/FileCommit.h"
#include "text/TextTable.h"

#include <QDebug>
#include <QFile>
#include <QList>

namespace mm {

ProductionCounters::ProductionCounters(ImageRecordTable& table, const QString& path) : m_table(table), m_path(path) {}

QByteArray ProductionCounters::format(const Values& values) {
    QByteArray out;
    for (std::uint32_t v : values) {
        out += QByteArray::number(v);
        // Every value, the last included, is followed by a space: {5, 1, 0, ...} gives "5 1 0
        // ...".
        out += ' ';
    }
    return out;
}

ProductionCounters::Values ProductionCounters::parse(const QByteArray& text) {
    Values values{};
    // simplified turns line ends and runs of spaces into single spaces; words beyond kValues are
    // ignored and missing ones stay 0.
    const QList<QByteArray> words = text.simplified().split(' ');
    int bad = 0;
    for (int i = 0; i < kValues && i < words.size(); ++i) {
        bool ok = false;
        const qlonglong v = words[i].toLongLong(&ok);
        if (ok && v >= 0 && v <= kMaxStoredCount) {
            values[size_t(i)] = std::uint32_t(v);
        } else if (!words[i].isEmpty()) {
            ++bad;
        }
    }
    if (bad > 0) qWarning() << "count.txt:" << bad << "values out of range or unreadable, read as 0";
    return values;
}

void ProductionCounters::CountRead() {
    QFile file(m_path);
    Values values{};
    if (file.open(QIODevice::ReadOnly)) {
        // Far more than 16 counts need; a larger file is no count file.
        values = parse(file.read(4096));
    } else if (file.exists()) {
        qWarning() << "count.txt: cannot be read, counters start at 0:" << file.errorString();
    }
    // Stored even on failure, so the table never keeps counts from before the read.
    store(values);
}

bool ProductionCounters::CountWrite() const {
    // The cycle and the filing thread both write the counts; each writes a whole snapshot.
    std::lock_guard<std::mutex> lock(m_writeMutex);
    return FileCommit::replace(m_path, format(snapshot()), QStringLiteral("count.txt"));
}

void ProductionCounters::reset() {
    store(Values{});
    CountWrite();
    RecordLog::InsertRecord(tz("检测计数已被清零"));
}

std::uint32_t ProductionCounters::total(int camera) const {
    return camera >= 0 && camera < kMaxCameras ? m_table.cameraTotal[size_t(camera)].load() : 0;
}

std::uint32_t ProductionCounters::ng(int camera) const {
    return camera >= 0 && camera < kMaxCameras ? m_table.cameraNg[size_t(camera)].load() : 0;
}

ProductionCounters::Values ProductionCounters::snapshot() const {
    Values values{};
    for (int c = 0; c < kMaxCameras; ++c) {
        // Camera c takes slots 2c and 2c+1: camera index 2 fills values 4 and 5.
        values[size_t(2 * c)] = m_table.cameraTotal[size_t(c)].load();
        values[size_t(2 * c + 1)] = m_table.cameraNg[size_t(c)].load();
    }
    return values;
}

void ProductionCounters::store(const Values& values) {
    for (int c = 0; c < kMaxCameras; ++c) {
        m_table.cameraTotal[size_t(c)].store(values[size_t(2 * c)]);
        m_table.cameraNg[size_t(c)].store(values[size_t(2 * c + 1)]);
    }
}

}  // namespace mm
