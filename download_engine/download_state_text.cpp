// The one-line description of the job for heartbeats and diagnostics.

#include <cstdio>

#include "core/transfer/transfer_text.h"
#include "download_engine/download_engine.h"

namespace carrowen::download {

// Copies the counters under one lock, so they belong to the same moment, and builds the text after
// releasing it. When no job is running the answer is "idle", whatever the counters still hold.
std::string DownloadEngine::describe_state() {
    bool running = false, paused = false, cancelled = false;
    std::int64_t done = 0, total = 0, processed = 0, files = 0, ok = 0, skipped = 0, failed = 0;
    std::string active;
    {
        std::lock_guard guard(state_.lock);
        running = state_.in_progress;
        paused = state_.paused;
        cancelled = state_.cancelled;
        done = state_.bytes_done;
        total = state_.bytes_total;
        processed = state_.files_processed;
        files = state_.files_total;
        ok = state_.files_done;
        skipped = state_.files_skipped;
        failed = state_.files_failed;
        // The separator goes in only once there is text, so two files read "a (size), b (size)"
        // with no leading comma.
        for (const auto& [key, file] : state_.active)
            active += (active.empty() ? "" : ", ") + file.name + " (" + file.size + ")";
    }
    if (!running) return "idle";
    char percent[32];
    // A total of 0, as before the scan has ended, gives 0.0 instead of a division by zero; 50 of
    // 200 bytes gives 25.0.
    std::snprintf(percent, sizeof percent, "%.1f",
                  total > 0 ? static_cast<double>(done) * 100.0 / static_cast<double>(total) : 0.0);
    // Both words can appear together, as a paused job can also be cancelled.
    const std::string flags = std::string(paused ? "PAUSED " : "") + (cancelled ? "CANCELLING " : "");
    return context_->transfer_id().value_or("-") + " " + flags + percent + "% " +
           core::format_bytes(static_cast<double>(done)) + " of " + core::format_bytes(static_cast<double>(total)) +
           " | files " + std::to_string(processed) + "/" + std::to_string(files) + " (ok " + std::to_string(ok) +
           ", skipped " + std::to_string(skipped) + ", failed " + std::to_string(failed) + ") | speed " +
           core::format_speed_mbps(meter_.rate()) + " | active: " + (active.empty() ? "-" : active);
}

}  // namespace carrowen::download
