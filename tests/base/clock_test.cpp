/*
 * Puts threads to sleep under real, scaled and manual time and checks when they wake, why, and
 * what now() reads afterwards. Manual time moves when sleepers carry it to a deadline, or by
 * advance_manual_time and jump_time; while a ManualTimeHold is in force the sleepers cannot move
 * it themselves. The threaded tests therefore take a hold, start their threads, wait for them with
 * wait_for_manual_sleepers and only then act. Mode and scale outlive a test body, so the fixture
 * puts both back.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread_group.h"

namespace carrowen::clock {
namespace {

class ClockTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends the test early; without it the next test would start on a
    // standing or sped-up clock.
    void TearDown() override {
        clear_manual_time();
        set_time_scale(1.0);
    }
};

TEST_F(ClockTest, ManualTimeStandsStillAndSleepAdvancesIt) {
    set_manual_time(1000.0);
    EXPECT_DOUBLE_EQ(now(), 1000.0);
    // The only sleeper carries manual time to its own deadline: 1000 + 90 = 1090.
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
    // now() must run 1000 times faster as well, so that about 15 ms of real time reads as 15 s;
    // 0.1 s is left for rounding.
    EXPECT_GE(now() - before, 14.9);
}

TEST_F(ClockTest, CancelledSleepReturnsEarly) {
    std::atomic<int> polls{0};
    // The callback is asked more than once: the first poll gives 1 and the sleep goes on, the
    // second gives 2 and ends it with false. The next call is cancelled by its first poll.
    EXPECT_FALSE(sleep_for(3600.0, [&] { return ++polls >= 2; }));
    EXPECT_FALSE(sleep_for(3600.0, [] { return true; }));
}

// Measured on steady_clock, not now(), so the result is real time whatever the scale or manual
// mode.
double real_seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(ClockTest, EightSleepersSharingOneDeadlineMoveManualTimeOnceToIt) {
    set_manual_time(1000.0);
    std::mutex lock;
    std::vector<double> woke_at;
    {
        ThreadGroup workers;
        for (int i = 0; i < 8; ++i) {
            workers.start("worker-" + std::to_string(i), [&](std::stop_token stop) {
                // The deadline is absolute, so a worker that starts after the others have moved
                // time to 1090 finds it reached and returns true.
                EXPECT_TRUE(sleep_until(1090.0, stop));
                // Eight threads append to the same vector.
                std::lock_guard guard(lock);
                woke_at.push_back(now());
            });
        }
        workers.join();  // without a stop: they must wake by time alone
    }
    EXPECT_DOUBLE_EQ(now(), 1090.0);  // not 1000 + 8 * 90
    ASSERT_EQ(woke_at.size(), 8u);
    for (double t : woke_at) EXPECT_DOUBLE_EQ(t, 1090.0);
}

TEST_F(ClockTest, StaggeredManualDeadlinesWakeInOrderEachAtItsTime) {
    set_manual_time(0.0);
    const std::vector<double> deadlines = {30.0, 10.0, 20.0, 10.0, 25.0};
    std::mutex lock;
    std::vector<double> woke_at;
    {
        ThreadGroup sleepers;
        {
            // Without this hold the first sleeper to arrive would carry time to its own deadline,
            // say 30, before the one for 10 had started. It ends with the inner block, before
            // join(), or nobody would wake.
            ManualTimeHold line_up;  // nothing moves until all of them sleep
            for (std::size_t i = 0; i < deadlines.size(); ++i) {
                sleepers.start("sleeper-" + std::to_string(i), [&, i](std::stop_token stop) {
                    // Taken before the sleep and kept until the lambda ends, so time cannot go on
                    // to the next deadline between waking and reading now().
                    ManualTimeHold busy;  // time waits while this thread records its wake-up
                    EXPECT_TRUE(sleep_until(deadlines[i], stop));
                    std::lock_guard guard(lock);
                    woke_at.push_back(now());
                });
            }
            ASSERT_TRUE(wait_for_manual_sleepers(deadlines.size(), 30.0));
            EXPECT_DOUBLE_EQ(now(), 0.0);
        }
        sleepers.join();
    }
    // Both sleepers for 10.0 appear: equal deadlines wake at the same time, and neither is lost.
    EXPECT_EQ(woke_at, (std::vector<double>{10.0, 10.0, 20.0, 25.0, 30.0}));
}

TEST_F(ClockTest, AdvancingManualTimeWakesOnlyTheDueSleepers) {
    set_manual_time(0.0);
    // Declared before the groups, so it is released only after their threads have been joined.
    ManualTimeHold hold;
    std::atomic<bool> early_woke{false};
    std::atomic<bool> late_woke{false};
    ThreadGroup early;
    ThreadGroup late;
    early.start("early", [&](std::stop_token stop) { early_woke = sleep_until(5.0, stop); });
    late.start("late", [&](std::stop_token stop) { late_woke = sleep_until(50.0, stop); });
    ASSERT_TRUE(wait_for_manual_sleepers(2, 30.0));
    // A move by hand works in spite of the hold: 0 + 6 passes the deadline at 5 but not the one at
    // 50.
    advance_manual_time(6.0);
    early.join();
    EXPECT_TRUE(early_woke);
    // Only the stop can end this sleep, which is why sleep_until gives false.
    late.request_stop();
    late.join();
    EXPECT_FALSE(late_woke);
    EXPECT_DOUBLE_EQ(now(), 6.0);  // the stopped sleeper moved nothing
}

// Stop wakes a sleeper at once, whatever the mode; nothing here waits out the hour.
TEST_F(ClockTest, StopWakesASleeperPromptlyInRealAndManualTime) {
    for (const bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual" : "real");
        std::unique_ptr<ManualTimeHold> hold;
        if (manual) {
            set_manual_time(0.0);
            hold = std::make_unique<ManualTimeHold>();  // keep time from reaching the deadline
        }
        std::stop_source stop;
        // Starts as true, so only a sleep that was cut short can turn it to false.
        std::atomic<bool> slept_fully{true};
        const auto start = std::chrono::steady_clock::now();
        {
            ThreadGroup group;
            // Sleeps on the outer `stop`, not on the group's token, so it is the request below
            // that wakes it and not the group's destructor.
            group.start("sleeper", [&](std::stop_token) { slept_fully = sleep_for(3600.0, stop.get_token()); });
            if (manual) {
                ASSERT_TRUE(wait_for_manual_sleepers(1, 30.0));
            } else {
                // Gives the thread a moment to fall asleep. If it has not by then, it finds the
                // token already stopped and the result is the same.
                sleep_for(0.05);
            }
            stop.request_stop();
        }
        EXPECT_FALSE(slept_fully);
        EXPECT_LT(real_seconds_since(start), 60.0);
        // The hold goes before manual time is cleared, so the next round starts from a plain
        // clock.
        hold.reset();
        clear_manual_time();
    }
    // The source is gone when the sleep begins, but a token keeps a stop that was already
    // requested, so this returns false.
    EXPECT_FALSE(sleep_until(now() + 3600.0, [] {
        std::stop_source already;
        already.request_stop();
        return already.get_token();
    }()));
}

TEST_F(ClockTest, AJumpWakesTheSleepersItCarriedPastTheirDeadlineInRealAndManualTime) {
    for (const bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual" : "real");
        std::unique_ptr<ManualTimeHold> hold;
        if (manual) {
            set_manual_time(1000.0);
            hold = std::make_unique<ManualTimeHold>();  // only the jump moves time
        }
        const double before = now();
        std::atomic<bool> woke{false};
        {
            ThreadGroup group;
            const double deadline = before + 3600.0;  // fixed before the jump, whenever the thread starts
            group.start("sleeper", [&](std::stop_token stop) { woke = sleep_until(deadline, stop); });
            // Real time needs no line-up: a thread that starts after the jump finds its fixed
            // deadline already past.
            if (manual) {
                ASSERT_TRUE(wait_for_manual_sleepers(1, 30.0));
            }
            jump_time(8 * 3600.0);  // a night asleep; the sleeper's hour is long over
            group.join();           // without a stop: the jump alone ends the sleep
        }
        EXPECT_TRUE(woke);
        EXPECT_GE(now() - before, 8 * 3600.0);
        hold.reset();
        clear_manual_time();
    }
}

TEST_F(ClockTest, TimeScaleDividesStopTokenSleeps) {
    set_time_scale(1000.0);
    const double before = now();
    const auto real_start = std::chrono::steady_clock::now();
    // The source disappears without a stop, so the token can never ask for one and the sleep has
    // to end by time.
    EXPECT_TRUE(sleep_until(before + 15.0, std::stop_source().get_token()));
    EXPECT_LT(real_seconds_since(real_start), 5.0);  // 15 ms of real time; generous
    EXPECT_GE(now(), before + 15.0);
}

TEST_F(ClockTest, WaitRealEndsOnReadyStopOrTimeout) {
    std::mutex lock;
    std::condition_variable_any cv;
    bool ready = false;
    std::unique_lock guard(lock);
    // Nobody notifies cv, so each call must return by itself: this one by its 50 ms timeout, the
    // next by a stop requested beforehand, the last because `ready` already holds. Only the last
    // gives true.
    EXPECT_FALSE(wait_real(cv, guard, 0.05, {}, [&] { return ready; }));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(wait_real(cv, guard, -1, stop.get_token(), [&] { return ready; }));
    ready = true;
    EXPECT_TRUE(wait_real(cv, guard, -1, {}, [&] { return ready; }));
}

TEST_F(ClockTest, ScaleBelowOneIsTreatedAsRealTime) {
    // Scales only speed time up; 0.01 would stretch a sleep a hundredfold, so it is raised to 1.0.
    set_time_scale(0.01);
    EXPECT_DOUBLE_EQ(time_scale(), 1.0);
}

}  // namespace
}  // namespace carrowen::clock
