#pragma once
// How long a file waits after Drive limited it.

#include <cstdint>
#include <optional>

namespace carrowen::upload {

inline constexpr std::int64_t RATE_LIMIT_MIN_WAIT_SEC = 60;
inline constexpr std::int64_t RATE_LIMIT_RETRY_AFTER_MAX_SEC = 1'209'600;
inline constexpr std::int64_t RATE_LIMIT_BACKOFF_MAX_SEC = 86'400;
inline constexpr double RATE_LIMIT_BASE_SEC = 90.0;
inline constexpr double RATE_LIMIT_MULTIPLIER = 1.5;
inline constexpr std::int64_t DAILY_LIMIT_MIN_WAIT_SEC = 1'800;

// Whole seconds: Retry-After (when above 0) within [60, 14 days], else 90 x 1.5^round
// within [60, 1 day]. Any round, however large, gives a bounded wait.
std::int64_t compute_rate_limit_wait_seconds(std::optional<std::int64_t> retry_after_sec, int round_index);

// One file's retry counters. A limit hit never uses up one of the file's attempts.
struct FileRetryCounters {
    int limit_round = 0;     // limit hits of this file so far in this job
    int failed_attempts = 0;

    // The wait for the next limit hit; moves the round on and clears the failed attempts.
    std::int64_t next_limit_wait(std::optional<std::int64_t> retry_after_sec, bool daily);
};

}  // namespace carrowen::upload
