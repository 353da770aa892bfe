#pragma once
// The production counters of every camera (pictures filed, NG pictures among them) kept across
// restarts in count.txt: for each of the 8 cameras the total and the NG count, each number
// followed by one space, on one line without a line end.

#include <QString>

namespace mm {

class ImageRecordTable;

class ProductionCounts {
public:
    static QString defaultPath() { return QStringLiteral("./count.txt"); }

    // Start-up: the counters from the file; a missing file gives zeros, and a value that is no
    // number, negative or above 100000000 counts as 0 (with a log line).
    static void CountRead(ImageRecordTable& table, const QString& path = defaultPath());
    // Rewrites the file from the counters; the old file stays whole until the new one is
    // complete. False (with a log line) when it cannot be written.
    static bool CountWrite(const ImageRecordTable& table, const QString& path = defaultPath());
    // Every counter to 0 (the counter reset of the settings), and the file rewritten.
    static bool reset(ImageRecordTable& table, const QString& path = defaultPath());
};

}  // namespace mm
