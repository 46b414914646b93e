/*
 * Measures time as now minus start minus pauses: finished pauses are summed in one total, and an
 * open one is held as its start time until resume adds it.
 */
#include "core/transfer/active_clock.h"

#include <algorithm>

#include "base/clock.h"

namespace carrowen::core {

ActiveClock::ActiveClock() : start_(clock::now()) {}

void ActiveClock::restart() {
    const double now = clock::now();
    std::lock_guard guard(lock_);
    start_ = now;
    paused_total_ = 0.0;
    paused_since_.reset();
}

void ActiveClock::pause() {
    const double now = clock::now();
    std::lock_guard guard(lock_);
    if (!paused_since_) paused_since_ = now;
}

void ActiveClock::resume() {
    const double now = clock::now();
    std::lock_guard guard(lock_);
    if (!paused_since_) return;
    paused_total_ += now - *paused_since_;
    paused_since_.reset();
}

double ActiveClock::elapsed() const {
    const double now = clock::now();
    std::lock_guard guard(lock_);
    const double paused = paused_total_ + (paused_since_ ? now - *paused_since_ : 0.0);
    // `now` is read before the lock, so a restart in between can leave start_ later than it; the
    // lower bound turns that negative span into 0.
    return std::max(0.0, now - start_ - paused);
}

}  // namespace carrowen::core
