// How the engine reports a job to the page: progress, per-file events, the title, the end.

#include <algorithm>

#include "base/clock.h"
#include "core/transfer/transfer_text.h"
#include "upload_engine/upload_engine.h"

namespace carrowen::upload {

// Gathers what the job's methods have recorded and sends it to the page as one message. File
// events, byte progress and active files are changed under the state's lock, copied out under the
// same lock by emit_progress, and turned into JSON after it is released. Bytes are counted twice,
// as done for the percentage and as moved for the speed, because skipped and already uploaded
// bytes advance the first but not the second.
void UploadEngine::emit_progress(bool force, const Json& extra) {
    const double now = clock::now();
    std::int64_t done = 0, total = 0, moved = 0, processed = 0, files = 0;
    Json active = Json::array();
    std::vector<FileEvent> events;
    {
        std::lock_guard guard(state_.lock);
        // A call that comes too early returns before the queue is touched, so its events wait for
        // the next message. A forced call also restarts the interval.
        if (!force && now - state_.last_emit < PROGRESS_INTERVAL) return;
        state_.last_emit = now;
        done = state_.bytes_done;
        total = state_.bytes_total;
        moved = state_.bytes_moved;
        processed = state_.files_processed;
        files = state_.files_total;
        for (const auto& [key, file] : state_.active) {
            const auto progress = state_.file_progress.find(key);
            active.push_back({{"id", file.id},
                              {"name", file.name},
                              {"size", file.size},
                              {"total", file.total},
                              {"done", progress == state_.file_progress.end() ? 0 : progress->second}});
        }
        // Empties the queue in the same locked step that copies it, so an event is sent once and
        // one added meanwhile goes into the next message.
        events.swap(state_.file_events);
    }
    meter_.add(static_cast<double>(moved));
    const double rate = meter_.rate();
    const bool paused = state_.paused;

    Json data = {
        {"progress", total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0.0},
        {"speed", core::format_speed_mbps(paused ? 0.0 : rate)},
        {"timeRemaining", core::eta_text(static_cast<double>(total - done), rate, paused)},
        {"transferredSize", core::format_bytes(static_cast<double>(done))},
        {"transferredBytes", done},
        {"fileProgress", std::to_string(processed) + " / " + std::to_string(files) + " files"},
        {"activeFiles", active},
        {"paused", paused},
    };
    if (!events.empty()) {
        Json list = Json::array();
        for (const auto& event : events) {
            Json item = {{"id", event.id}, {"status", event.status}};
            if (event.name) item["name"] = *event.name;
            if (event.size) item["size"] = *event.size;
            list.push_back(std::move(item));
        }
        data["fileEvents"] = std::move(list);
    }
    // Merged last, so a caller's value replaces a standard one with the same name.
    if (extra.is_object())
        for (const auto& [key, value] : extra.items()) data[key] = value;
    log_.page().emit("onTransferProgress", Json::array({DIRECTION, data}));
}

int UploadEngine::file_event(const std::string& key, std::string status, std::optional<std::string> name,
                             std::optional<std::int64_t> size) {
    std::lock_guard guard(state_.lock);
    // Numbers start at 1, and a known key keeps its number, so a retried file stays the same
    // entry. With two keys stored, a new one gets 3.
    auto [it, added] = state_.file_ids.try_emplace(key, static_cast<int>(state_.file_ids.size()) + 1);
    state_.file_events.push_back({it->second, std::move(status), std::move(name), size});
    return it->second;
}

void UploadEngine::set_file_progress(const std::string& key, std::int64_t value, bool credited) {
    std::lock_guard guard(state_.lock);
    auto [it, added] = state_.file_progress.try_emplace(key, 0);
    // The value is the file's absolute position, not an increment: going from 300 to 500 adds 200
    // to the bytes done. A step back lowers them but leaves the bytes moved as they were.
    const std::int64_t delta = value - it->second;
    it->second = value;
    state_.bytes_done += delta;
    if (delta > 0 && !credited && !key.starts_with(SKIP_PREFIX)) state_.bytes_moved += delta;
}

void UploadEngine::drop_file_progress(const std::string& key) {
    std::lock_guard guard(state_.lock);
    if (const auto it = state_.file_progress.find(key); it != state_.file_progress.end()) {
        // Takes back just what this file had added, so a new attempt does not count it twice. The
        // bytes moved stay, since they really were sent.
        state_.bytes_done -= it->second;
        state_.file_progress.erase(it);
    }
    std::erase_if(state_.active, [&](const auto& entry) { return entry.first == key; });
}

void UploadEngine::set_active(const std::string& key, ActiveFile file) {
    std::lock_guard guard(state_.lock);
    for (auto& entry : state_.active)
        if (entry.first == key) {
            // Replaced in place, so a file that is started again keeps its position in the list.
            entry.second = std::move(file);
            return;
        }
    state_.active.emplace_back(key, std::move(file));
}

void UploadEngine::send_title(const std::string& name, std::int64_t files, std::int64_t bytes) {
    const Json data = {
        {"title", "Uploading: " + name},
        {"subtitle", core::files_text(files) + " \xE2\x80\xA2 " + core::friendly_size(static_cast<double>(bytes))},
        {"progress", 0},
        {"fileProgress", "0 / " + std::to_string(files) + " files"},
        {"transferredSize", "0 B"},
        {"speed", "0 Mbps"},
        {"timeRemaining", "Calculating..."},
    };
    log_.page().emit("onTransferProgress", Json::array({DIRECTION, data}));
}

void UploadEngine::finish(bool success, const std::string& message) {
    bool queued = false;
    {
        std::lock_guard guard(state_.lock);
        queued = !state_.file_events.empty();
    }
    // Sends events still waiting, which a throttled call may have left behind, before the page
    // hears that the job is over. The lock is released first because emit_progress takes it
    // itself.
    if (queued) emit_progress(true);
    state_.in_progress = false;
    state_.paused = false;
    log_.page().emit("onTransferComplete", Json::array({DIRECTION, success, message}));
}

}  // namespace carrowen::upload
