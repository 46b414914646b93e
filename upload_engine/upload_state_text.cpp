// The one-line state of the engine for the heartbeat and the diagnostics snapshot.

#include <cmath>
#include <cstdio>

#include "core/transfer/transfer_text.h"
#include "upload_engine/upload_engine.h"

namespace carrowen::upload {

// Copies the counters and the active list under state_.lock, then formats from the copies, so the
// lock is not held while the context, meter and gate are queried.
std::string UploadEngine::describe_state() {
    std::int64_t done = 0, total = 0, processed = 0, files = 0, uploaded = 0, skipped = 0, failed = 0;
    std::string active;
    // These flags are read before the lock is taken, so they can be slightly older than the
    // counters below.
    const bool running = state_.in_progress;
    const bool paused = state_.paused;
    const bool cancelled = state_.cancelled;
    {
        std::lock_guard guard(state_.lock);
        done = state_.bytes_done;
        total = state_.bytes_total;
        processed = state_.files_processed;
        files = state_.files_total;
        uploaded = state_.files_uploaded;
        skipped = state_.files_skipped;
        failed = state_.files_failed;
        for (const auto& [key, file] : state_.active) {
            if (!active.empty()) active += ", ";
            active += file.name + " (" + file.size + ")";
        }
    }
    if (!running) return "idle";
    char pct[32];
    // The casts prevent integer division, which would give 0 for any unfinished job: 50 of 200
    // bytes prints 25.0. A total of 0, as before sizes are known, prints 0.0 instead of dividing
    // by zero.
    std::snprintf(pct, sizeof pct, "%.1f",
                  total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0.0);
    // Both flags can show at once, and each carries its own trailing space so that an absent one
    // leaves no gap.
    std::string flags = std::string(paused ? "PAUSED " : "") + (cancelled ? "CANCELLING " : "");
    std::string text = context_->transfer_id().value_or("") + " " + flags + pct + "% " +
                       core::format_bytes(static_cast<double>(done)) + " of " +
                       core::format_bytes(static_cast<double>(total)) + " | files " + std::to_string(processed) +
                       "/" + std::to_string(files) + " (ok " + std::to_string(uploaded) + ", skipped " +
                       std::to_string(skipped) + ", failed " + std::to_string(failed) + ") | speed " +
                       core::format_speed_mbps(meter_.rate()) + " | active: " + (active.empty() ? "-" : active);
    // The suffix appears only while the gate reports a remaining wait, rounded to whole seconds:
    // 2.5 prints 3s, 0.4 prints 0s.
    if (const auto left = gate_.remaining())
        text += " | waiting for Drive rate limit " + std::to_string(std::llround(*left)) + "s";
    return text;
}

}  // namespace carrowen::upload
