// The production counters in count.txt: the exact text, reading damaged and missing files, the
// file replaced whole, and the operator's reset.

#include "core/ProductionCounters.h"
#include "params/Databases.h"
#include "records/ImageRecordTable.h"
#include "records/RecordLog.h"
#include "support/TestWorkdir.h"
#include "text/TextTable.h"

#include <QDir>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

using namespace mm;

namespace {

class CountersTest : public mmtest::WorkdirTest {
protected:
    // Camera c gets a total of 100 * (c + 1) and c NG, so camera 0 writes "100 0" and camera 2
    // writes "300 2".
    void fill() {
        for (int c = 0; c < kMaxCameras; ++c) {
            table.cameraTotal[size_t(c)] = std::uint32_t(100 * (c + 1));
            table.cameraNg[size_t(c)] = std::uint32_t(c);
        }
    }
    // The members initialise in declaration order: the lock before the table that takes its
    // address, and the table before the counters that refer to it.
    QMutex lock;
    ImageRecordTable table{&lock};
    ProductionCounters counters{table};
};

TEST_F(CountersTest, FileHoldsSixteenNumbersEachWithASpaceAndNoLineEnd) {
    fill();
    // The largest 32-bit count is written as 4294967295 in full, not wrapped or signed.
    table.cameraTotal[7] = 4294967295u;
    ASSERT_TRUE(counters.CountWrite());
    // Each camera is written as its total then its NG, each number followed by one space, with no
    // line break at the end.
    EXPECT_EQ(mmtest::readFile("count.txt"), QByteArray("100 0 200 1 300 2 400 3 500 4 600 5 700 6 4294967295 7 "));
    EXPECT_EQ(QDir(".").entryList(QDir::Files), QStringList{"count.txt"}) << "no temporary file stays behind";

    // A second instance on the same table. Zeroing camera 0's total first shows that the values
    // after CountRead come from the file.
    ProductionCounters again(table);
    table.cameraTotal[0] = 0;
    table.cameraNg[3] = 0;
    ASSERT_TRUE(mmtest::writeFile("count.txt", "12 3 8 8 0 0 0 0 0 0 0 0 0 0 99 1 "));
    again.CountRead();
    EXPECT_EQ(again.total(0), 12u);
    EXPECT_EQ(again.ng(0), 3u);
    EXPECT_EQ(again.total(1), 8u);
    EXPECT_EQ(again.total(7), 99u);
    EXPECT_EQ(again.ng(7), 1u);
    // Camera 8 and camera -1 lie outside the cameras in the file and read as 0 instead of indexing
    // past the arrays.
    EXPECT_EQ(again.total(8), 0u);
    EXPECT_EQ(again.ng(-1), 0u);
}

TEST_F(CountersTest, ValuesOutOfRangeOrUnreadableReadAsZero) {
    using V = ProductionCounters::Values;
    const struct {
        const char* text;
        V expected;
    } cases[] = {
        {"100000000 200000000 -1 7 ", {100000000, 0, 0, 7}},
        {"1 2 3", {1, 2, 3}},                                   // short file: the rest 0
        {"5 abc 6 99999999999999999999 7", {5, 0, 6, 0, 7}},   // not numbers
        {" 4\n5\t6  ", {4, 5, 6}},                              // any white space separates
        {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"", {}},
    };
    // parse works on text alone, without a file or a table, so each case compares the whole Values
    // it returns.
    for (const auto& c : cases) EXPECT_EQ(ProductionCounters::parse(c.text), c.expected) << c.text;
}

TEST_F(CountersTest, MissingOrUnreadableFileStartsAtZero) {
    fill();
    // With no count.txt at all, CountRead sets every counter to zero; it does not keep the values
    // fill() put in the table.
    counters.CountRead();
    for (int c = 0; c < kMaxCameras; ++c) {
        EXPECT_EQ(counters.total(c), 0u);
        EXPECT_EQ(counters.ng(c), 0u);
    }
    fill();
    // A directory named count.txt cannot be read as a file, so the counters read as zero, and
    // CountWrite reports failure.
    ASSERT_TRUE(QDir(".").mkdir("count.txt"));
    counters.CountRead();
    EXPECT_EQ(counters.total(2), 0u);
    EXPECT_FALSE(counters.CountWrite()) << "a folder in the way is reported";
    // The write fails when the file's folder is missing; CountWrite does not create the folder.
    EXPECT_FALSE(ProductionCounters(table, "missing-folder/count.txt").CountWrite());
}

TEST_F(CountersTest, ResetClearsWritesAndRecords) {
    // reset records a remark through RecordLog, so the text tables and the record database must be
    // set up first.
    TextTable::fillTextTables();
    TextTable::setLanguage(0);
    RecordLog::startup();
    fill();
    counters.reset();
    for (int c = 0; c < kMaxCameras; ++c) EXPECT_EQ(counters.total(c) + counters.ng(c), 0u);
    EXPECT_EQ(mmtest::readFile("count.txt"), QByteArray("0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "));
    {
        QSqlQuery q(QSqlDatabase::database(Databases::kRecord));
        ASSERT_TRUE(q.exec("select remarks from RECORD"));
        QStringList remarks;
        while (q.next()) remarks << q.value(0).toString();
        EXPECT_TRUE(remarks.contains(QString::fromUtf8("检测计数已被清零")));
    }
    // Closes the connections that RecordLog::startup opened.
    Databases::closeAll();
}

}  // namespace
