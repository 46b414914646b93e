#pragma once
// Files of the main program can stay locked for a moment after it has exited, so file
// operations of the swap are tried again for a while before they count as failed.

#include <functional>
#include <stop_token>

namespace carrowen::updater {

inline constexpr int RETRY_ATTEMPTS = 10;
inline constexpr double RETRY_PAUSE_SECONDS = 1.0;

// Runs `action`; when it fails with a file-system error (permission errors included),
// waits RETRY_PAUSE_SECONDS and runs it again, up to `attempts` runs in all. The last
// run's error is raised on, as is any other error at once, and the current one when
// `stop` is requested during a pause.
void retry(const std::function<void()>& action, int attempts = RETRY_ATTEMPTS,
           std::stop_token stop = {});

}  // namespace carrowen::updater
