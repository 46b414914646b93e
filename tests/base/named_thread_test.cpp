/*
 * Starts short-lived threads and checks the name each one reports, what happens to an exception
 * that leaves its body, and how its handle ends it. Names and errors come back through promises
 * that are declared before the threads, so they outlive them. The exception handler is shared by
 * the whole process, so the test that sets it also removes it.
 */
#include "base/named_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace carrowen {
namespace {

TEST(NamedThread, MainThreadAndNamedThreadsReportTheirNames) {
    EXPECT_EQ(current_thread_name(), "MainThread");
    std::promise<std::string> seen;
    {
        auto t = start_named_thread("upload-U-091533-7c0e",
                                    [&](std::stop_token) { seen.set_value(current_thread_name()); });
    }
    EXPECT_EQ(seen.get_future().get(), "upload-U-091533-7c0e");
}

// Names live in fixed storage per thread: a name longer than it keeps its start, and a
// thread not started here gets a numbered one of its own.
TEST(NamedThread, LongNamesAreCutAndUnnamedThreadsAreNumbered) {
    // 209 characters in all. The checks accept any cut that keeps at least 64 of them and drops at
    // least one, without fixing the exact length.
    const std::string long_name = "download-" + std::string(200, 'x');
    std::promise<std::string> seen;
    start_named_thread(long_name, [&](std::stop_token) { seen.set_value(current_thread_name()); }).join();
    const std::string name = seen.get_future().get();
    EXPECT_GE(name.size(), 64u);
    EXPECT_LT(name.size(), long_name.size());
    EXPECT_EQ(long_name.compare(0, name.size(), name), 0);

    std::string first, second;
    std::thread([&] { first = current_thread_name(); }).join();
    std::thread([&] { second = current_thread_name(); }).join();
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(first.rfind("Thread-", 0), 0u) << first;
    EXPECT_NE(first, second);
}

TEST(NamedThread, EscapingExceptionReachesTheHandlerAndEndsOnlyThatThread) {
    std::promise<std::pair<std::string, std::string>> reported;
    // In a plain std::thread an escaping exception would end the process. The exception_ptr has to
    // be rethrown to read its message.
    set_uncaught_exception_handler([&](const std::string& name, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reported.set_value({name, e.what()});
        }
    });
    auto t = start_named_thread("heartbeat-D-1", [](std::stop_token) { throw std::runtime_error("boom"); });
    auto [name, what] = reported.get_future().get();
    EXPECT_EQ(name, "heartbeat-D-1");
    EXPECT_EQ(what, "boom");
    // The handler refers to the local promise, so it must not stay installed after this test.
    set_uncaught_exception_handler(nullptr);
}

// The handle's destructor requests the stop and then joins, so the flag is set once the block is
// left. Without the request the loop would never end.
TEST(NamedThread, JoinableThreadIsAskedToStopWhenItsHandleGoes) {
    std::atomic<bool> stopped{false};
    {
        auto t = start_named_thread("worker", [&](std::stop_token stop) {
            while (!stop.stop_requested()) std::this_thread::yield();
            stopped = true;
        });
    }
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace carrowen
