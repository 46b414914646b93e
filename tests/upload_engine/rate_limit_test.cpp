// Limit waits: how long a file waits, and how the workers of a job wait out one limit together.

#include "upload_engine/rate_limit_gate.h"
#include "upload_engine/rate_limit_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "base/clock.h"
#include "base/thread_group.h"
#include "tests/upload_engine/recording_page.h"

namespace carrowen::upload {
namespace {

using testing::LoggedPage;

constexpr double T = 1'700'000'000.0;

// The wait is 90 times 1.5 to the power of the round, cut to whole seconds and capped at 86400. It
// is worked out from the power and not from the previous entry: round 4 gives 455.6 and so 455,
// where 303 times 1.5 would give 454. Round 17 would be over 88000 and meets the cap.
TEST(RateLimitWait, ComputedRoundsAndRetryAfter) {
    const std::vector<std::int64_t> by_round = {90,   135,  202,   303,   455,   683,   1025,  1537,  2306,
                                                3459, 5189, 7784,  11677, 17515, 26273, 39410, 59115, 86400};
    for (int round = 0; round < static_cast<int>(by_round.size()); ++round)
        EXPECT_EQ(compute_rate_limit_wait_seconds(std::nullopt, round), by_round[round]) << round;
    // A negative round counts as round 0.
    EXPECT_EQ(compute_rate_limit_wait_seconds(std::nullopt, -3), 90);
    // A round far past the cap still gives the cap (the power overflows to infinity).
    EXPECT_EQ(compute_rate_limit_wait_seconds(std::nullopt, 5000), 86400);

    // A Retry-After from Drive replaces the computed wait, whatever the round: 30 is raised to the
    // minimum of 60, 600 is taken as it is, and 3'000'000 is cut to a cap of its own, higher than
    // the one for computed waits.
    EXPECT_EQ(compute_rate_limit_wait_seconds(30, 4), 60);
    EXPECT_EQ(compute_rate_limit_wait_seconds(600, 4), 600);
    EXPECT_EQ(compute_rate_limit_wait_seconds(3'000'000, 0), 1'209'600);
    EXPECT_EQ(compute_rate_limit_wait_seconds(0, 1), 135);  // 0 (a past date) falls back
}

// A limit is no fault of the file, so the wait sets failed_attempts back from 2 to 0. The round is
// counted separately and goes up with each call, giving 90, 135 and 202.
TEST(RateLimitWait, RoundGrowsPerFileAndNeverUsesUpAnAttempt) {
    FileRetryCounters file;
    file.failed_attempts = 2;
    EXPECT_EQ(file.next_limit_wait(std::nullopt, false), 90);
    EXPECT_EQ(file.failed_attempts, 0);
    EXPECT_EQ(file.next_limit_wait(std::nullopt, false), 135);
    EXPECT_EQ(file.next_limit_wait(std::nullopt, false), 202);
    EXPECT_EQ(file.limit_round, 3);
    // The daily floor, also on top of a short Retry-After; the round still moves on.
    EXPECT_EQ(file.next_limit_wait(120, true), 1800);
    EXPECT_EQ(file.limit_round, 4);
    EXPECT_EQ(file.next_limit_wait(std::nullopt, true), 1800);  // 683 < 1800
    // Each file starts at round 0.
    FileRetryCounters next;
    EXPECT_EQ(next.next_limit_wait(std::nullopt, false), 90);
}

// Runs the gate on a manual clock that starts at T, so waits of minutes pass at once and end times
// can be compared exactly. The counter is atomic because the callback runs on the worker threads.
class RateLimitGateTest : public ::testing::Test {
protected:
    RateLimitGateTest() { clock::set_manual_time(T); }
    ~RateLimitGateTest() override { clock::clear_manual_time(); }

    // The seconds are the third argument of the event, after the title and the message.
    std::vector<std::int64_t> announced_seconds() const {
        std::vector<std::int64_t> out;
        for (const auto& event : out_.page.named("onDriveUploadLimit")) out.push_back(event.arguments[2]);
        return out;
    }

