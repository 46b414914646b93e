#include "core/transfer/bandwidth_limit.h"

#include <algorithm>
#include <ctime>

#include "base/clock.h"
#include "base/local_time.h"

namespace carrowen::core {

BandwidthLimit::BandwidthLimit(Source source) : source_(std::move(source)) {}

void BandwidthLimit::refresh(double now, std::stop_token stop) {
    if (!source_) return;
    {
        std::unique_lock guard(lock_);
        // Before the first read there is no rule to go on with, and an empty bucket would
        // let everything through: wait for the read under way instead.
        if (!known_) clock::wait_real(read_done_, guard, -1, stop, [this] { return !reading_; });
        if (reading_ || (known_ && now - read_at_ < LIMIT_REREAD_SECONDS)) return;
        reading_ = true;  // one reader at a time; the others go on with the rule they have
    }
    LimitInForce next;
    try {
        next = limit_in_force(source_(), local_time(static_cast<std::time_t>(now)));
    } catch (...) {
        // An unreadable settings store limits nothing; the next read tries again.
    }
    {
        std::lock_guard guard(lock_);
        reading_ = false;
        known_ = true;
        read_at_ = now;
        if (next.bytes_per_second != in_force_.bytes_per_second) {
            const double rate = next.bytes_per_second;
            burst_ = rate > 0 ? std::max(rate * LIMIT_BURST_SECONDS, LIMIT_MIN_BURST) : 0;
            bucket_.set_rate(rate, burst_, now);
        }
        in_force_ = next;
    }
    read_done_.notify_all();
}

void BandwidthLimit::pass(std::int64_t bytes, std::stop_token stop, const std::function<bool()>& interrupted) {
    if (!source_) return;
    while (bytes > 0) {
        const double now = clock::now();
        refresh(now, stop);
        double wait = 0;
        {
            std::lock_guard guard(lock_);
            if (burst_ <= 0) return;
            if (stop.stop_requested() || (interrupted && interrupted())) {
                bucket_.take(bytes, now);
                return;
            }
            const std::int64_t step = std::min(bytes, static_cast<std::int64_t>(burst_));
            wait = bucket_.wait_for(step, now);
            if (wait < LIMIT_CLOCK_GRAIN) {
                bucket_.take(step, now);
                bytes -= step;
                continue;
            }
        }
        clock::sleep_for(std::min(wait, LIMIT_WAIT_SLICE), stop);
    }
}

std::int64_t BandwidthLimit::piece() {
    if (!source_) return 0;
    refresh(clock::now());
    std::lock_guard guard(lock_);
    return static_cast<std::int64_t>(burst_);
}

LimitInForce BandwidthLimit::shown() {
    refresh(clock::now());
    std::lock_guard guard(lock_);
    return in_force_;
}

}  // namespace carrowen::core
