// How a job reports to the page: log lines, progress, per-file events; and its counters.

#include "base/clock.h"
#include "core/transfer/transfer_job.h"
#include "core/transfer/transfer_text.h"

namespace carrowen::core {

// Hands the event to the page on the calling thread; no lock is taken here.
void TransferJob::emit(std::string_view name, const Json& arguments) const { messages_.page().emit(name, arguments); }

void TransferJob::send_payload(const Json& data) const {
    emit("onTransferProgress", Json::array({settings_.direction, data}));
}

// Waits for the ticket's turn and passes the turn on when the emission is over, however it ends.
class TransferJob::EmissionTurn {
public:
    // Tickets are compared for equality, so once emit_progress has drawn one, its turn has to be
    // built: a number that is never passed on would leave the threads holding later ones waiting.
    EmissionTurn(TransferJob& job, std::uint64_t ticket) : job_(job) {
        std::unique_lock turn(job_.turn_lock_);
        // A page that reports back on the sending thread itself goes out at once.
        job_.turn_changed_.wait(turn, [&] {
            return job_.now_sending_ == ticket || job_.sender_ == std::this_thread::get_id();
        });
        job_.sender_ = std::this_thread::get_id();
    }
    ~EmissionTurn() {
        {
            std::lock_guard guard(job_.turn_lock_);
            ++job_.now_sending_;
            job_.sender_ = {};
        }
        // All waiters are woken because each waits for its own ticket; waking one alone could pick
        // a thread whose turn it is not.
        job_.turn_changed_.notify_all();
    }
    EmissionTurn(const EmissionTurn&) = delete;
    EmissionTurn& operator=(const EmissionTurn&) = delete;

private:
    TransferJob& job_;
};

// Works in two steps: copy the state and draw a ticket under lock_, then build and send the
// payload without it, so other workers can go on counting while the page is busy. As ticket and
// copy come from the same hold of the lock, an older copy has the lower ticket.
void TransferJob::emit_progress(bool force, const Json& extra) {
    const double now = clock::now();
    std::int64_t done = 0, total = 0, moved = 0, processed = 0, files = 0;
    Json active = Json::array();
    std::vector<FileEvent> events;
    std::uint64_t ticket = 0;
    {
        std::lock_guard guard(lock_);
        // A call that comes too early leaves queued file events where they are; the next one that
        // gets past this line carries them. Pass force where the page must hear at once.
        if (!force && now - last_emit_ < PROGRESS_INTERVAL) return;
        last_emit_ = now;
        done = bytes_done_;
        total = bytes_total_;
        moved = bytes_moved_;
        processed = counts_.files_processed;
        files = counts_.files_total;
        for (const auto& [key, file] : active_) {
            ActiveFile shown = file;
            // The byte count in file_progress_ wins over the one stored with the active entry; a
            // file without a progress record shows its own. Only the copy is changed.
            if (const auto progress = file_progress_.find(key); progress != file_progress_.end())
                shown.done = progress->second.value;
            active.push_back(settings_.active_record(shown));
        }
        // Emptying the queue under the lock puts each event into one payload only.
        events.swap(file_events_);
        ticket = next_emission_++;  // last: nothing between here and the turn can raise
    }
    const EmissionTurn turn(*this, ticket);
    // Fed the running total, not a difference, and only after the turn has come.
    meter_.add(static_cast<double>(moved));
    const double rate = meter_.rate();
    const bool paused = paused_;

    // 50 of 200 bytes gives 25.0. With no total known yet the bar stays at 0.0 instead of dividing
    // by zero.
    Json data = {
        {"progress", total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0.0},
        {"speed", format_speed_mbps(paused ? 0.0 : rate)},
        {"timeRemaining", eta_text(static_cast<double>(total - done), rate, paused)},
        {"transferredSize", format_bytes(static_cast<double>(done))},
        {"transferredBytes", done},
        // What this job really moved: resumed, credited and skipped bytes are done, not moved,
        // and a file cut short keeps what it sent, though the bar gives its bytes back.
        {"movedSize", format_bytes(static_cast<double>(moved))},
        {"movedBytes", moved},
        {"fileProgress", std::to_string(processed) + " / " + std::to_string(files) + " files"},
        {"activeFiles", active},
        {"paused", paused},
    };
    // Only under a limit, so that a job without one reports exactly as before.
    if (const LimitInForce limit = bandwidth_.shown(); limit.bytes_per_second > 0) data["bandwidthLimit"] = limit.text();
    // Offered only while the job runs with at most one worker and has not been widened.
    if (const int suggested = suggested_workers_; suggested > 1 && widened_to_ == 0 && workers_ <= 1)
        data["suggestedWorkers"] = suggested;
    if (!events.empty()) {
        Json list = Json::array();
        for (const auto& event : events) {
            Json item = {{"id", event.id}, {"status", event.status}};
            if (event.name) item["name"] = *event.name;
            if (event.size) item["size"] = *event.size;
            if (event.local_name) item["localName"] = *event.local_name;
            list.push_back(std::move(item));
        }
        data["fileEvents"] = std::move(list);
    }
    // Merged last, so a key in extra replaces the computed value of the same name.
    if (extra.is_object())
        for (const auto& [key, value] : extra.items()) data[key] = value;

    send_payload(data);
}

// Ids count from 1 in the order keys first appear: with two keys known, a new one gets 3, and
// later events for it get 3 again. The event is only queued here; emit_progress delivers it.
int TransferJob::file_event(const std::string& key, std::string status, std::optional<std::string> name,
                            std::optional<std::int64_t> size, std::optional<std::string> local_name) {
    std::lock_guard guard(lock_);
    auto [it, added] = file_ids_.try_emplace(key, static_cast<int>(file_ids_.size()) + 1);
    file_events_.push_back({it->second, std::move(status), std::move(name), size, std::move(local_name)});
    return it->second;
}

// Takes the file's absolute position, not an increment. Going from 100 to 160 adds 60 to done and
// moved; falling back to 40 then takes 120 off done and leaves moved alone, so sending those bytes
// again counts as moved again.
void TransferJob::set_file_progress(const std::string& key, std::int64_t value, bool credited) {
    std::lock_guard guard(lock_);
    Progress& progress = file_progress_[key];
    const std::int64_t delta = value - progress.value;
    progress.value = value;
    bytes_done_ += delta;
    if (delta > 0 && !credited && !progress.skipped) bytes_moved_ += delta;
}

// The skipped mark stays on the record: later set_file_progress calls for this key raise
// bytes_done_ but not bytes_moved_, and snapshot leaves the file out of bytes_sent.
void TransferJob::set_skipped_progress(const std::string& key, std::int64_t value) {
    std::lock_guard guard(lock_);
    Progress& progress = file_progress_[key];
    progress.skipped = true;
    bytes_done_ += value - progress.value;
    progress.value = value;
}

// Takes the file's bytes back from bytes_done_, so the bar can move backwards; bytes_moved_ keeps
// them. The active entry goes even when the key has no progress record.
void TransferJob::drop_file_progress(const std::string& key) {
    std::lock_guard guard(lock_);
    if (const auto it = file_progress_.find(key); it != file_progress_.end()) {
        bytes_done_ -= it->second.value;
        file_progress_.erase(it);
    }
    std::erase_if(active_, [&](const auto& entry) { return entry.first == key; });
}

// For bytes tied to no file key, which drop_file_progress therefore cannot take back. A negative n
// lowers bytes_done_ only.
void TransferJob::add_bytes(std::int64_t n, bool moved) {
    std::lock_guard guard(lock_);
    bytes_done_ += n;
    if (moved && n > 0) bytes_moved_ += n;
}

void TransferJob::set_active(const std::string& key, ActiveFile file) {
    std::lock_guard guard(lock_);
    for (auto& entry : active_)
        if (entry.first == key) {
            // Replaced in place, so the file keeps its position in the page's list.
            entry.second = std::move(file);
            return;
        }
    active_.emplace_back(key, std::move(file));
}

// Does nothing for a key that is not active. While the key has a progress record, emit_progress
// and snapshot show that record's value instead.
void TransferJob::set_active_done(const std::string& key, std::int64_t done) {
    std::lock_guard guard(lock_);
    for (auto& [path, file] : active_)
        if (path == key) file.done = done;
}

// Unlike drop_file_progress, keeps the file's progress record and its bytes.
void TransferJob::remove_active(const std::string& key) {
    std::lock_guard guard(lock_);
    std::erase_if(active_, [&](const auto& entry) { return entry.first == key; });
}

// Overwrites both totals, including files that add_counts added before.
void TransferJob::set_totals(std::int64_t files, std::int64_t bytes) {
    std::lock_guard guard(lock_);
    counts_.files_total = files;
    bytes_total_ = bytes;
}

void TransferJob::add_counts(const JobCounts& delta) {
    std::lock_guard guard(lock_);
    counts_.files_total += delta.files_total;
    counts_.files_processed += delta.files_processed;
    counts_.files_done += delta.files_done;
    counts_.files_skipped += delta.files_skipped;
    counts_.files_failed += delta.files_failed;
    counts_.files_verified += delta.files_verified;
}

// Replaces the count, along with whatever add_counts had put into it.
void TransferJob::set_skipped(std::int64_t files) {
    std::lock_guard guard(lock_);
    counts_.files_skipped = files;
}

// Counters, counts and active files are copied under one hold of lock_, so they fit together.
JobSnapshot TransferJob::snapshot() const {
    JobSnapshot out;
    std::lock_guard guard(lock_);
    out.in_progress = in_progress_;
    out.paused = paused_;
    out.cancelled = cancelled_;
    out.resume = resume_;
    if (run_) out.transfer_id = run_->transfer_id;
    out.bytes_done = bytes_done_;
    out.bytes_moved = bytes_moved_;
    out.bytes_total = bytes_total_;
    // Differs from bytes_moved_: a file credited with 300 bytes and now at 500 gives 500 here but
    // 200 moved. Dropped files and add_bytes are not in this sum.
    for (const auto& [key, progress] : file_progress_)
        if (!progress.skipped) out.bytes_sent += progress.value;
    out.counts = counts_;
    for (const auto& [key, file] : active_) {
        ActiveFile shown = file;
        if (const auto progress = file_progress_.find(key); progress != file_progress_.end())
            shown.done = progress->second.value;
        out.active.push_back(std::move(shown));
    }
    out.fatal = fatal_;
    return out;
}

}  // namespace carrowen::core
