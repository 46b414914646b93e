#pragma once
// What the adapters' stand-in pages were sent, and what ended each job's thread: the two
// things a case watches from outside the engine.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/job_control/engine_under_test.h"

namespace carrowen::job_control {

class PageRecord {
public:
    void record(std::string_view name, const Json& arguments) {
        std::function<void(std::string_view)> hook;
        {
            std::lock_guard guard(lock_);
            events_.push_back({std::string(name), arguments});
            hook = hook_;
            changed_.notify_all();
        }
        // Outside the lock: the hook may drive the engine, which sends more events.
        if (hook) hook(name);
    }
    std::vector<PageEvent> events() const {
        std::lock_guard guard(lock_);
        return events_;
    }
    bool wait_for(std::string_view name, std::size_t count, double real_seconds) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::duration<double>(real_seconds), [&] {
            std::size_t seen = 0;
            for (const auto& event : events_) seen += event.name == name;
            return seen >= count;
        });
    }
    void set_hook(std::function<void(std::string_view)> hook) {
        std::lock_guard guard(lock_);
        hook_ = std::move(hook);
    }

    // For the engine's hold_while_running port: given back when a job's thread ends.
    std::shared_ptr<void> job_thread_hold() {
        return std::shared_ptr<int>(new int(0), [this](int* held) {
            delete held;
            std::lock_guard guard(lock_);
            ++ended_jobs_;
            changed_.notify_all();
        });
    }
    bool wait_for_ended_jobs(int count, double real_seconds) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::duration<double>(real_seconds),
                                 [&] { return ended_jobs_ >= count; });
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<PageEvent> events_;
    std::function<void(std::string_view)> hook_;
    int ended_jobs_ = 0;
};

}  // namespace carrowen::job_control
