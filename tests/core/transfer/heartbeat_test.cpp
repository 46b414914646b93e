#include "core/transfer/heartbeat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "base/clock.h"
#include "base/named_thread.h"
#include "base/thread_group.h"
#include "tests/core/transfer/capture_handler.h"

namespace carrowen::core {
namespace {

using app_logger::Level;

// What the engine would share with its heartbeat: the id of the running transfer and a
// description that may fail. Held by shared pointer so it outlives the test body.
struct Engine {
    // Guards the fields below once the thread runs, since the callbacks write them there while the
    // test body reads them.
    std::mutex lock;
    std::condition_variable changed;
    std::optional<std::string> current;
    // Counts id requests made after one has already returned a different id; a loop that ends at
    // the first mismatch leaves it at 0.
    int id_checks_after_stop = 0;
    bool stopped = false;
    std::vector<double> described_at;
    std::vector<std::string> thread_names;
    // How many of the next descriptions throw; set before the thread starts.
    int failures_left = 0;

    // Doesn't notify, because the condition variable announces that the heartbeat has seen the
    // change, not that the change was made.
    void set_current(std::optional<std::string> id) {
        std::lock_guard guard(lock);
        current = std::move(id);
    }
    // The limit is 20 real seconds, unaffected by the clock scale. The predicate also covers a
    // stop that came before the wait; false means the time ran out.
    bool wait_stopped() {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return stopped; });
    }
};

class HeartbeatTest : public ::testing::Test {
protected:
    HeartbeatTest() {
        // Failed descriptions are logged at Debug, so the level has to let them through.
        area.set_level(Level::Debug);
        context->set_transfer_id("U-090000-0a0b");
        clock::set_time_scale(100);  // the 15-second interval takes 150 ms
    }
    ~HeartbeatTest() override { clock::set_time_scale(1); }

    void start(const std::string& id, double interval = 15.0) { start_with(log, id, interval); }

    void start_with(const TransferLog& adapter, const std::string& id, double interval) {
        // Must come before the start, or the first id check could find no match and end the loop.
        engine->set_current(id);
        auto current_id = [engine = engine, id] {
            std::lock_guard guard(engine->lock);
            // Tested before the flag is set below, so the call that first finds the mismatch is
            // not counted itself.
            if (engine->stopped) ++engine->id_checks_after_stop;
            // An empty optional differs from every id, so a finished transfer and a newer one take
            // the same path.
            if (engine->current != id) {
                engine->stopped = true;
                engine->changed.notify_all();
            }
            return engine->current;
        };
        auto describe = [engine = engine] {
            std::lock_guard guard(engine->lock);
            // Recorded before the possible throw, so failed attempts are counted too.
            engine->described_at.push_back(clock::now());
            engine->thread_names.push_back(current_thread_name());
            if (engine->failures_left > 0) {
                --engine->failures_left;
                throw std::runtime_error("state unavailable");
            }
            return "3 of 10 files";
        };
        // Taken before the thread exists, so the first measured gap can't come out shorter than
        // the real wait.
        started_at = clock::now();
        start_heartbeat(group, adapter, id, current_id, describe, interval);
    }

    app_logger::Logger& area = app_logger::get_logger("download");
    testing::ScopedCapture capture{area};
    std::shared_ptr<LogContext> context = std::make_shared<LogContext>();
    TransferLog log{area, context};
    std::shared_ptr<Engine> engine = std::make_shared<Engine>();
    double started_at = 0;
    ThreadGroup group;  // the job's; last member, so it is joined first
};

TEST_F(HeartbeatTest, LogsEveryIntervalUntilANewerTransferStarts) {
    start("U-090000-0a0b");
    ASSERT_TRUE(capture->wait_for(2));
    engine->set_current("U-090100-0c0d");  // a newer transfer of the same engine
    ASSERT_TRUE(engine->wait_stopped());

    std::vector<double> times;
    {
        std::lock_guard guard(engine->lock);
        times = engine->described_at;
        EXPECT_EQ(engine->thread_names.front(), "heartbeat-U-090000-0a0b");
    }
    // Sleeps are at least the interval; small slack for the scaled clock's rounding.
    ASSERT_GE(times.size(), 2u);
    // The first line comes after a full interval, not right at the start.
    EXPECT_GE(times[0] - started_at, 15.0 - 0.5);
    EXPECT_GE(times[1] - times[0], 15.0 - 0.5);
    for (const auto& line : capture->lines()) {
        EXPECT_EQ(line.level, Level::Info);
        EXPECT_EQ(line.message, "[U-090000-0a0b] Heartbeat: 3 of 10 files");
    }

    // Nothing more after the stop: the thread asked for the id for the last time.
    const std::size_t lines = capture->lines().size();
    // Three intervals are 45 scaled seconds, 450 ms of real time, enough for a loop still running
    // to show itself.
    clock::sleep_for(3 * 15.0);
    EXPECT_EQ(capture->lines().size(), lines);
    std::lock_guard guard(engine->lock);
    EXPECT_EQ(engine->id_checks_after_stop, 0);
}

TEST_F(HeartbeatTest, StoppingTheJobsGroupEndsTheWaitAtOnce) {
    start("U-090000-0a0b", 3600.0);  // an hour even at scale 100 would be 36 s
    group.request_stop();
    group.join();
    // A stop request during the wait ends the thread without a last description or line.
    EXPECT_TRUE(capture->lines().empty());
    std::lock_guard guard(engine->lock);
    EXPECT_TRUE(engine->described_at.empty());
}

TEST_F(HeartbeatTest, StopsWhenTheTransferFinished) {
    start("U-090000-0a0b", 1.0);
    ASSERT_TRUE(capture->wait_for(1));
    engine->set_current(std::nullopt);
    ASSERT_TRUE(engine->wait_stopped());
}

TEST_F(HeartbeatTest, FailingDescriptionIsLoggedAtDebugAndTheLoopGoesOn) {
    engine->failures_left = 1;
    start("U-090000-0a0b", 1.0);
    // Waits for both outcomes: the failed attempt gives the first line, the next interval the
    // second.
    ASSERT_TRUE(capture->wait_for(2));
    engine->set_current(std::nullopt);
    ASSERT_TRUE(engine->wait_stopped());

    const auto lines = capture->lines();
    EXPECT_EQ(lines[0].level, Level::Debug);
    EXPECT_EQ(lines[0].message, "[U-090000-0a0b] Heartbeat failed: state unavailable");
    EXPECT_EQ(lines[1].level, Level::Info);
    EXPECT_EQ(lines[1].message, "[U-090000-0a0b] Heartbeat: 3 of 10 files");
}

// The first line is due 10 ms of real time after the start, when the adapter has left its scope,
// so the thread can't rely on a reference to it. The logger and context it uses belong to the
// fixture and live on.
TEST_F(HeartbeatTest, KeepsItsOwnCopyOfTheAdapter) {
    {
        const TransferLog temporary{area, context};  // gone right after the start
        start_with(temporary, "U-090000-0a0b", 1.0);
    }
    ASSERT_TRUE(capture->wait_for(1));
    EXPECT_EQ(capture->lines()[0].message, "[U-090000-0a0b] Heartbeat: 3 of 10 files");
    engine->set_current(std::nullopt);
    ASSERT_TRUE(engine->wait_stopped());
}

}  // namespace
}  // namespace carrowen::core
