/*
 * Computes bounded waits from the server's hint or, without one, from a backoff that grows with
 * each limit hit of the file.
 */
#include "upload_engine/rate_limit_wait.h"

#include <algorithm>
#include <cmath>

namespace carrowen::upload {

std::int64_t compute_rate_limit_wait_seconds(std::optional<std::int64_t> retry_after_sec, int round_index) {
    if (retry_after_sec && *retry_after_sec > 0)
        return std::clamp(*retry_after_sec, RATE_LIMIT_MIN_WAIT_SEC, RATE_LIMIT_RETRY_AFTER_MAX_SEC);
    // Round 0 gives 90 s and round 2 gives 202.5 s, cut to 202; negative rounds count as 0.
    const double wait = RATE_LIMIT_BASE_SEC * std::pow(RATE_LIMIT_MULTIPLIER, std::max(0, round_index));
    // Clamp as a double: a large round gives infinity, which no integer can hold.
    const double bounded = std::clamp(wait, static_cast<double>(RATE_LIMIT_MIN_WAIT_SEC),
                                      static_cast<double>(RATE_LIMIT_BACKOFF_MAX_SEC));
    return static_cast<std::int64_t>(bounded);
}

std::int64_t FileRetryCounters::next_limit_wait(std::optional<std::int64_t> retry_after_sec, bool daily) {
    std::int64_t wait = compute_rate_limit_wait_seconds(retry_after_sec, limit_round);
    // A first daily hit without a hint thus waits 1800 s instead of 90.
    if (daily) wait = std::max(wait, DAILY_LIMIT_MIN_WAIT_SEC);
    ++limit_round;
    failed_attempts = 0;
    return wait;
}

}  // namespace carrowen::upload
