// Resident memory of one camera's template library and ignore maps at 1920 x 1080: the buffers
// are allocated once, when the library is built, and stay resident.

#include "inspection/IgnoreMaps.h"
#include "inspection/TemplateLibrary.h"
#include "support/TestWorkdir.h"

#include <QFile>
#include <QRegularExpression>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

using namespace mm;

namespace {

qint64 residentBytes()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(f.readAll());
    const auto m = QRegularExpression(R"(VmRSS:\s+(\d+)\s+kB)").match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() * 1024 : -1;
}

class TemplateMemoryTest : public mmtest::WorkdirTest {};

}  // namespace

TEST_F(TemplateMemoryTest, OneCameraAtFullHdWithTenTemplates)
{
    const int w = 1920, h = 1080, count = 10;
    for (int detections : {2, 4}) {
        const qint64 before = residentBytes();
        ASSERT_GT(before, 0);
        auto library = std::make_unique<TemplateLibrary>(0, w, h, detections, count, false);
        library->loadTemplates();
        auto maps = std::make_unique<IgnoreMaps>(0, w, h, detections);
        maps->loadIgnoreMaps();
        const qint64 grown = residentBytes() - before;
        const qint64 buffers = qint64(w) * h * (qint64(count) + 1) * detections;
        std::printf("templates %d x %dx%d, %d detections: buffers %.1f MiB, resident growth %.1f MiB\n",
                    count, w, h, detections, buffers / 1048576.0, grown / 1048576.0);
        // every byte is touched at allocation, so the whole library is resident at once
        EXPECT_GE(grown, buffers * 9 / 10);
        EXPECT_LE(grown, buffers * 12 / 10);
    }
}
