#include <gtest/gtest.h>

#include "base/clock.h"
#include "core/transfer/active_clock.h"
#include "core/transfer/speed_meter.h"

namespace carrowen::core {
namespace {

constexpr double T = 1700000000.0;

class ManualClock : public ::testing::Test {
protected:
    ManualClock() { clock::set_manual_time(T); }
    ~ManualClock() override { clock::clear_manual_time(); }
    static void at(double seconds) { clock::set_manual_time(T + seconds); }
};

using SpeedMeterTest = ManualClock;

TEST_F(SpeedMeterTest, NeedsTwoSamples) {
    SpeedMeter meter;
    EXPECT_EQ(meter.rate(), 0.0);
    meter.add(5000);
    at(3);
    EXPECT_EQ(meter.rate(), 0.0);
}

TEST_F(SpeedMeterTest, SpanRunsToNowSoTheRateSinksWithoutSamples) {
    SpeedMeter meter;
    meter.add(0);
    at(2);
    meter.add(2000000);
    EXPECT_DOUBLE_EQ(meter.rate(), 1000000.0);
    at(4);
    EXPECT_DOUBLE_EQ(meter.rate(), 500000.0);
}

TEST_F(SpeedMeterTest, SamplesAtTheSameInstantGiveZero) {
    SpeedMeter meter;
    meter.add(0);
    meter.add(1000);
    EXPECT_EQ(meter.rate(), 0.0);
}

TEST_F(SpeedMeterTest, FallingTotalNeverGivesANegativeRate) {
    SpeedMeter meter;
    meter.add(5000);
    at(1);
    meter.add(1000);
    EXPECT_EQ(meter.rate(), 0.0);
}

TEST_F(SpeedMeterTest, OldSamplesLeaveTheWindow) {
    SpeedMeter meter(8.0);
    meter.add(0);          // t=0: dropped once a sample arrives more than 8 s later
    at(5);
    meter.add(1000000);    // t=5: still within 8 s of t=10
    at(10);
    meter.add(6000000);
    // Oldest sample now (5, 1,000,000): 5,000,000 bytes over 5 seconds.
    EXPECT_DOUBLE_EQ(meter.rate(), 1000000.0);
}

TEST_F(SpeedMeterTest, TwoSamplesStayHoweverOld) {
    SpeedMeter meter(8.0);
    meter.add(0);
    at(100);
    meter.add(1000);
    at(200);
    meter.add(3000);
    // The first two are both older than the window; only one of them may go.
    EXPECT_DOUBLE_EQ(meter.rate(), 2000.0 / 100.0);
}

TEST_F(SpeedMeterTest, ResetStartsAfresh) {
    SpeedMeter meter;
    meter.add(0);
    at(1);
    meter.add(1000);
    meter.reset();
    EXPECT_EQ(meter.rate(), 0.0);
    meter.add(1000);
    at(2);
    meter.add(5000);
    EXPECT_DOUBLE_EQ(meter.rate(), 4000.0);
}

TEST_F(SpeedMeterTest, DefaultWindowIsEightSeconds) { EXPECT_EQ(SpeedMeter().window(), 8.0); }

using ActiveClockTest = ManualClock;

TEST_F(ActiveClockTest, LeavesOutPauses) {
    ActiveClock active;
    at(10);
    active.pause();
    at(12);
    active.pause();  // second pause: no effect, the pause still counts from 10
    at(15);
    EXPECT_DOUBLE_EQ(active.elapsed(), 10.0);
    at(18);
    EXPECT_DOUBLE_EQ(active.elapsed(), 10.0);  // does not grow during a pause
    active.resume();
    at(20);
    EXPECT_DOUBLE_EQ(active.elapsed(), 12.0);
    active.resume();  // resume while running: no effect
    at(25);
    EXPECT_DOUBLE_EQ(active.elapsed(), 17.0);
}

TEST_F(ActiveClockTest, SeveralPausesAddUp) {
    ActiveClock active;
    at(1);
    active.pause();
    at(3);
    active.resume();
    at(4);
    active.pause();
    at(7);
    active.resume();
    at(10);
    EXPECT_DOUBLE_EQ(active.elapsed(), 5.0);
}

TEST_F(ActiveClockTest, RestartForgetsEverything) {
    ActiveClock active;
    at(5);
    active.pause();
    at(50);
    active.restart();
    EXPECT_EQ(active.elapsed(), 0.0);
    at(53);
    EXPECT_DOUBLE_EQ(active.elapsed(), 3.0);
}

TEST_F(ActiveClockTest, NeverBelowZero) {
    ActiveClock active;
    at(-5);  // the system clock stepped back
    EXPECT_EQ(active.elapsed(), 0.0);
}

}  // namespace
}  // namespace carrowen::core
