// Whole-file writes on a disk that fills up: every one keeps the file it replaces when the last
// bytes cannot be written. The test process's file size limit plays the full disk: writes past it
// fail as they would with no space left (SIGXFSZ is ignored, so the write reports the error).

#include "core/LatencyRecord.h"
#include "core/ProductionCounters.h"
#include "inspection/BmpIO.h"
#include "params/SystemParamStore.h"
#include "params/SystemParams.h"
#include "records/ImageRecordTable.h"
#include "records/SaveFialImageThread.h"
#include "support/TestWorkdir.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <sys/resource.h>

using namespace mm;

namespace {

// Files and their bytes under the current folder.
std::map<QString, QByteArray> contents() {
    std::map<QString, QByteArray> out;
    QDirIterator it(QStringLiteral("."), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[path] = mmtest::readFile(path);
    }
    return out;
}

// Runs write with files limited to one byte; what it returned.
bool onAFullDisk(const std::function<bool()>& write) {
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit full = old;
    full.rlim_cur = 1;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    const bool ok = write();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    return ok;
}

QImage picture(int shade) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(shade, 255 - shade, shade / 2));
    return image;
}

class FullDisk : public mmtest::WorkdirTest {};

TEST_F(FullDisk, EveryWholeFileWriteKeepsTheOldFileWhenTheDiskIsFull) {
    ImageRecordTable table;
    table.allocate({QSize(64, 48)});
    LatencyRecord latency;
    SystemParams params;
    struct Case {
        const char* what;
        std::function<bool()> write;  // writes the file; run once on a good disk, then on a full one
        std::function<void()> change;  // changes what the next write holds
    } const cases[] = {
        {"count.txt", [&] { return ProductionCounters(table).CountWrite(); },
         [&] { table.cameraTotal[0] += 124; table.cameraNg[0] += 34; }},
        {"a template", [] { return writeBmpAtomic(picture(10), QStringLiteral("template0.bmp")); }, [] {}},
        {"the latency record", [&] { return latency.writeSummary(QStringLiteral("latency.json")); }, [] {}},
        {"sysadd.txt", [&] { return SystemParamStore().saveGroupIndex(params); }, [&] { params.paramGroupIndex += 7; }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.write()) << c.what;
        c.change();
        const auto before = contents();
        EXPECT_FALSE(onAFullDisk(c.write)) << c.what << " reported success";
        EXPECT_EQ(contents(), before) << c.what << ": the old file changed or a temporary file stayed";
    }
}

TEST_F(FullDisk, APictureRecordThatCannotBeWrittenWholeIsNotFiled) {
    ImageRecordTable table;
    table.allocate({QSize(64, 48)});
    SaveFialImageThread::Options o;
    o.ngKeep = 10;
    o.filePauseMs = 0;
    o.recheckPauseMs = 0;
    o.root = QStringLiteral("alarmimage");
    SaveFialImageThread filer(table, o);
    ASSERT_TRUE(QDir().mkpath(ImageRecordTable::recordDir(0, 0, true, o.root)));
    const QImage ng = picture(200);
    {
        ImageRecordSlot& slot = table.slot(0, 0, ImageRecordTable::NgSlot);
        std::memcpy(slot.pixels.data(), ng.constBits(), std::min(slot.pixels.size(), size_t(ng.sizeInBytes())));
    }
    table.request(0, 0, ImageRecordTable::NgOnly);
    EXPECT_EQ(onAFullDisk([&] { return filer.filePass() > 0; }), false);
    EXPECT_TRUE(QDir(ImageRecordTable::recordDir(0, 0, true, o.root)).entryList(QDir::Files).isEmpty());
}

}  // namespace
