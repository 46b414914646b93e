/*
 * Reruns an action after file-system errors, with a pause between runs, and lets any other
 * exception through at once.
 */
#include "updater/retry.h"

#include <filesystem>

#include "base/clock.h"

namespace carrowen::updater {

void retry(const std::function<void()>& action, int attempts, std::stop_token stop) {
    for (int run = 1;; ++run) {
        try {
            action();
            return;
        } catch (const std::filesystem::filesystem_error&) {
            // With 3 attempts, the third failure is thrown on without another pause.
            if (run >= attempts) throw;
            if (!clock::sleep_for(RETRY_PAUSE_SECONDS, stop)) throw;
        }
    }
}

}  // namespace carrowen::updater
