#pragma once
// How long a transfer waits before it tries again: a short backoff after a passing trouble
// (a cut connection, a 5xx), a long wait after Drive limited a file. Pure functions, bounded
// for any count.

#include <cstdint>
#include <optional>

namespace carrowen::core::drive {

// The n-th failure in a row (from 1) waits first_delay_sec x 2^(n-1), at most max_delay_sec;
// `retries` failures in a row are tried again, the next one ends the work.
struct BackoffRule {
    int retries;
    double first_delay_sec;
    double max_delay_sec;
};

// An upload attempt of a whole file (3 attempts): 2 s, 4 s.
inline constexpr BackoffRule UPLOAD_ATTEMPT_BACKOFF{2, 2.0, 120.0};
// A chunk within its session: 2, 4, 8, 16, 32, 60 s.
inline constexpr BackoffRule CHUNK_BACKOFF{6, 2.0, 60.0};
// A range of a download: 2, 4, 8, 16, 32 s.
inline constexpr BackoffRule RANGE_BACKOFF{5, 2.0, 60.0};
// A Workspace export (3 attempts): 2 s, 4 s.
inline constexpr BackoffRule EXPORT_BACKOFF{2, 2.0, 4.0};

// Within [first_delay_sec, max_delay_sec] for any count; a count below 1 counts as 1.
double backoff_delay_seconds(const BackoffRule& rule, int failures);
// Whether the `failures`-th failure in a row is still tried again.
bool may_retry(const BackoffRule& rule, int failures);

inline constexpr std::int64_t RATE_LIMIT_MIN_WAIT_SEC = 60;
inline constexpr std::int64_t RATE_LIMIT_RETRY_AFTER_MAX_SEC = 1'209'600;
inline constexpr std::int64_t RATE_LIMIT_BACKOFF_MAX_SEC = 86'400;
inline constexpr double RATE_LIMIT_BASE_SEC = 90.0;
inline constexpr double RATE_LIMIT_MULTIPLIER = 1.5;
inline constexpr std::int64_t DAILY_LIMIT_MIN_WAIT_SEC = 1'800;
// Once a daily limit was waited out, later waits for it are probes: Google lifts the limit
// some time within the rolling day, and an hour is the most a probe lets pass unused.
inline constexpr std::int64_t DAILY_LIMIT_PROBE_MAX_SEC = 3'600;

// Whole seconds after a limit: Retry-After (when above 0) within [60, 14 days], else
// 90 x 1.5^round within [60, 1 day]. Any round, however large, gives a bounded wait.
std::int64_t compute_rate_limit_wait_seconds(std::optional<std::int64_t> retry_after_sec,
                                             int round_index);

// One file's retry counters. A limit hit never uses up one of the file's attempts.
struct FileRetryCounters {
    int limit_round = 0;  // limit hits of this file so far in this job
    int failed_attempts = 0;
    int daily_waits = 0;  // of those, daily limits

    // The wait for the next limit hit (a daily limit at least 30 minutes, and after its
    // first wait at most an hour); moves the round on and clears the failed attempts.
    std::int64_t next_limit_wait(std::optional<std::int64_t> retry_after_sec, bool daily);
};

}  // namespace carrowen::core::drive
