#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "core/transfer/bandwidth_limit.h"

namespace carrowen::core {
namespace {

constexpr double MBPS_1 = 125000;  // bytes per second of 1 Mbps
constexpr std::int64_t PIECE = 16384;

// The clock module's manual time from a local moment: a test's waits then take no real time.
class LimitClock : public ::testing::Test {
protected:
    ~LimitClock() override { clock::clear_manual_time(); }
    // 2027-01-04 is a Monday.
    static double local_moment(int day_of_january, int hour, int minute, int second) {
        std::tm local{};
        local.tm_year = 2027 - 1900;
        local.tm_mon = 0;
        local.tm_mday = day_of_january;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        local.tm_isdst = -1;
        return static_cast<double>(std::mktime(&local));
    }
    static void start_at(double moment) { clock::set_manual_time(moment); }
};

// `workers` threads pass `pieces` pieces each through one limit; the clock time they took.
double pass_on_threads(BandwidthLimit& limit, int workers, int pieces, std::atomic<std::int64_t>* passed = nullptr) {
    const double start = clock::now();
    std::vector<std::jthread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            // Busy between its sleeps, so that manual time moves only when every worker waits.
            const clock::ManualTimeHold busy;
            for (int i = 0; i < pieces; ++i) {
                limit.pass(PIECE, {});
                if (passed) *passed += PIECE;
            }
        });
    }
    threads.clear();
    return clock::now() - start;
}

TEST_F(LimitClock, WorkersShareOneLimit) {
    const double burst = LIMIT_MIN_BURST;  // above a quarter second of 1 Mbps
    for (const int workers : {1, 4, 8}) {
        SCOPED_TRACE(workers);
        start_at(local_moment(4, 12, 0, 0));
        BandwidthLimit limit([] { return BandwidthRule{1, LimitDays::Always, 8, 18}; });
        const int pieces = 64 / workers;
        const double took = pass_on_threads(limit, workers, pieces);
        const double total = static_cast<double>(PIECE) * pieces * workers;
        // As many bytes in that time as one worker alone would get: the line is shared.
        EXPECT_NEAR(took, (total - burst) / MBPS_1, 0.01);
        clock::clear_manual_time();
    }
}

