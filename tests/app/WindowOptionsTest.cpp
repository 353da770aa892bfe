// The window options: --window-size gives a framed window of that size, --snapshot writes a
// picture of the whole window at the end; bad values end with one message and exit code 2.

#include "app/AppOptions.h"
#include "support/TestWorkdir.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

using mm::AppOptions;

// Checks the window options two ways: in process through the option parser, and end to end by
// starting the built program offscreen. parse puts a program name first, so the list has the shape
// of a full command line. The parser tests walk tables of accepted and refused values and check
// either the parsed value or an error that names the option. The program tests check that a
// 1280x800 snapshot has that size and shows the start/stop button. They also check that each bad
// value ends the run with exit code 2, one prefixed message and no work folder made.
AppOptions parse(QStringList args) {
    args.prepend(QStringLiteral("mold-monitor"));
    return AppOptions::parse(args);
}

TEST(WindowOptions, WindowSizeValues) {
    struct Case {
        const char* value;
        QSize size;  // invalid: refused
    };
    // Both sides accept 320 and 16384 and refuse 319 and 16385; only a lowercase x, with no spaces
    // or sign, separates the two numbers.
    const Case cases[] = {
        {"1280x800", QSize(1280, 800)}, {"320x320", QSize(320, 320)}, {"16384x16384", QSize(16384, 16384)},
        {"1280X800", QSize()},          {"1280x", QSize()},            {"x800", QSize()},
        {"319x800", QSize()},           {"1280x16385", QSize()},       {"-1280x800", QSize()},
        {"1280 x 800", QSize()},        {"abc", QSize()},              {"", QSize()},
    };
    for (const Case& c : cases) {
        const AppOptions o = parse({"--window-size", QString::fromLatin1(c.value)});
        // A default QSize is invalid, so it marks a case that must be refused.
        if (c.size.isValid()) {
            EXPECT_TRUE(o.error.isEmpty()) << c.value;
            EXPECT_EQ(o.windowSize, c.size) << c.value;
        } else {
            EXPECT_TRUE(o.error.contains(QStringLiteral("--window-size"))) << c.value;
        }
    }
    EXPECT_FALSE(parse({}).windowSize.isValid()) << "full screen by default";
    // The option with nothing after it is an error, not the full-screen default.
    EXPECT_FALSE(parse({"--window-size"}).error.isEmpty());
}

TEST(WindowOptions, SnapshotValues) {
    mmtest::TestWorkdir dir;
    const AppOptions good = parse({"--snapshot", "shot.png"});
    EXPECT_TRUE(good.error.isEmpty());
    // The relative name must come out as the same absolute path that dir.file gives for it.
    EXPECT_EQ(good.snapshot, QFileInfo(dir.file("shot.png")).absoluteFilePath()) << "made absolute before --workdir";
    EXPECT_TRUE(parse({"--snapshot", "SHOT.PNG"}).error.isEmpty());
    // Refused here: a non-PNG suffix, no suffix, a bare suffix, a folder that does not exist and
    // an empty value; the suffix check ignores case, since SHOT.PNG passed above.
    for (const char* bad : {"shot.jpg", "shot", ".png", "no-such-folder/shot.png", ""})
        EXPECT_TRUE(parse({"--snapshot", QString::fromLatin1(bad)}).error.contains(QStringLiteral("--snapshot")))
            << bad;
}

class ProgramWindow : public mmtest::WorkdirTest {
protected:
    int run(const QStringList& extra, QByteArray* output = nullptr) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // The fixture's work folder and device path come first, and the caller's options are
        // appended after them.
        QStringList args = {"-platform", "offscreen", "--workdir", workdir.file("w"), "--unattended",
                            "--dry-run-system", "--io-device", workdir.file("no-board")};
        p.start(qEnvironmentVariable("MM_BUILD_DIR") + "/app/mold-monitor", args + extra);
        EXPECT_TRUE(p.waitForFinished(60000));
        // Channels are merged, so this holds both standard output and standard error.
        if (output) *output = p.readAll();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
};

TEST_F(ProgramWindow, SnapshotOfAFramedWindowOfTheAskedSize) {
    const QString shot = workdir.file("main.png");
    ASSERT_EQ(run({"--window-size", "1280x800", "--quit-after", "1", "--snapshot", shot}), 0);
    const QImage picture(shot);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(1280, 800));
    // Not an empty picture: the bottom bar's blue start/stop button is in the lower right corner.
    bool blue = false;
    // Scans the rightmost 200 pixels of the row 40 above the bottom edge and stops at the first
    // pixel of either listed colour.
    for (int x = picture.width() - 200; x < picture.width() && !blue; ++x)
        blue = picture.pixelColor(x, picture.height() - 40) == QColor(0x26, 0x87, 0xF2) ||
               picture.pixelColor(x, picture.height() - 40) == QColor(0xF2, 0x4C, 0x3F);
    EXPECT_TRUE(blue);
}

TEST_F(ProgramWindow, BadWindowValuesEndWithOneMessageAndCodeTwo) {
    // Three ways to fail: a size that does not parse, a wrong suffix and a folder that does not
    // exist.
    for (const QStringList& bad : {QStringList{"--window-size", "big"}, QStringList{"--snapshot", "shot.bmp"},
                                   QStringList{"--snapshot", workdir.file("missing/shot.png")}}) {
        QByteArray output;
        // --quit-after 0 bounds a run that starts anyway; the expected exit is 2.
        EXPECT_EQ(run(bad + QStringList{"--quit-after", "0"}, &output), 2) << bad.join(' ').toStdString();
        // The message begins with the program name and then the offending option, and exactly one
        // such prefix appears in the output.
        EXPECT_TRUE(output.contains("mold-monitor: " + bad.first().toUtf8())) << output.toStdString();
        EXPECT_EQ(output.count("mold-monitor: "), 1) << output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(workdir.file("w"))) << "nothing started";
    }
}

}  // namespace
