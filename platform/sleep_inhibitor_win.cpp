// SetThreadExecutionState holds only while the thread that called it lives, so the hold
// has a thread of its own that sets the state, waits to be released and clears it.

#include "platform/sleep_inhibitor.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "base/thread_group.h"

namespace carrowen::platform {
namespace {

class ExecutionStateHold : public SleepInhibitor {
public:
    ExecutionStateHold() {
        threads_.start("sleep-inhibit", [this](std::stop_token) { hold(); });
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return started_; });
    }
    ~ExecutionStateHold() override {
        {
            std::lock_guard guard(lock_);
            released_ = true;
        }
        changed_.notify_all();
        threads_.join();
    }
    ExecutionStateHold(const ExecutionStateHold&) = delete;
    ExecutionStateHold& operator=(const ExecutionStateHold&) = delete;

    bool taken() const { return taken_; }

private:
    void hold() {
        // ES_SYSTEM_REQUIRED without ES_DISPLAY_REQUIRED: the display may still turn off.
        taken_ = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
        std::unique_lock guard(lock_);
        started_ = true;
        changed_.notify_all();
        changed_.wait(guard, [this] { return released_; });
        if (taken_) SetThreadExecutionState(ES_CONTINUOUS);
    }

    std::mutex lock_;
    std::condition_variable changed_;
    bool started_ = false;
    bool released_ = false;
    bool taken_ = false;
    ThreadGroup threads_;  // last: joined before the members it uses go
};

}  // namespace

std::unique_ptr<SleepInhibitor> inhibit_idle_sleep(const InhibitRequest&) {
    auto hold = std::make_unique<ExecutionStateHold>();
    if (!hold->taken()) return nullptr;
    return hold;
}

}  // namespace carrowen::platform
