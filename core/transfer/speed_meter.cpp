#include "core/transfer/speed_meter.h"

#include <algorithm>
#include <tuple>

#include "base/clock.h"

namespace carrowen::core {

SpeedMeter::SpeedMeter(double window_seconds) : window_(window_seconds) {}

void SpeedMeter::reset() {
    std::lock_guard guard(lock_);
    samples_.clear();
}

void SpeedMeter::add(double total_bytes) {
    const double now = clock::now();
    std::lock_guard guard(lock_);
    samples_.emplace_back(now, total_bytes);
    // Two samples always stay so that a stalled transfer still has a span to measure.
    while (samples_.size() > 2 && now - samples_.front().first > window_) samples_.pop_front();
}

double SpeedMeter::rate() const {
    double t0 = 0, b0 = 0, t1 = 0, b1 = 0;
    {
        std::lock_guard guard(lock_);
        if (samples_.size() < 2) return 0.0;
        std::tie(t0, b0) = samples_.front();
        std::tie(t1, b1) = samples_.back();
    }
    // Measured up to now, not to the newest sample, so the rate sinks while nothing arrives.
    const double elapsed = std::max(clock::now(), t1) - t0;
    if (!(elapsed > 0.0)) return 0.0;
    return std::max(0.0, (b1 - b0) / elapsed);
}

}  // namespace carrowen::core
