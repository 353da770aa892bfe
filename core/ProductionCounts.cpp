/*
 * Reads and writes the same count file through static functions on a given table and path, without
 * separate parse and format helpers. Values are read in pairs into cameraTotal and cameraNg, and
 * written whole through QSaveFile.
 */
#include "core/ProductionCounts.h"

#include "params/Limits.h"
#include "records/ImageRecordTable.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>

namespace mm {

namespace {
constexpr qlonglong kMaxCount = 100000000;
}

void ProductionCounts::CountRead(ImageRecordTable& table, const QString& path) {
    // Zeroed first, so a missing file leaves every counter at 0 without a warning.
    for (int c = 0; c < kMaxCameras; ++c) {
        table.cameraTotal[size_t(c)] = 0;
        table.cameraNg[size_t(c)] = 0;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QList<QByteArray> words = file.read(4096).simplified().split(' ');
    for (int i = 0; i < 2 * kMaxCameras; ++i) {
        const QByteArray word = words.value(i);
        // The first empty word ends the read; the remaining counters stay 0.
        if (word.isEmpty()) break;
        bool ok = false;
        const qlonglong v = word.toLongLong(&ok);
        std::uint32_t value = 0;
        if (ok && v >= 0 && v <= kMaxCount)
            value = std::uint32_t(v);
        else
            qWarning() << "count.txt: value" << i + 1 << "(" << word << ") is not a count; read as 0";
        // Even positions are totals, odd ones NG counts: i = 5 is the NG count of camera index 2.
        auto& counter = i % 2 == 0 ? table.cameraTotal[size_t(i / 2)] : table.cameraNg[size_t(i / 2)];
        counter = value;
    }
}

bool ProductionCounts::CountWrite(const ImageRecordTable& table, const QString& path) {
    QByteArray text;
    for (int c = 0; c < kMaxCameras; ++c) {
        text += QByteArray::number(table.cameraTotal[size_t(c)].load()) + ' ';
        text += QByteArray::number(table.cameraNg[size_t(c)].load()) + ' ';
    }
    // A power cut while writing must not cost the counts: the new file replaces the old whole.
    QSaveFile file(path);
    // A short write counts as failure; commit then never happens and the old file stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        qWarning() << "count.txt cannot be written:" << file.errorString();
        return false;
    }
    return true;
}

bool ProductionCounts::reset(ImageRecordTable& table, const QString& path) {
    for (int c = 0; c < kMaxCameras; ++c) {
        table.cameraTotal[size_t(c)] = 0;
        table.cameraNg[size_t(c)] = 0;
    }
    return CountWrite(table, path);
}

}  // namespace mm
