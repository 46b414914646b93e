/*
 * Starts named threads and checks that a thread can read its own name, that an exception leaving
 * its body reaches the shared handler with that name, and that dropping the handle stops and joins
 * it. Results come back through promises, or an atomic read after the join.
 */
#include "base/named_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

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

TEST(NamedThread, EscapingExceptionReachesTheHandlerAndEndsOnlyThatThread) {
    std::promise<std::pair<std::string, std::string>> reported;
    set_uncaught_exception_handler([&](const std::string& name, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reported.set_value({name, e.what()});
        }
    });
    auto t = start_named_thread("heartbeat-D-1", [](std::stop_token) { throw std::runtime_error("boom"); });
    // Blocks until the handler has run on the failing thread.
    auto [name, what] = reported.get_future().get();
    EXPECT_EQ(name, "heartbeat-D-1");
    EXPECT_EQ(what, "boom");
    // The handler refers to `reported` on this stack, so it must not outlive the test.
    set_uncaught_exception_handler(nullptr);
}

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
