// How the engine reports a job to the page: log lines, progress, per-file events, the end.

#include "base/clock.h"
#include "core/transfer/transfer_text.h"
#include "download_engine/download_engine.h"

namespace carrowen::download {

// Writes one message to the application log and to the page. A level other than "error" or
// "warning" is logged as Info, while the page gets the level text as given.
void DownloadEngine::log(std::string_view message, std::string_view level) {
    using app_logger::Level;
    const Level at = level == "error" ? Level::Error : level == "warning" ? Level::Warning : Level::Info;
    log_.log(at, message);
    ports_.page.emit("onTransferLog", Json::array({DIRECTION, message, level}));
}

void DownloadEngine::emit(const Json& data) {
    ports_.page.emit("onTransferProgress", Json::array({DIRECTION, data}));
}

// Copies the shared state under the lock, then formats and sends it with the lock released, so
// threads that count bytes don't wait for the page. An unforced call within PROGRESS_INTERVAL of
// the last emit returns before it touches the queued file events, which stay for a later call.
void DownloadEngine::emit_progress(bool force, const Json& extra) {
    const double now = clock::now();
    std::int64_t done = 0, total = 0, moved = 0, processed = 0, files = 0;
    Json active = Json::array();
    std::vector<FileEvent> events;
    {
        std::lock_guard guard(state_.lock);
        if (!force && now - state_.last_emit < PROGRESS_INTERVAL) return;
        state_.last_emit = now;
        done = state_.bytes_done;
        total = state_.bytes_total;
        moved = state_.bytes_moved;
        processed = state_.files_processed;
        files = state_.files_total;
        for (const auto& [key, file] : state_.active)
            active.push_back(
                {{"id", file.id}, {"name", file.name}, {"total", file.total}, {"done", file.done}, {"size", file.size}});
        // The swap empties the queue under the lock, so an event goes out in one payload and is
        // not repeated.
        events.swap(state_.file_events);
    }
    // Fed with bytes_moved rather than bytes_done, so bytes found in a ".part" file on a resume
    // don't count as speed.
    meter_.add(static_cast<double>(moved));
    const double rate = meter_.rate();
    const bool paused = state_.paused;

    Json data = {
        {"progress", total > 0 ? static_cast<double>(done) * 100.0 / static_cast<double>(total) : 0.0},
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
    // Merged last, so a key given by the caller replaces the computed one of the same name.
    if (extra.is_object())
        for (const auto& [key, value] : extra.items()) data[key] = value;
    emit(data);
}

int DownloadEngine::file_event(const std::string& key, std::string status, std::optional<std::string> name,
                               std::optional<std::int64_t> size) {
    std::lock_guard guard(state_.lock);
    // The number is worked out before the insertion: the first key gets 1, the second 2, and a
    // known key keeps the one it has.
    auto [it, added] = state_.file_ids.try_emplace(key, static_cast<int>(state_.file_ids.size()) + 1);
    state_.file_events.push_back({it->second, std::move(status), std::move(name), size});
    return it->second;
}

void DownloadEngine::file_done_bytes(const std::string& path, std::int64_t done) {
    std::lock_guard guard(state_.lock);
    for (auto& [key, file] : state_.active)
        if (key == path) file.done = done;
}

// `n` can be negative: fetch_file takes its offset back when a file restarts from 0. With
// `received` false only bytes_done changes, as for bytes resumed from disk.
void DownloadEngine::add_bytes(std::int64_t n, bool received) {
    std::lock_guard guard(state_.lock);
    state_.bytes_done += n;
    if (received && n > 0) state_.bytes_moved += n;
}

void DownloadEngine::finish(bool success, const std::string& message) {
    bool queued = false;
    {
        std::lock_guard guard(state_.lock);
        queued = !state_.file_events.empty();
    }
    // Forced, as the interval could otherwise hold back the last file events until after the
    // completion message.
    if (queued) emit_progress(true);
    state_.in_progress = false;
    state_.paused = false;
    ports_.page.emit("onTransferComplete", Json::array({DIRECTION, success, message}));
}

}  // namespace carrowen::download
