#pragma once
// Threads that belong together (a job's thread, its workers and its heartbeat; the
// bridge's call threads) share one stop signal and are joined together. A group is owned
// by whoever starts its threads; its destructor stops and joins them, so no thread
// outlives its owner.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace carrowen {

class ThreadGroup {
public:
    ThreadGroup() = default;
    // Requests stop and joins every thread of the group.
    ~ThreadGroup();
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Starts a named thread (base/named_thread.h) whose body gets the group's stop token.
    // Threads that already ended are joined first, so a long-lived group does not pile
    // them up. A thread of the group may start more threads in it.
    void start(std::string name, std::function<void(std::stop_token)> body);

    // Signals every thread of the group, present and future, and returns at once.
    void request_stop();
    bool stop_requested() const { return stop_.stop_requested(); }
    std::stop_token stop_token() const { return stop_.get_token(); }

    // Waits until every thread started so far (and those they start meanwhile) ended.
    // Never call it from a thread of the group.
    void join();

    // Threads started and not yet ended.
    std::size_t running() const;
    // Threads held: running, or ended and not yet joined.
    std::size_t size() const;

private:
    struct Member {
        std::jthread thread;
        std::shared_ptr<const std::atomic<bool>> ended;
    };

    std::vector<Member> take_ended();

    std::stop_source stop_;
    mutable std::mutex lock_;
    std::vector<Member> members_;
};

}  // namespace carrowen
