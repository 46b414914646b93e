#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app_logger/logger.h"
#include "base/named_thread.h"
#include "base/thread_objects.h"
#include "core/drive/thread_drive.h"
#include "core/http/http_client.h"

namespace carrowen::core {
namespace {

drive::TokenSource no_tokens() {
    return {[] { return std::string("token"); }, [](const std::string&) { return false; }};
}

// What a thread keeps for itself (its HTTP sessions, its Drive clients, its log patterns'
// state) is gone once the thread is: worker threads come and go for days.
TEST(ThreadSessions, ThreadsThatComeAndGoLeaveNoSessionsBehind) {
    const std::size_t baseline = thread_objects::live_count();
    drive::ThreadDrive shared(no_tokens(), "http://127.0.0.1:9");
    for (int round = 0; round < 10; ++round) {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 5; ++i) {
            threads.push_back(start_named_thread("session-" + std::to_string(i), [&](std::stop_token) {
                http::thread_session("drive");
                http::thread_session("oauth");
                shared.client();
                app_logger::get_logger().debug("a line through the log's patterns");
            }));
        }
        threads.clear();
        std::thread([&] { shared.transfer(); }).join();
        ASSERT_EQ(thread_objects::live_count(), baseline) << "round " << round;
    }
}

// A thread that outlives the Drive state it used (the main thread, a bridge thread) keeps
// none of it.
TEST(ThreadSessions, ThreadDriveStateEndsWithTheObjectInThreadsThatGoOn) {
    const std::size_t baseline = thread_objects::live_count();
    {
        drive::ThreadDrive first(no_tokens(), "http://127.0.0.1:9");
        drive::ThreadDrive second(no_tokens(), "http://127.0.0.1:9");
        EXPECT_NE(&first.client(), &second.client());
        EXPECT_EQ(&first.client(), &first.client());
        EXPECT_EQ(thread_objects::live_count(), baseline + 2);
    }
    EXPECT_EQ(thread_objects::live_count(), baseline);
}

}  // namespace
}  // namespace carrowen::core
