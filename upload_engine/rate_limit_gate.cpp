/*
 * Keeps one deadline that workers push forward when they hit a limit, then sleep towards. The lock
 * is held only to read or change the deadline, never during the sleep or the page events, so other
 * workers can extend it meanwhile.
 */
#include "upload_engine/rate_limit_gate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "base/clock.h"

namespace carrowen::upload {

RateLimitGate::RateLimitGate(const EngineLog& log, std::function<void()> on_wait_end)
    : log_(log), on_wait_end_(std::move(on_wait_end)) {}

void RateLimitGate::reset() {
    std::lock_guard guard(lock_);
    drive_rate_limit_until_ = 0;
}

std::optional<double> RateLimitGate::remaining() const {
    double until = 0;
    {
        std::lock_guard guard(lock_);
        until = drive_rate_limit_until_;
    }
    const double left = until - clock::now();
    if (until <= 0 || left <= 0) return std::nullopt;
    return left;
}

void RateLimitGate::notify_and_wait_rate_limit(double wait_sec, bool daily, std::stop_token stop) {
    double target = 0;
    double sleep = 0;
    {
        std::lock_guard guard(lock_);
        const double now = clock::now();
        // The deadline never moves back: with 300 s left, a new wait of 90 s still sleeps 300 s.
        target = std::max(drive_rate_limit_until_, now + wait_sec);
        drive_rate_limit_until_ = target;
        sleep = target - now;
    }
    // The page is told at least 1 second, even when the rest rounds down to 0.
    const auto seconds = std::max<std::int64_t>(1, static_cast<std::int64_t>(sleep));
    log_.page().emit("onDriveUploadLimit",
                     Json::array({daily ? DAILY_LIMIT_TITLE : RATE_LIMIT_TITLE,
                                  daily ? DAILY_LIMIT_MESSAGE : RATE_LIMIT_USER_MESSAGE, seconds}));
    log_.program().warning("Drive rate limit: waiting " + std::to_string(std::llround(sleep)) +
                           "s before retry (coordinated backoff)");

    clock::sleep_until(target, stop);

    if (on_wait_end_) on_wait_end_();
    {
        std::lock_guard guard(lock_);
        // Half a second of slack accepts a slightly early wake-up. A deadline pushed further
        // meanwhile, or still ahead after a stop, stays in force.
        if (clock::now() >= drive_rate_limit_until_ - 0.5) drive_rate_limit_until_ = 0;
    }
    log_.page().emit("onDriveUploadResumed", Json::array());
    log_.log("Drive limit cleared - resuming upload...");
}

}  // namespace carrowen::upload
