// The text table: every entry in four languages from the data compiled into the program.

#include "text/TextTable.h"

#include <gtest/gtest.h>

using namespace mm;

// Checks the compiled-in table against the TextId enumeration and the 16 input and 14 output
// signal names. Then checks that sample Chinese keys give exactly their English text, embedded
// CRLF breaks and trailing spaces included.
TEST(TextTable, HoldsEveryEntryAndTheQuotedTextsExactly) {
    ASSERT_TRUE(TextTable::fillTextTables());
    EXPECT_EQ(TextTable::entryCount(), static_cast<int>(TextId::Count));
    EXPECT_EQ(TextTable::inputNameCount(), 16);
    EXPECT_EQ(TextTable::outputNameCount(), 14);
    struct Case {
        const char* zh;
        const char* en;
    } cases[] = {
        {"程序启动，相机数%1", "The system is ready, there is %1 cameras"},
        {"确定要退出监视器系统？", "Be sure to exit the monitor system? "},
        {"请点击\"确定\"退出", "Please click on \"OK\" to exit!"},
        {"手动关闭电源", "Turning the power off Manually "},
        {"警告：检测算法都不启用，请重新设置！", "Warning: Detection algorithm is not \r\n enabled, please reset!"},
        {"注意：最大模板张数或图片记录张数的\r\n修改需要重启才生效！",
         "Note: The change of maximum number\r\nof template or record picture need\r\nto restart to take effect!"},
        {"是否切换语言并重启？", "Switch language then restart?"},
    };
    for (const Case& c : cases) {
        // find looks an entry up by its Chinese text; a negative result means absent, and the
        // assertion then ends the whole test.
        const int entry = TextTable::find(QString::fromUtf8(c.zh));
        ASSERT_GE(entry, 0) << c.zh;
        EXPECT_EQ(TextTable::text(entry, English), QString::fromUtf8(c.en)) << c.zh;
        EXPECT_EQ(TextTable::text(entry, SimplifiedChinese), QString::fromUtf8(c.zh));
    }
}

// tz reads the language last set with setLanguage, shown by switching one entry to English and
// back to Chinese.
TEST(TextTable, LanguageIndexChoosesTheStringAndAbsentStringsStayEmpty) {
    ASSERT_TRUE(TextTable::fillTextTables());
    const int entry = TextTable::find(QString::fromUtf8("程序启动，相机数%1"));
    TextTable::setLanguage(English);
    EXPECT_EQ(tz("程序启动，相机数%1"), "The system is ready, there is %1 cameras");
    TextTable::setLanguage(SimplifiedChinese);
    EXPECT_EQ(tz("程序启动，相机数%1"), QString::fromUtf8("程序启动，相机数%1"));
    EXPECT_EQ(TextTable::text(entry, 9), TextTable::text(entry, 0));  // an unknown language reads as Chinese
    // An index past the end of the table gives an empty string.
    EXPECT_EQ(TextTable::text(100000, English), QString());
    // An unknown key comes back from tz unchanged.
    EXPECT_EQ(tz("no such entry"), "no such entry");
}

// loadJson replaces the whole table, here with three entries that lack some languages, one input
// name and no output names.
TEST(TextTable, AnEntryWithoutALanguageShowsNothingInIt) {
    // Every shipped entry has all four languages, so the table here is made for the test.
    ASSERT_TRUE(TextTable::loadJson(R"({"entries": [
        {"zh": "甲", "en": "A", "tw": "甲甲", "ja": "ア"},
        {"zh": "乙", "en": "B", "tw": "乙乙"},
        {"zh": "丙", "ja": "ウ"}],
        "inputNames": [{"zh": "开模终", "en": "Mold open"}], "outputNames": []})"));
    EXPECT_EQ(TextTable::entryCount(), 3);
    EXPECT_EQ(TextTable::text(1, Japanese), QString());  // no fall-back to another language
    EXPECT_EQ(TextTable::text(1, English), "B");
    EXPECT_EQ(TextTable::text(2, English), QString());
    EXPECT_EQ(TextTable::text(2, Japanese), QString::fromUtf8("ウ"));
    // A known key in a language it lacks gives the empty string, not the key itself as an unknown
    // key does.
    EXPECT_EQ(tz("乙", Japanese), QString());
    EXPECT_EQ(tz("乙", TraditionalChinese), QString::fromUtf8("乙乙"));
    EXPECT_EQ(TextTable::inputName(0, Japanese), QString());
    EXPECT_EQ(TextTable::inputName(0, English), "Mold open");
    EXPECT_FALSE(TextTable::loadJson("not a table"));
    EXPECT_EQ(TextTable::entryCount(), 3);  // a bad document changes nothing

    // The table is static, so the built-in one is loaded again for the tests that follow.
    ASSERT_TRUE(TextTable::loadJson(TextTable::builtInJson()));
    EXPECT_EQ(TextTable::entryCount(), static_cast<int>(TextId::Count));
}
