// The monitor's command line: every option is checked, and a bad line gives one message naming
// what is wrong (the program then ends with exit code 2).

#include "app/AppOptions.h"
#include "support/TestWorkdir.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

using mm::AppOptions;

namespace {

AppOptions parse(const QStringList& args) {
    return AppOptions::parse(QStringList{"mold-monitor"} + args);
}

TEST(AppOptions, GoodLinesGiveTheirValues) {
    AppOptions o = parse({});
    EXPECT_TRUE(o.error.isEmpty());
    EXPECT_EQ(o.quitAfterSeconds, -1);
    EXPECT_EQ(o.replayFps, 5.0);

    // Replay folders must hold a picture; they are kept as absolute paths.
    mmtest::TestWorkdir here;
    for (const char* folder : {"a", "b"}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QImage picture(8, 8, QImage::Format_Grayscale8);
        picture.fill(100);
        ASSERT_TRUE(picture.save(QString(folder) + "/p.png"));
    }
    o = parse({"--workdir", "/tmp/w", "--io-device", "./-odd", "--camera-replay", "a,,b", "--replay-fps",
               "2.5", "--unattended", "--dry-run-system", "--quit-after", "3"});
    EXPECT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_EQ(o.workdir, "/tmp/w");
    EXPECT_EQ(o.ioDevice, "./-odd");
    EXPECT_EQ(o.cameraReplay, (QStringList{here.file("a"), here.file("b")}));
    EXPECT_EQ(o.replayFps, 2.5);
    EXPECT_TRUE(o.unattended);
    EXPECT_TRUE(o.dryRunSystem);
    EXPECT_EQ(o.quitAfterSeconds, 3);

    // The limits themselves are allowed.
    o = parse({"--quit-after", "2147483", "--replay-fps", "0.01"});
    EXPECT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_EQ(o.quitAfterSeconds, 2147483);
    EXPECT_EQ(parse({"--replay-fps", "1000", "--quit-after", "0"}).error, QString());
    EXPECT_EQ(parse({"--help"}).error, "help");
}

TEST(AppOptions, BadLinesAreRefusedWithOneMessage) {
    struct Case {
        QStringList args;
        const char* message;  // a part of the message
    } cases[] = {
        // Seconds whose milliseconds would overflow the timer.
        {{"--quit-after", "2147484"}, "--quit-after needs whole seconds from 0 to 2147483, not 2147484"},
        {{"--quit-after", "4294968"}, "--quit-after needs whole seconds from 0 to 2147483"},
        {{"--quit-after", "99999999999999999999"}, "--quit-after needs whole seconds"},
        {{"--quit-after", "-1"}, "--quit-after needs whole seconds"},
        {{"--quit-after", "1.5"}, "--quit-after needs whole seconds"},
        {{"--quit-after", "0x10"}, "--quit-after needs whole seconds"},
        {{"--quit-after", ""}, "option --quit-after needs a value"},
        {{"--quit-after"}, "option --quit-after needs a value"},
        // Rates that would make the replay threads spin or overflow their period.
        {{"--replay-fps", "nan"}, "--replay-fps needs a rate from 0.01 to 1000 pictures a second, not nan"},
        {{"--replay-fps", "inf"}, "--replay-fps needs a rate"},
        {{"--replay-fps", "1e-300"}, "--replay-fps needs a rate"},
        {{"--replay-fps", "0.001"}, "--replay-fps needs a rate"},
        {{"--replay-fps", "0"}, "--replay-fps needs a rate"},
        {{"--replay-fps", "1000.5"}, "--replay-fps needs a rate"},
        {{"--replay-fps", "-5"}, "--replay-fps needs a rate"},
        {{"--replay-fps", "5fps"}, "--replay-fps needs a rate"},
        // A value that is the next option.
        {{"--workdir", "--unattended"}, "option --workdir needs a value"},
        {{"--workdir", "-x"}, "option --workdir needs a value"},
        {{"--io-device", "--dry-run-system"}, "option --io-device needs a value"},
        {{"--camera-replay", "--replay-fps", "5"}, "option --camera-replay needs a value"},
        {{"--camera-replay", ",,"}, "--camera-replay needs at least one folder"},
        {{"--workdir"}, "option --workdir needs a value"},
        // Unknown and doubled options, stray words.
        {{"-bogus"}, "unknown option -bogus"},
        {{"-platform"}, "unknown option -platform"},  // Qt takes its own options out before
        {{"--bogus"}, "unknown option --bogus"},
        {{"--unattended", "--unattended"}, "option --unattended is given twice"},
        {{"--workdir", "a", "--workdir", "b"}, "option --workdir is given twice"},
        {{"stray"}, "unexpected argument stray"},
        // The first problem is the one reported.
        {{"--quit-after", "nan", "--bogus"}, "--quit-after needs whole seconds"},
    };
    for (const Case& c : cases) {
        const AppOptions o = parse(c.args);
        const QString line = c.args.join(' ');
        EXPECT_TRUE(o.error.contains(QString::fromUtf8(c.message)))
            << line.toStdString() << " -> " << o.error.toStdString();
        EXPECT_FALSE(o.error.contains('\n')) << line.toStdString();
    }
}

}  // namespace
