// count.txt: the production counters across restarts.

#include "core/ProductionCounts.h"
#include "records/ImageRecordTable.h"
#include "support/TestWorkdir.h"

#include <QFile>

#include <array>
#include <gtest/gtest.h>

using namespace mm;

namespace {

class ProductionCountsTest : public mmtest::WorkdirTest {};

TEST_F(ProductionCountsTest, WrittenAsSixteenNumbersEachFollowedByASpaceAndReadBack) {
    // The counts are kept as atomics in the table, so the static functions read and write them
    // through load and assignment.
    ImageRecordTable table;
    table.cameraTotal[0] = 12;
    table.cameraNg[0] = 3;
    table.cameraTotal[7] = 100000000;
    ASSERT_TRUE(ProductionCounts::CountWrite(table));
    EXPECT_EQ(mmtest::readFile("count.txt"), QByteArray("12 3 0 0 0 0 0 0 0 0 0 0 0 0 100000000 0 "));

    ImageRecordTable read;
    // Camera 3's NG is 0 in the file; setting 9 beforehand shows that CountRead overwrites every
    // counter, not just the non-zero ones.
    read.cameraNg[3] = 9;
    ProductionCounts::CountRead(read);
    EXPECT_EQ(read.cameraTotal[0].load(), 12u);
    EXPECT_EQ(read.cameraNg[0].load(), 3u);
    EXPECT_EQ(read.cameraNg[3].load(), 0u);
    EXPECT_EQ(read.cameraTotal[7].load(), 100000000u);

    // reset clears the table and rewrites the file with sixteen zeros.
    ASSERT_TRUE(ProductionCounts::reset(read));
    EXPECT_EQ(mmtest::readFile("count.txt"), QByteArray("0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "));
}

TEST_F(ProductionCountsTest, MissingShortAndDamagedFilesGiveZerosWhereNoCountStands) {
    struct Case {
        const char* content;  // nullptr: no file
        std::array<std::uint32_t, 4> expected;  // total and NG of cameras 1 and 2
    };
    // A number of 200000000 or a negative one becomes 0, as does a word. A short file leaves the
    // cameras after its last number at zero.
    const Case cases[] = {
        {nullptr, {0, 0, 0, 0}},
        {"200000000 5 7 -1", {0, 5, 7, 0}},
        {"8 x 4 2\n", {8, 0, 4, 2}},
        {"6 1", {6, 1, 0, 0}},
        {"", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(no file)");
        // Each case starts without a file; the cases with content then write their own.
        QFile::remove("count.txt");
        if (c.content) {
            ASSERT_TRUE(mmtest::writeFile("count.txt", c.content));
        }
        ImageRecordTable table;
        // Every total starts at 77, so a zero read back shows the value was replaced, for example
        // camera 6 in the next checks.
        for (auto& v : table.cameraTotal) v = 77;
        ProductionCounts::CountRead(table);
        EXPECT_EQ(table.cameraTotal[0].load(), c.expected[0]);
        EXPECT_EQ(table.cameraNg[0].load(), c.expected[1]);
        EXPECT_EQ(table.cameraTotal[1].load(), c.expected[2]);
        EXPECT_EQ(table.cameraNg[1].load(), c.expected[3]);
        EXPECT_EQ(table.cameraTotal[5].load(), 0u);
    }
}

}  // namespace
