// The temperature path through the cycle: a thermal camera gets the saved temperature regions as
// its measurement rules when its station is built, and each detection judges the temperature the
// camera measured in a region against that region's low and high alarm.

#include "cameras/thermal/SimulatedThermalCamera.h"
#include "inspection/InspectionResult.h"
#include "params/DetectParams.h"
#include "params/SystemParams.h"
#include "regions/ClustomRect.h"
#include "support/CycleRig.h"
#include "support/TestWorkdir.h"

#include <gtest/gtest.h>

using namespace mm;
using mmtest::CycleRig;

TEST(ThermalCycle, ATemperatureRegionIsJudgedAgainstItsLimitsWithWhatTheCameraMeasured) {
    const struct {
        float celsius;
        bool ok;
        const char* what;
    } cases[] = {
        {150, true, "inside 100..200"},
        {250, false, "above the high alarm"},
        {50, false, "below the low alarm"},
    };
    const QRect hot(40, 30, 40, 30);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mmtest::TestWorkdir workdir;
        CycleRig rig;
        liveParams().debounceTime = 0;
        liveParams().trigInDelay[0] = 1;
        liveParams().trigInDelay[1] = 1;
        SimulatedThermalCamera camera(CameraInfo(), mmtest::kRigWidth, mmtest::kRigHeight, 20);
        ASSERT_TRUE(camera.open());
        camera.setAmbient(25);
        camera.setSceneTemperature(hot, c.celsius);
        ASSERT_TRUE(camera.startGrab());
        // The product detection measures the region's centre, the mold detection its maximum.
        rig.regionsHook = [&](DetectParams& p) {
            p.clearRegions(0);
            p.clearRegions(1);
            for (int d = 0; d < 2; ++d)
                ASSERT_TRUE(p.appendRegion(d, new ClustomRect(hot), packHalves(95, 0), packHalves(100, 2),
                                           packHalves(200, 26), FunctionTemperature));
        };
        rig.build(1, QString(), true, {&camera});
        EXPECT_EQ(camera.ruleCount(), 2) << "the station handed its temperature regions over";

        rig.feedInputs(0x001);
        rig.feedInputs(0x000);
        ASSERT_TRUE(rig.waitUntil([&] { return !rig.detections.empty(); }));
        EXPECT_EQ(rig.detections.front(), (std::pair<int, bool>(0, c.ok)));
        EXPECT_EQ(rig.stations[0]->result().regionValue[size_t(regionSlot(0, 0))], int(c.celsius));
        camera.stopGrab();
    }
}
