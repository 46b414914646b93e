#pragma once
// One direction's bandwidth limit, shared by all of its workers and ranges: every byte that
// leaves or arrives passes one token bucket. The rule is read again at most every
// REREAD_SECONDS, so a changed setting or a schedule edge takes effect within a second, also
// in the middle of a job.
//
// Thread rule: pass and shown come from any thread. The lock guards the bucket only; the
// rule is read and every wait slept without it, and a wait is cut short at once by the stop
// signal and within WAIT_SLICE by `interrupted` (a pause). Until the rule was read once, no
// byte passes: the others wait for the first read. All time is the clock module's.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

#include "core/transfer/bandwidth_rule.h"
#include "core/transfer/token_bucket.h"

namespace carrowen::core {

inline constexpr double LIMIT_REREAD_SECONDS = 0.5;
inline constexpr double LIMIT_WAIT_SLICE = 0.1;
// Waits shorter than this pass at once: the clock's seconds since 1970 resolve about a
// quarter microsecond, so a shorter sleep would not move the time and never end.
inline constexpr double LIMIT_CLOCK_GRAIN = 1e-6;
// The burst: a quarter second at the rate, at least 64 KiB so that one transport buffer
// passes without being split.
inline constexpr double LIMIT_BURST_SECONDS = 0.25;
inline constexpr double LIMIT_MIN_BURST = 64.0 * 1024;

class BandwidthLimit {
public:
    using Source = std::function<BandwidthRule()>;
    // Unset source: never limited.
    explicit BandwidthLimit(Source source = {});

    // Waits until `bytes` may pass and counts them, a burst at a time, so that it returns
    // when the last of them is paid for. Returns early, the bytes counted all the same (they
    // moved), when `stop` is requested or `interrupted()` says so.
    void pass(std::int64_t bytes, std::stop_token stop, const std::function<bool()>& interrupted = {});
    // The most bytes worth handing out at once: the burst under a limit, 0 without one. A
    // sender that hands out no more keeps the line evenly used instead of in lumps.
    std::int64_t piece();
    // The limit in force now.
    LimitInForce shown();

private:
    // Reads the rule when it is due. Only the first read is waited for (until `stop`): later
    // ones run on one thread while the others go on with the rule they have.
    void refresh(double now, std::stop_token stop = {});

    Source source_;
    std::mutex lock_;  // guards everything below
    std::condition_variable_any read_done_;
    TokenBucket bucket_;
    LimitInForce in_force_;
    double burst_ = 0;
    double read_at_ = 0;
    bool known_ = false;  // the rule was read once (an unreadable store counts: no limit)
    bool reading_ = false;
};

}  // namespace carrowen::core
