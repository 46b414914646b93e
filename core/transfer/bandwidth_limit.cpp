#include "core/transfer/bandwidth_limit.h"

#include <algorithm>
#include <ctime>

#include "base/clock.h"
#include "base/local_time.h"

namespace carrowen::core {

BandwidthLimit::BandwidthLimit(Source source) : source_(std::move(source)) {}

void BandwidthLimit::refresh(double now) {
    if (!source_) return;
    {
        std::lock_guard guard(lock_);
        if (reading_ || now - read_at_ < LIMIT_REREAD_SECONDS) return;
        reading_ = true;  // one reader at a time; the others go on with the rule they have
    }
    LimitInForce next;
    try {
        next = limit_in_force(source_(), local_time(static_cast<std::time_t>(now)));
    } catch (...) {
        // An unreadable settings store limits nothing; the next read tries again.
    }
    std::lock_guard guard(lock_);
    reading_ = false;
    read_at_ = now;
    if (next.bytes_per_second != in_force_.bytes_per_second)
        bucket_.set_rate(next.bytes_per_second,
                         std::max(next.bytes_per_second * LIMIT_BURST_SECONDS, LIMIT_MIN_BURST), now);
    in_force_ = next;
}

void BandwidthLimit::pass(std::int64_t bytes, std::stop_token stop, const std::function<bool()>& interrupted) {
    if (!source_ || bytes <= 0) return;
    for (;;) {
        const double now = clock::now();
        refresh(now);
        double wait = 0;
        {
            std::lock_guard guard(lock_);
            wait = bucket_.wait_for(bytes, now);
            if (wait < LIMIT_CLOCK_GRAIN || stop.stop_requested() || (interrupted && interrupted())) {
                bucket_.take(bytes, now);
                return;
            }
        }
        clock::sleep_for(std::min(wait, LIMIT_WAIT_SLICE), stop);
    }
}

LimitInForce BandwidthLimit::shown() {
    refresh(clock::now());
    std::lock_guard guard(lock_);
    return in_force_;
}

}  // namespace carrowen::core
