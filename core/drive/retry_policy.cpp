/*
 * Turns failure and limit counts into waits. The free functions keep no state; FileRetryCounters
 * holds one file's counts, feeds its round to the rate-limit formula and then advances it. Nothing
 * here sleeps: callers get the seconds and do the waiting.
 */
#include "core/drive/retry_policy.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace carrowen::core::drive {
namespace {

// Past this many doublings every rule has long reached its maximum.
constexpr int MAX_DOUBLINGS = 64;

}  // namespace

double backoff_delay_seconds(const BackoffRule& rule, int failures) {
    // Clamping before subtracting keeps even the smallest int from overflowing. With
    // CHUNK_BACKOFF, failure 3 gives 2 x 4 = 8 s, and failure 6 gives 64, cut to 60 s.
    const int doublings = std::clamp(failures, 1, MAX_DOUBLINGS + 1) - 1;
    return std::min(std::ldexp(rule.first_delay_sec, doublings), rule.max_delay_sec);
}

bool may_retry(const BackoffRule& rule, int failures) {
    return failures <= rule.retries;
}

std::int64_t compute_rate_limit_wait_seconds(std::optional<std::int64_t> retry_after_sec,
                                             int round_index) {
    if (retry_after_sec && *retry_after_sec > 0)
        return std::clamp(*retry_after_sec, RATE_LIMIT_MIN_WAIT_SEC,
                          RATE_LIMIT_RETRY_AFTER_MAX_SEC);
    // Round 0 gives 90 s, round 1 gives 135 s, round 2 gives 202.5, returned as 202.
    const double wait =
        RATE_LIMIT_BASE_SEC * std::pow(RATE_LIMIT_MULTIPLIER, std::max(0, round_index));
    // Clamp as a double: a large round gives infinity, which no integer can hold.
    const double bounded = std::clamp(wait, static_cast<double>(RATE_LIMIT_MIN_WAIT_SEC),
                                      static_cast<double>(RATE_LIMIT_BACKOFF_MAX_SEC));
    return static_cast<std::int64_t>(bounded);
}

std::int64_t FileRetryCounters::next_limit_wait(std::optional<std::int64_t> retry_after_sec,
                                                bool daily) {
    std::int64_t wait = compute_rate_limit_wait_seconds(retry_after_sec, limit_round);
    if (daily) {
        wait = std::max(wait, DAILY_LIMIT_MIN_WAIT_SEC);
        // The cap follows the floor and wins over a long Retry-After: 86400 s is waited in full
        // the first time, but later cut to 3600.
        if (daily_waits > 0) wait = std::min(wait, DAILY_LIMIT_PROBE_MAX_SEC);
        if (daily_waits < std::numeric_limits<int>::max()) ++daily_waits;
    }
    if (limit_round < std::numeric_limits<int>::max()) ++limit_round;
    failed_attempts = 0;
    return wait;
}

}  // namespace carrowen::core::drive
