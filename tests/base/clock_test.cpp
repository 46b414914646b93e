#include "base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace carrowen::clock {
namespace {

class ClockTest : public ::testing::Test {
protected:
    void TearDown() override {
        clear_manual_time();
        set_time_scale(1.0);
    }
};

TEST_F(ClockTest, ManualTimeStandsStillAndSleepAdvancesIt) {
    set_manual_time(1000.0);
    EXPECT_DOUBLE_EQ(now(), 1000.0);
    EXPECT_TRUE(sleep_for(90.0));
    EXPECT_DOUBLE_EQ(now(), 1090.0);
    advance_manual_time(0.5);
    EXPECT_DOUBLE_EQ(now(), 1090.5);
}

TEST_F(ClockTest, ScaledSleepTakesAFractionOfRealTimeAndNowRunsFaster) {
    set_time_scale(1000.0);
    const double before = now();
    const auto real_start = std::chrono::steady_clock::now();
    EXPECT_TRUE(sleep_for(15.0));
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                      real_start).count();
    EXPECT_LT(real, 5.0);  // 15 s at scale 1000 is 15 ms; generous for a loaded machine
    EXPECT_GE(now() - before, 14.9);
}

TEST_F(ClockTest, CancelledSleepReturnsEarly) {
    std::atomic<int> polls{0};
    EXPECT_FALSE(sleep_for(3600.0, [&] { return ++polls >= 2; }));
    EXPECT_FALSE(sleep_for(3600.0, [] { return true; }));
}

TEST_F(ClockTest, ScaleBelowOneIsTreatedAsRealTime) {
    set_time_scale(0.01);
    EXPECT_DOUBLE_EQ(time_scale(), 1.0);
}

}  // namespace
}  // namespace carrowen::clock
