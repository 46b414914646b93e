#pragma once
// One program-wide limit deadline shared by every upload worker: a worker that hits a
// limit while others wait waits at least as long as they do, and all of them wake together.

#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>

#include "upload_engine/engine_log.h"

namespace carrowen::upload {

inline constexpr std::string_view RATE_LIMIT_TITLE = "Google Drive upload limit";
inline constexpr std::string_view DAILY_LIMIT_TITLE = "Daily upload limit reached";
inline constexpr std::string_view RATE_LIMIT_USER_MESSAGE =
    "Google is limiting uploads right now. Workspace shared drives often enforce a rolling limit around 750 GB "
    "per 24 hours, and the API also enforces request limits. The app will keep waiting and retry in the "
    "background until uploads can continue.";
inline constexpr std::string_view DAILY_LIMIT_MESSAGE =
    "This account has reached Google's daily upload limit (about 750 GB per user in any 24 hours). Uploads "
    "continue automatically once Google allows them again, which can take several hours. Leave Carrowen open.";

class RateLimitGate {
public:
    // `on_wait_end` runs after every wait (the engine restarts its speed meter there).
    RateLimitGate(const EngineLog& log, std::function<void()> on_wait_end = {});
    RateLimitGate(const RateLimitGate&) = delete;
    RateLimitGate& operator=(const RateLimitGate&) = delete;

    // No wait in force (each job start).
    void reset();
    // Seconds until the deadline, while it lies in the future.
    std::optional<double> remaining() const;

    // Waits until the shared deadline, pushed to at least now + `wait_sec`, or until `stop`
    // is requested. Raises onDriveUploadLimit before and onDriveUploadResumed after the
    // wait, also after one that a stop cut short.
    void notify_and_wait_rate_limit(double wait_sec, bool daily, std::stop_token stop);

private:
    const EngineLog& log_;
    std::function<void()> on_wait_end_;
    mutable std::mutex lock_;          // guards only the deadline
    double drive_rate_limit_until_ = 0;  // clock seconds; 0: no wait in force
};

}  // namespace carrowen::upload
