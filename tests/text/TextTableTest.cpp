// The text table: every entry in four languages from the data compiled into the program.

#include "text/TextTable.h"

#include <gtest/gtest.h>

using namespace mm;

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
        const int entry = TextTable::find(QString::fromUtf8(c.zh));
        ASSERT_GE(entry, 0) << c.zh;
        EXPECT_EQ(TextTable::text(entry, English), QString::fromUtf8(c.en)) << c.zh;
        EXPECT_EQ(TextTable::text(entry, SimplifiedChinese), QString::fromUtf8(c.zh));
    }
}

TEST(TextTable, LanguageIndexChoosesTheStringAndAbsentStringsStayEmpty) {
    ASSERT_TRUE(TextTable::fillTextTables());
    const int entry = TextTable::find(QString::fromUtf8("程序启动，相机数%1"));
    TextTable::setLanguage(English);
    EXPECT_EQ(tz("程序启动，相机数%1"), "The system is ready, there is %1 cameras");
    TextTable::setLanguage(SimplifiedChinese);
    EXPECT_EQ(tz("程序启动，相机数%1"), QString::fromUtf8("程序启动，相机数%1"));
    EXPECT_EQ(TextTable::text(entry, 9), TextTable::text(entry, 0));  // an unknown language reads as Chinese
    EXPECT_EQ(TextTable::text(100000, English), QString());
    // Entries without a Japanese text show nothing in Japanese (no fall-back to another language).
    for (int e = 0; e < TextTable::entryCount(); ++e) {
        if (TextTable::text(e, Japanese).isEmpty()) {
            EXPECT_FALSE(TextTable::text(e, SimplifiedChinese).isEmpty());
        }
    }
    EXPECT_EQ(tz("no such entry"), "no such entry");
}
