#pragma once
// A latch for tests that waits with a mutex and a condition variable. std::latch waits
// through libstdc++'s atomic wait, which without a futex (Windows) can miss its wake-up
// and leave a thread waiting for good.

#include <condition_variable>
#include <mutex>

namespace carrowen::testing {

class CountDown {
public:
    explicit CountDown(int count) : count_(count) {}
    CountDown(const CountDown&) = delete;
    CountDown& operator=(const CountDown&) = delete;

    void count_down() {
        std::lock_guard guard(lock_);
        if (count_ > 0 && --count_ == 0) reached_.notify_all();
    }
    void wait() {
        std::unique_lock guard(lock_);
        reached_.wait(guard, [this] { return count_ == 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable reached_;
    int count_;
};

}  // namespace carrowen::testing
