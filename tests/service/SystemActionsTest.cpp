// System actions go through one interface: the recorder shows what would have run, with argument
// lists that no input can turn into extra commands.

#include "service/SystemActions.h"

#include <gtest/gtest.h>

using namespace mm;

TEST(SystemActions, EachActionBecomesOneProgramWithAnArgumentList) {
    RecordingSystemActions rec;
    rec.reboot();
    rec.powerOff();
    rec.mount("/dev/sdb1", "/mnt");
    rec.unmount("/mnt");
    rec.setClock("2026-12-13 10:00:00");
    rec.copyFolder("./paraGroup/a; rm -rf /", "/mnt/x");
    rec.screenPower(false);
    rec.screenPower(true);
    ASSERT_EQ(rec.actions.size(), 8u);
    EXPECT_EQ(rec.actions[0].program, "systemctl");
    EXPECT_EQ(rec.actions[0].args, QStringList{"reboot"});
    EXPECT_EQ(rec.actions[1].args, QStringList{"poweroff"});
    EXPECT_EQ(rec.actions[2].args, (QStringList{"/dev/sdb1", "/mnt"}));
    EXPECT_EQ(rec.actions[4].args, (QStringList{"-s", "2026-12-13 10:00:00"}));
    // The folder name stays one argument, after the end of the options.
    EXPECT_EQ(rec.actions[5].args, (QStringList{"-rf", "--", "./paraGroup/a; rm -rf /", "/mnt/x"}));
    EXPECT_EQ(rec.actions[6].kind, SystemAction::WriteFile);
    EXPECT_TRUE(rec.actions[6].program.endsWith("/bl_power"));
    EXPECT_EQ(rec.actions[6].content, "1");
    EXPECT_EQ(rec.actions[7].content, "0");
}

TEST(SystemActions, ProcessWideInstanceIsReplaceable) {
    auto rec = std::make_unique<RecordingSystemActions>();
    RecordingSystemActions* seen = rec.get();
    setSystemActions(std::move(rec));
    systemActions().reboot();
    EXPECT_EQ(seen->descriptions(), QStringList{"systemctl reboot"});
    setSystemActions(std::make_unique<DryRunSystemActions>());
    EXPECT_TRUE(systemActions().powerOff());
}
