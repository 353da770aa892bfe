#pragma once
// Each IO test starts from initial settings with every output idle open and clean IO words.

#include "io/IoWords.h"
#include "params/SystemParams.h"

#include <gtest/gtest.h>

namespace mmtest {

class IoTest : public ::testing::Test {
protected:
    void SetUp() override {
        mm::liveParams().reset();
        for (int& v : mm::liveParams().outInitState) v = 0;
        mm::resetIoWords();
    }
    void TearDown() override {
        mm::liveParams().reset();
        mm::resetIoWords();
    }
};

}  // namespace mmtest
