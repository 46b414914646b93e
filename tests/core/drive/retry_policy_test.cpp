// Backoff after passing troubles and waits after limits: each direction's numbers, and
// their bounds for any count or Retry-After.

#include "core/drive/retry_policy.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/drive/drive_error_decision.h"

namespace carrowen::core::drive {
namespace {

constexpr int MOST = std::numeric_limits<int>::max();
constexpr int LEAST = std::numeric_limits<int>::min();
constexpr std::int64_t NEVER = std::numeric_limits<std::int64_t>::max();

TEST(Backoff, EachDirectionKeepsItsDelays) {
    struct Case {
        const char* rule_name;
        BackoffRule rule;
        int failures;
        double delay;
    };
    const std::vector<Case> cases = {
        {"upload attempt", UPLOAD_ATTEMPT_BACKOFF, 1, 2.0},
        {"upload attempt", UPLOAD_ATTEMPT_BACKOFF, 2, 4.0},
        {"upload attempt", UPLOAD_ATTEMPT_BACKOFF, 6, 64.0},
        {"upload attempt", UPLOAD_ATTEMPT_BACKOFF, 7, 120.0},
        {"chunk", CHUNK_BACKOFF, 1, 2.0},
        {"chunk", CHUNK_BACKOFF, 2, 4.0},
        {"chunk", CHUNK_BACKOFF, 5, 32.0},
        {"chunk", CHUNK_BACKOFF, 6, 60.0},
        {"range", RANGE_BACKOFF, 1, 2.0},
        {"range", RANGE_BACKOFF, 3, 8.0},
        {"range", RANGE_BACKOFF, 5, 32.0},
        {"range", RANGE_BACKOFF, 6, 60.0},
        {"export", EXPORT_BACKOFF, 1, 2.0},
        {"export", EXPORT_BACKOFF, 2, 4.0},
        {"export", EXPORT_BACKOFF, 3, 4.0},
        // Any count stays within the rule's bounds.
        {"upload attempt", UPLOAD_ATTEMPT_BACKOFF, 0, 2.0},
        {"upload attempt", UPLOAD_ATTEMPT_BACKOFF, LEAST, 2.0},
        {"upload attempt", UPLOAD_ATTEMPT_BACKOFF, 65, 120.0},
        {"upload attempt", UPLOAD_ATTEMPT_BACKOFF, 1100, 120.0},
        {"upload attempt", UPLOAD_ATTEMPT_BACKOFF, MOST, 120.0},
        {"range", RANGE_BACKOFF, MOST, 60.0},
        {"chunk", CHUNK_BACKOFF, -1, 2.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(backoff_delay_seconds(c.rule, c.failures), c.delay)
            << c.rule_name << " failure " << c.failures;
}

TEST(Backoff, EachDirectionKeepsItsRetries) {
    struct Case {
        const char* rule_name;
        BackoffRule rule;
        int last_retried;  // the next failure ends the work
    };
    const std::vector<Case> cases = {
        {"upload attempt (3 attempts)", UPLOAD_ATTEMPT_BACKOFF, 2},
        {"chunk", CHUNK_BACKOFF, 6},
        {"range", RANGE_BACKOFF, 5},
        {"export (3 attempts)", EXPORT_BACKOFF, 2},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(may_retry(c.rule, 1)) << c.rule_name;
        EXPECT_TRUE(may_retry(c.rule, c.last_retried)) << c.rule_name;
        EXPECT_FALSE(may_retry(c.rule, c.last_retried + 1)) << c.rule_name;
        EXPECT_FALSE(may_retry(c.rule, MOST)) << c.rule_name;
    }
}

TEST(RateLimitWait, RetryAfterOrTheRoundWithinBounds) {
    struct Case {
        std::optional<std::int64_t> retry_after;
        int round;
        std::int64_t wait;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 0, 90},
        {std::nullopt, 1, 135},
        {std::nullopt, 2, 202},
        {std::nullopt, 3, 303},
        {std::nullopt, 20, 86'400},
        {std::nullopt, MOST, 86'400},
        {std::nullopt, -3, 90},
        {std::nullopt, LEAST, 90},
        // Retry-After of 0 or below is no answer: the round decides.
        {0, 1, 135},
        {-5, 0, 90},
        {std::numeric_limits<std::int64_t>::min(), 2, 202},
        {1, 0, 60},
        {59, 9, 60},
        {61, 9, 61},
        {3'600, 0, 3'600},
        {1'209'600, 0, 1'209'600},
        {1'209'601, 0, 1'209'600},
        {NEVER, MOST, 1'209'600},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compute_rate_limit_wait_seconds(c.retry_after, c.round), c.wait)
            << (c.retry_after ? std::to_string(*c.retry_after) : "-") << " round " << c.round;
}

TEST(RateLimitWait, FromTheRetryAfterHeader) {
    constexpr double NOW = 784111777.0;  // Sun, 06 Nov 1994 08:49:37 GMT
    struct Case {
        std::optional<std::string> header;
        std::int64_t wait;  // at round 0
    };
    const std::vector<Case> cases = {
        {"Sun, 06 Nov 1994 09:49:37 GMT", 3'600},
        {"Sun, 06 Nov 1994 08:49:47 GMT", 60},
        {"Fri, 31 Dec 9999 23:59:59 GMT", 1'209'600},
        {"99999999999999999999999", 1'209'600},
        {"Sat, 05 Nov 1994 08:49:37 GMT", 90},  // already past: the round decides
        {"soon", 90},
        {std::nullopt, 90},
    };
    for (const auto& c : cases) {
        const auto header = c.header ? std::optional<std::string_view>(*c.header) : std::nullopt;
        EXPECT_EQ(compute_rate_limit_wait_seconds(parse_retry_after_seconds(header, NOW), 0),
                  c.wait)
            << c.header.value_or("<none>");
    }
}

TEST(FileRetryCounters, LimitHitsMoveTheRoundAndSpareTheAttempts) {
    FileRetryCounters counters;
    counters.failed_attempts = 2;
    EXPECT_EQ(counters.next_limit_wait(std::nullopt, false), 90);
    EXPECT_EQ(counters.limit_round, 1);
    EXPECT_EQ(counters.failed_attempts, 0);
    EXPECT_EQ(counters.next_limit_wait(std::nullopt, true),
              1'800);  // a daily limit waits at least 30 minutes
    // After the first day's wait, the next ones are probes of at most an hour.
    EXPECT_EQ(counters.next_limit_wait(7'200, true), 3'600);
    EXPECT_EQ(counters.next_limit_wait(std::nullopt, false), 303);
    EXPECT_EQ(counters.limit_round, 4);

    // However late the rounds: the first daily wait takes what Google asks, later ones probe.
    FileRetryCounters day;
    day.limit_round = MOST;
    EXPECT_EQ(day.next_limit_wait(72'000, true), 72'000);
    EXPECT_EQ(day.next_limit_wait(72'000, true), 3'600);
    EXPECT_EQ(day.next_limit_wait(std::nullopt, true), 3'600);
    EXPECT_EQ(day.next_limit_wait(60, true), 1'800);

    FileRetryCounters worn;
    worn.limit_round = MOST;
    EXPECT_EQ(worn.next_limit_wait(std::nullopt, false), 86'400);
    EXPECT_EQ(worn.limit_round, MOST);  // no overflow past the last round
}

}  // namespace
}  // namespace carrowen::core::drive
