#pragma once
// Each IO test starts from initial settings with every output idle open.

#include "io/SignalState.h"
#include "params/SystemParams.h"

#include <gtest/gtest.h>

namespace mmtest {

class IoTest : public ::testing::Test {
protected:
    void SetUp() override {
        mm::liveParams().reset();
        for (int& v : mm::liveParams().outInitState) v = 0;
    }
    void TearDown() override { mm::liveParams().reset(); }
    // The signal rules with the settings the test has put into the live parameters.
    static mm::SignalState signalsFromLive() { return mm::SignalState(mm::IoSignalSettings::from(mm::liveParams())); }
};

}  // namespace mmtest
