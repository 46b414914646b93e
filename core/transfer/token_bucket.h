#pragma once
// A token bucket: bytes may pass at `rate` bytes per second on average, with at most
// `burst` bytes at once after a quiet spell. Pure: the caller gives the time, so the same
// bucket runs on real, scaled or manual time, and a table of times tests it.
//
// Bounds: rate 0 means no limit (every take passes at once). A take larger than the burst
// waits only until the bucket is full and then leaves it in debt, so one big piece never
// waits forever and the average still holds. Time that goes backwards adds nothing.

#include <cstdint>

namespace carrowen::core {

class TokenBucket {
public:
    // Full at first, so the first burst passes without waiting.
    TokenBucket(double rate = 0, double burst = 0, double now = 0);

    // Changes the rate and burst from `now` on; the tokens earned so far stay (cut to the
    // new burst), so a change mid-job neither frees a flood nor starts from empty.
    void set_rate(double rate, double burst, double now);
    double rate() const { return rate_; }

    // Seconds from `now` until `bytes` may pass; 0 when they may pass now.
    double wait_for(std::int64_t bytes, double now);
    // Lets `bytes` pass now (the bucket may go into debt).
    void take(std::int64_t bytes, double now);

private:
    void refill(double now);

    double rate_;
    double burst_;
    double tokens_;
    double last_;
};

}  // namespace carrowen::core
