/*
 * Keeps a token balance that is brought up to date lazily: under a limit, each query or take first
 * credits the time since the last update. Waiting and taking are separate steps, so a wait
 * reserves nothing.
 */
#include "core/transfer/token_bucket.h"

#include <algorithm>

namespace carrowen::core {

TokenBucket::TokenBucket(double rate, double burst, double now)
    : rate_(std::max(rate, 0.0)), burst_(std::max(burst, 0.0)), tokens_(burst_), last_(now) {}

void TokenBucket::refill(double now) {
    if (now > last_) {
        tokens_ = std::min(burst_, tokens_ + (now - last_) * rate_);
        last_ = now;
    }
}

void TokenBucket::set_rate(double rate, double burst, double now) {
    // Time up to the change is credited at the old rate.
    refill(now);
    const bool was_unlimited = rate_ <= 0;
    rate_ = std::max(rate, 0.0);
    burst_ = std::max(burst, 0.0);
    // Coming from no limit the bucket starts full, as a new one would.
    tokens_ = was_unlimited ? burst_ : std::min(tokens_, burst_);
}

double TokenBucket::wait_for(std::int64_t bytes, double now) {
    if (rate_ <= 0) return 0;
    refill(now);
    // With rate 1000, burst 500 and 100 tokens, 2000 bytes need 500 and wait 0.4 seconds; taking
    // them then leaves -1500.
    const double needed = std::min(static_cast<double>(bytes), burst_);
    if (tokens_ >= needed) return 0;
    return (needed - tokens_) / rate_;
}

void TokenBucket::take(std::int64_t bytes, double now) {
    if (rate_ <= 0) return;
    refill(now);
    tokens_ -= static_cast<double>(bytes);
}

}  // namespace carrowen::core