// A settings store whose first read hangs until the test lets it go; the test sees who is
// inside and who is done.
class HeldFirstRead {
public:
    BandwidthRule read() {
        std::unique_lock guard(lock_);
        reading_ = true;
        changed_.notify_all();
        clock::wait_real(changed_, guard, 10, {}, [this] { return released_; });
        return BandwidthRule{1, LimitDays::Always, 8, 18};
    }
    bool wait_reading() { return wait([this] { return reading_; }, 10); }
    void release() { set(released_); }
    void done() { set(done_); }
    // Real time on purpose: a worker that (wrongly) does not wait for the read is given a
    // moment to come back; one that waits is let go after it.
    bool wait_done(double real_seconds) { return wait([this] { return done_; }, real_seconds); }

private:
    bool wait(const std::function<bool()>& ready, double real_seconds) {
        std::unique_lock guard(lock_);
        return clock::wait_real(changed_, guard, real_seconds, {}, ready);
    }
    void set(bool& flag) {
        std::lock_guard guard(lock_);
        flag = true;
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable_any changed_;
    bool reading_ = false;
    bool released_ = false;
    bool done_ = false;
};

// The first read of the rule is slow (the settings store is busy): the workers that come
// meanwhile wait for it rather than pass unlimited, and a cancelled one leaves at once.
TEST_F(LimitClock, WorkersWaitForTheFirstRead) {
    start_at(local_moment(4, 12, 0, 0));
    HeldFirstRead store;
    BandwidthLimit limit([&store] { return store.read(); });
    std::jthread reader([&limit] { limit.shown(); });
    ASSERT_TRUE(store.wait_reading());

    std::stop_source stop;
    stop.request_stop();
    limit.pass(1 << 20, stop.get_token());  // returns, not held by the read

    double took = -1;
    std::jthread worker([&] {
        const double start = clock::now();
        limit.pass(1 << 20, {});
        took = clock::now() - start;
        store.done();
    });
    EXPECT_FALSE(store.wait_done(0.1));
    store.release();
    worker.join();
    EXPECT_NEAR(took, ((1 << 20) - LIMIT_MIN_BURST) / MBPS_1, 0.01);
}

TEST_F(LimitClock, NoRuleOrNoLimitNeverWaits) {
    start_at(local_moment(4, 12, 0, 0));
    BandwidthLimit unset;
    BandwidthLimit off([] { return BandwidthRule{}; });
    EXPECT_EQ(pass_on_threads(unset, 4, 100), 0.0);
    EXPECT_EQ(pass_on_threads(off, 4, 100), 0.0);
    EXPECT_EQ(off.shown().text(), "");
}

TEST_F(LimitClock, AChangedSettingHoldsWithinHalfASecond) {
    start_at(local_moment(4, 12, 0, 0));
    const double start = clock::now();
    // The person raises the limit from 1 MB/s to 10 MB/s two seconds into the job.
    BandwidthLimit limit([start] {
        return BandwidthRule{clock::now() < start + 2.0 ? 8 : 80, LimitDays::Always, 8, 18};
    });
    std::atomic<std::int64_t> passed{0};
    const double took = pass_on_threads(limit, 2, 600, &passed);
    // 19.7 MB: the first 2 s at 1 MB/s (plus the first burst), the rest at 10 MB/s, once read.
    const double total = static_cast<double>(passed);
    const double first = 2.0 * 1e6 + 250000;
    const double fastest = 2.0 + (total - first) / 1e7;
    EXPECT_GE(took, fastest - 0.01);
    EXPECT_LE(took, fastest + LIMIT_REREAD_SECONDS + 0.01);
    EXPECT_EQ(limit.shown().text(), "Limited to 80 Mbps");
}

TEST_F(LimitClock, ALimitEndingDuringAJobFreesTheRest) {
    start_at(local_moment(4, 17, 59, 58));  // Monday
    BandwidthLimit limit([] { return BandwidthRule{1, LimitDays::Weekdays, 8, 18}; });
    EXPECT_EQ(limit.shown().text(), "Limited to 1 Mbps until 18:00");
    std::atomic<std::int64_t> passed{0};
    const double took = pass_on_threads(limit, 2, 200, &passed);
    // 2 s at 1 Mbps and the first burst, then the other 6.2 MB without waiting: once limited
    // throughout it would take 51 s.
    EXPECT_GE(took, 2.0);
    EXPECT_LE(took, 2.0 + LIMIT_REREAD_SECONDS + 0.01);
    EXPECT_EQ(limit.shown().text(), "");
}

TEST_F(LimitClock, ALimitStartingDuringAJobAndAClockJump) {
    start_at(local_moment(4, 7, 59, 0));  // Monday before the hours
    BandwidthLimit limit([] { return BandwidthRule{1, LimitDays::Weekdays, 8, 18}; });
    EXPECT_EQ(pass_on_threads(limit, 1, 100), 0.0);
    EXPECT_EQ(limit.shown().text(), "");
    // The computer's clock moves on past 08:00 (a wake from sleep, a corrected clock).
    clock::jump_time(61);
    EXPECT_EQ(limit.shown().text(), "Limited to 1 Mbps until 18:00");
    const double took = pass_on_threads(limit, 1, 100);
    EXPECT_NEAR(took, (100.0 * PIECE - LIMIT_MIN_BURST) / MBPS_1, 0.01);
}

TEST_F(LimitClock, TheWeeksEndInsideANightLimit) {
    // Sunday 23:59:59: the weekend's night limit runs on into Monday morning.
    start_at(local_moment(3, 23, 59, 59));
    BandwidthLimit limit([] { return BandwidthRule{1, LimitDays::Weekends, 22, 6}; });
    EXPECT_EQ(limit.shown().text(), "Limited to 1 Mbps until 06:00");
    clock::advance_manual_time(2);
    EXPECT_EQ(limit.shown().text(), "Limited to 1 Mbps until 06:00");
    clock::advance_manual_time(6 * 3600.0);
    EXPECT_EQ(limit.shown().text(), "");
}

// A worker waiting for the limit leaves at once when the job is cancelled, and within one
// wait slice when it is paused, not when its bytes would have been due.
TEST_F(LimitClock, CancelAndPauseCutAWaitShort) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "pause");
        start_at(local_moment(4, 12, 0, 0));
        BandwidthLimit limit([] { return BandwidthRule{1, LimitDays::Always, 8, 18}; });
        limit.pass(1 << 20, {});  // a debt of 8 s
        std::stop_source stop;
        std::atomic<bool> paused{false};
        std::atomic<bool> returned{false};
        const double start = clock::now();
        {
            const clock::ManualTimeHold hold;  // time stands still until the test moves it
            std::jthread worker([&] {
                limit.pass(PIECE, stop.get_token(), [&] { return paused.load(); });
                returned = true;
            });
            ASSERT_TRUE(clock::wait_for_manual_sleepers(1, 10));
            if (cancel) {
                stop.request_stop();
            } else {
                paused = true;
                clock::advance_manual_time(LIMIT_WAIT_SLICE);
            }
        }
        EXPECT_TRUE(returned);
        EXPECT_LE(clock::now() - start, LIMIT_WAIT_SLICE + 1e-6);
        clock::clear_manual_time();
    }
}

}  // namespace
}  // namespace carrowen::core
