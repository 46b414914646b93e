/*
 * Runs threads in a ThreadGroup and checks its life cycle: join() waits without stopping,
 * request_stop() signals without waiting, and the destructor does both. Threads may add others to
 * the group while it is being joined. An exception in one thread goes to the process-wide handler
 * and leaves its siblings running. Ended threads stay in the group's size until they are reaped.
 */
#include "base/thread_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "base/clock.h"
#include "base/named_thread.h"

namespace carrowen {
namespace {

TEST(ThreadGroup, JoinWaitsForEveryThreadAndThreadsStartedByThem) {
    ThreadGroup group;
    std::atomic<int> done{0};
    for (int i = 0; i < 4; ++i) {
        group.start("worker-" + std::to_string(i), [&](std::stop_token) {
            clock::sleep_for(0.05);
            // Started from inside a running worker, so join() may already be waiting and has to
            // take in threads added meanwhile.
            group.start("child", [&](std::stop_token) {
                clock::sleep_for(0.05);
                ++done;
            });
            ++done;
        });
    }
    group.join();
    // Four workers and one child each: 4 + 4 = 8.
    EXPECT_EQ(done.load(), 8);
    EXPECT_EQ(group.running(), 0u);
    EXPECT_FALSE(group.stop_requested());
}

TEST(ThreadGroup, StopReachesEveryThreadAndReturnsAtOnce) {
    ThreadGroup group;
    std::atomic<int> stopped{0};
    for (int i = 0; i < 5; ++i) {
        group.start("sleeper", [&](std::stop_token stop) {
            // A sleep cut short by a stop gives false, so the count of 5 shows that no thread
            // slept out its hour.
            if (!clock::sleep_for(3600.0, stop)) ++stopped;
        });
    }
    group.request_stop();  // must not wait for them
    EXPECT_TRUE(group.stop_requested());
    EXPECT_TRUE(group.stop_token().stop_requested());
    group.join();
    EXPECT_EQ(stopped.load(), 5);

    // A thread started after the stop sees it from the beginning.
    std::promise<bool> late;
    group.start("late", [&](std::stop_token stop) { late.set_value(stop.stop_requested()); });
    EXPECT_TRUE(late.get_future().get());
}

TEST(ThreadGroup, DestructorStopsAndJoins) {
    std::atomic<bool> ended{false};
    {
        ThreadGroup group;
        group.start("heartbeat-U-1", [&](std::stop_token stop) {
            // The result is not needed: only the destructor's stop can end this within the test,
            // and `ended` is set before its join returns.
            clock::sleep_for(3600.0, stop);
            ended = true;
        });
    }
    EXPECT_TRUE(ended);
}

TEST(ThreadGroup, EscapingExceptionIsReportedAndEndsOnlyThatThread) {
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> reported;
    set_uncaught_exception_handler([&](const std::string& name, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            // The handler runs on the thread that failed, not on the test's.
            std::lock_guard guard(lock);
            reported.emplace_back(name, e.what());
        }
    });
    std::atomic<bool> sibling_went_on{false};
    {
        ThreadGroup group;
        group.start("heartbeat-D-1", [](std::stop_token) { throw std::runtime_error("boom"); });
        group.start("download-D-1", [&](std::stop_token) {
            // Outlasts the other thread's throw, so the flag shows that this one kept running.
            clock::sleep_for(0.1);
            sibling_went_on = true;
        });
        // After the join no thread can report any more, so `reported` is read below without the
        // lock.
        group.join();
        EXPECT_EQ(group.running(), 0u);
    }
    set_uncaught_exception_handler(nullptr);
    EXPECT_TRUE(sibling_went_on);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].first, "heartbeat-D-1");
    EXPECT_EQ(reported[0].second, "boom");
}

TEST(ThreadGroup, EndedThreadsAreReapedWhenTheNextOneStarts) {
    ThreadGroup group;
    for (int i = 0; i < 50; ++i) {
        std::promise<void> ran;
        group.start("bridge-" + std::to_string(i), [&](std::stop_token) { ran.set_value(); });
        // The body has run, but the group may still count the thread as running for a moment;
        // hence the polling below, up to 600 * 0.05 = 30 s.
        ran.get_future().wait();
    }
    for (int i = 0; i < 600 && group.running() > 0; ++i) clock::sleep_for(0.05);
    ASSERT_EQ(group.running(), 0u);
    group.start("bridge-last", [](std::stop_token) {});
    // size() counts the threads still kept, ended or not, while running() leaves out the ended
    // ones. Without reaping this would be 51.
    EXPECT_EQ(group.size(), 1u);  // the 50 ended ones were joined and let go
}

}  // namespace
}  // namespace carrowen