    LoggedPage out_;
    std::atomic<int> wait_ends_{0};
    RateLimitGate gate_{out_.log, [this] { ++wait_ends_; }};
};

// Eight workers meet the limit at the same moment. They must share one deadline, so the clock ends
// at T + 90 and not at T + 720, but each worker announces its own wait and its own end.
TEST_F(RateLimitGateTest, EightWorkersShareOneWait) {
    ThreadGroup workers;
    {
        clock::ManualTimeHold hold;  // time stays put until all eight wait
        for (int i = 0; i < 8; ++i)
            workers.start("upload-worker-" + std::to_string(i),
                          [this](std::stop_token stop) { gate_.notify_and_wait_rate_limit(90, false, stop); });
        ASSERT_TRUE(clock::wait_for_manual_sleepers(8, 30));
        ASSERT_TRUE(gate_.remaining());
        EXPECT_DOUBLE_EQ(*gate_.remaining(), 90);
    }
    // The hold ended with the block above, so time can move on and the waits can finish. Joining
    // inside the block would wait for sleepers whose time never comes.
    workers.join();

    EXPECT_DOUBLE_EQ(clock::now(), T + 90);  // once, not eight times
    EXPECT_EQ(announced_seconds(), std::vector<std::int64_t>(8, 90));
    const auto first = out_.page.named("onDriveUploadLimit").front().arguments;
    EXPECT_EQ(first[0], "Google Drive upload limit");
    EXPECT_EQ(first[1], std::string(RATE_LIMIT_USER_MESSAGE));
    EXPECT_EQ(out_.page.named("onDriveUploadResumed").size(), 8u);
    EXPECT_EQ(wait_ends_, 8);
    EXPECT_FALSE(gate_.remaining());  // the last waiter cleared the deadline
}

// The first worker sets the deadline to T + 90. The second comes at T + 10 and asks for 60
// seconds, which would end at T + 70. The later deadline wins, so the second announces the 80
// seconds that are left and not its own 60. The daily flag changes the text of its own
// announcement.
TEST_F(RateLimitGateTest, LaterWaiterJoinsTheDeadlineInForce) {
    ThreadGroup workers;
    {
        clock::ManualTimeHold hold;
        workers.start("upload-worker-a", [this](std::stop_token stop) { gate_.notify_and_wait_rate_limit(90, false, stop); });
        ASSERT_TRUE(clock::wait_for_manual_sleepers(1, 30));
        clock::advance_manual_time(10);
        workers.start("upload-worker-b", [this](std::stop_token stop) { gate_.notify_and_wait_rate_limit(60, true, stop); });
        ASSERT_TRUE(clock::wait_for_manual_sleepers(2, 30));
    }
    workers.join();
    EXPECT_EQ(announced_seconds(), (std::vector<std::int64_t>{90, 80}));
    const auto daily = out_.page.named("onDriveUploadLimit").back().arguments;
    EXPECT_EQ(daily[0], "Daily upload limit reached");
    EXPECT_EQ(daily[1], std::string(DAILY_LIMIT_MESSAGE));
    EXPECT_DOUBLE_EQ(clock::now(), T + 90);
    EXPECT_FALSE(gate_.remaining());
}

// The opposite case: at T + 10 the second worker asks for 90 seconds, which ends at T + 100 and so
// beyond T + 90. The deadline moves out, the remaining time is 90 again, and the clock ends at T +
// 100.
TEST_F(RateLimitGateTest, LongerLaterWaitMovesTheDeadlineForEveryone) {
    ThreadGroup workers;
    {
        clock::ManualTimeHold hold;
        workers.start("upload-worker-a", [this](std::stop_token stop) { gate_.notify_and_wait_rate_limit(90, false, stop); });
        ASSERT_TRUE(clock::wait_for_manual_sleepers(1, 30));
        clock::advance_manual_time(10);
        workers.start("upload-worker-b", [this](std::stop_token stop) { gate_.notify_and_wait_rate_limit(90, false, stop); });
        ASSERT_TRUE(clock::wait_for_manual_sleepers(2, 30));
        EXPECT_DOUBLE_EQ(*gate_.remaining(), 90);
    }
    workers.join();
    EXPECT_EQ(announced_seconds(), (std::vector<std::int64_t>{90, 90}));
    EXPECT_DOUBLE_EQ(clock::now(), T + 100);
    EXPECT_FALSE(gate_.remaining());  // A woke early and left it; B cleared it
}

// The clock is held for the whole test, so nothing but the stop request can end the wait of 1800
// seconds.
TEST_F(RateLimitGateTest, CancelEndsTheWaitAtOnceAndStillAnnouncesTheEnd) {
    ThreadGroup workers;
    clock::ManualTimeHold hold;  // time never moves in this test
    workers.start("upload-worker", [this](std::stop_token stop) { gate_.notify_and_wait_rate_limit(1800, true, stop); });
    ASSERT_TRUE(clock::wait_for_manual_sleepers(1, 30));
    workers.request_stop();
    workers.join();

    EXPECT_DOUBLE_EQ(clock::now(), T);
    const auto events = out_.page.events();
    // The order is part of the contract with the page: the limit, then the end of the wait, then
    // the log line. A cancelled wait must send the end as well, or the page would go on showing
    // the limit.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "onDriveUploadLimit");
    EXPECT_EQ(events[1].name, "onDriveUploadResumed");
    EXPECT_EQ(events[1].arguments, Json::array());
    EXPECT_EQ(events[2].name, "onTransferLog");
    EXPECT_EQ(events[2].arguments, Json::array({"upload", "Drive limit cleared - resuming upload...", "info"}));
    // A wait cut short leaves the deadline to the others; the next job start clears it.
    ASSERT_TRUE(gate_.remaining());
    gate_.reset();
    EXPECT_FALSE(gate_.remaining());
}

// A wait of 0.2 seconds would be shown as 0 if it were simply cut to whole seconds, so the
// announcement has a minimum of 1. No hold is needed here, because nothing has to be checked while
// the worker sleeps.
TEST_F(RateLimitGateTest, AnnouncesAtLeastOneSecond) {
    ThreadGroup workers;
    workers.start("upload-worker", [this](std::stop_token stop) { gate_.notify_and_wait_rate_limit(0.2, false, stop); });
    workers.join();
    EXPECT_EQ(announced_seconds(), std::vector<std::int64_t>{1});
}

}  // namespace
}  // namespace carrowen::upload
