/*
 * A mutex-guarded flag with a condition variable; waiting tests the flag itself, so a set that
 * comes before the wait isn't lost.
 */
#include "upload_engine/one_shot_signal.h"

#include "base/clock.h"

namespace carrowen::upload {

void OneShotSignal::set() {
    {
        std::lock_guard guard(lock_);
        set_ = true;
    }
    changed_.notify_all();
}

bool OneShotSignal::is_set() const {
    std::lock_guard guard(lock_);
    return set_;
}

bool OneShotSignal::wait(double real_seconds, std::stop_token stop) {
    std::unique_lock guard(lock_);
    return clock::wait_real(changed_, guard, real_seconds, stop, [this] { return set_; });
}

}  // namespace carrowen::upload
