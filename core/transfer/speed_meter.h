#pragma once
// Transfer speed over a sliding window of running byte totals, shared by the threads of
// one engine.

#include <deque>
#include <mutex>
#include <utility>

namespace carrowen::core {

class SpeedMeter {
public:
    explicit SpeedMeter(double window_seconds = 8.0);
    SpeedMeter(const SpeedMeter&) = delete;
    SpeedMeter& operator=(const SpeedMeter&) = delete;

    // Forgets all samples (transfer start, resume after a pause).
    void reset();
    // Records the engine's running total of bytes really moved, at the current time.
    void add(double total_bytes);
    // Bytes per second from the oldest sample to now; 0 with fewer than two samples.
    double rate() const;

    double window() const { return window_; }

private:
    const double window_;
    mutable std::mutex lock_;
    std::deque<std::pair<double, double>> samples_;  // (time, total bytes), oldest first
};

}  // namespace carrowen::core
