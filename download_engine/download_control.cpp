// Starting a job, the page's control operations and the job thread's frame.

#include <filesystem>
#include <utility>

#include "app_logger/scrubbing.h"
#include "base/clock.h"
#include "core/drive/drive_ids.h"
#include "core/transfer/heartbeat.h"
#include "core/transfer/transfer_id.h"
#include "download_engine/download_engine.h"
#include "download_engine/friendly_error.h"
#include "base/path_text.h"

namespace carrowen::download {

namespace fs = std::filesystem;

// Runs the life of a download job: start claims the engine, launches the job thread and a
// heartbeat in one thread group, and worker runs the job body and turns its exceptions into a
// reported failure. Pause, resume and cancel act through flags in state_ that the job's threads
// look at between steps. The stop source cuts sleeps short as well, so a cancel need not wait for
// them. job_lock_ guards the stop source and the thread group, and where state_.lock is needed too
// it is taken second.
DownloadEngine::DownloadEngine(DownloadPorts ports, JobBody body)
    : ports_(ports),
      body_(std::move(body)),
      context_(std::make_shared<core::LogContext>()),
      log_(app_logger::get_logger("download"), context_) {}

DownloadEngine::~DownloadEngine() {
    // Without the cancel, join would wait for the job to reach its natural end.
    cancel();
    join();
}

std::stop_token DownloadEngine::stop_token() const {
    // start replaces the stop source, so the token is fetched under the lock. A token taken
    // earlier stays tied to its own job.
    std::lock_guard guard(job_lock_);
    return stop_.get_token();
}

void DownloadEngine::join() {
    std::unique_ptr<ThreadGroup> threads;
    {
        std::lock_guard guard(job_lock_);
        // The group is moved out so that the wait below runs without job_lock_. The job's threads
        // take that lock in stop_token, and holding it here could deadlock. A second join finds
        // nothing and returns.
        threads = std::move(threads_);
    }
    if (!threads) return;
    // The heartbeat would wait out its interval; nothing else of the job reads this signal.
    threads->request_stop();
    threads->join();
}

// Returns an object with "error" when the job is refused, or with "success" once its threads are
// launched; the outcome of the download itself is reported later.
Json DownloadEngine::start(const std::string& source, const std::string& dest_folder, bool resume_job) {
    if (state_.in_progress) return {{"error", "A download is already in progress"}};
    if (source.empty()) return {{"error", "Add a Google Drive link or pick something from Drive"}};
    std::error_code error;
    // The error_code form makes an unreadable path count as no folder instead of throwing.
    if (dest_folder.empty() || !fs::is_directory(path_from_text(dest_folder), error))
        return {{"error", "Choose a folder on this computer to save into"}};

    std::unique_ptr<ThreadGroup> previous;
    {
        std::lock_guard job(job_lock_);
        std::lock_guard guard(state_.lock);
        // Checked again under the locks: two callers can both pass the first check, and the later
        // one must be refused here.
        if (state_.in_progress) return {{"error", "A download is already in progress"}};
        state_.in_progress = true;
        state_.reset_locked(resume_job);
        stop_ = std::stop_source();  // before a cancel can reach the new job
        previous = std::exchange(threads_, std::make_unique<ThreadGroup>());
    }
    // The previous job's threads end with it (finish is their last step); collect them.
    if (previous) {
        previous->request_stop();
        previous->join();
    }

    const std::string transfer_id = core::new_transfer_id("D");
    context_->set_transfer_id(transfer_id);
    app_logger::sensitive({source, core::drive::parse_drive_id(source), dest_folder}, true);
    log_.info("Starting download: '" + source + "' -> " + dest_folder);
    std::string listing;
    const Json settings = ports_.settings.download_section();
    if (settings.is_object())
        for (const auto& [key, value] : settings.items())
            listing += (listing.empty() ? "" : ", ") + key + "=" + value.dump();
    log_.info("Download settings: " + listing);

    // Speed samples and active time start afresh before the job thread can add to them.
    meter_.reset();
    active_clock_.restart();

    // Without a hook the hold is null, and the job thread carries and drops it in the same way.
    std::shared_ptr<void> hold = ports_.hold_while_running ? ports_.hold_while_running() : nullptr;
    std::lock_guard guard(job_lock_);
    threads_->start("download-" + transfer_id,
                    [this, source, dest_folder, transfer_id, hold = std::move(hold)](std::stop_token) mutable {
                        // Given back when this thread's work ends, also when it raises.
                        const std::shared_ptr<void> held = std::move(hold);
                        worker(source, dest_folder, transfer_id);
                    });
    core::start_heartbeat(
        *threads_, log_, transfer_id,
        [this]() -> std::optional<std::string> {
            // A finished job yields no id to the heartbeat.
            if (!state_.in_progress) return std::nullopt;
            return context_->transfer_id();
        },
        [this] { return describe_state(); });
    return {{"success", true}};
}

// Body of the job thread. Everything is caught because an exception leaving a thread function
// would end the program. finish is called here on the error path only, so a body that returns
// normally has to report its own end.
void DownloadEngine::worker(const std::string& source, const std::string& dest_folder,
                            const std::string& transfer_id) {
    try {
        if (body_) body_(*this, source, dest_folder);
        else run(source, dest_folder);
    } catch (...) {
        const std::string text = friendly_error(std::current_exception());
        log_.exception("Download error: " + text);
        log("Error: " + text, "error");
        finish(false, text);
    }
    // A newer job's state is not this thread's to touch.
    if (context_->transfer_id() == transfer_id) {
        state_.in_progress = false;
        state_.paused = false;
    }
}

// The flags are set before the stop request, so a sleeper woken by it already finds cancelled
// true. Clearing paused releases the loop in wait_if_paused. Returns true even when no job is
// running.
bool DownloadEngine::cancel() {
    if (state_.in_progress) log_.info("Cancel requested");
    state_.cancelled = true;
    state_.paused = false;
    std::lock_guard guard(job_lock_);
    stop_.request_stop();
    return true;
}

bool DownloadEngine::pause() {
    if (!state_.in_progress) return false;
    bool expected = false;
    // The exchange lets one of several simultaneous calls through, so the active clock is paused
    // once; the others get false.
    if (!state_.paused.compare_exchange_strong(expected, true)) return false;
    active_clock_.pause();
    log("Pausing download...");
    emit_progress(true);
    return true;
}

bool DownloadEngine::resume() {
    bool expected = true;
    if (!state_.paused.compare_exchange_strong(expected, false)) return false;
    active_clock_.resume();
    // Samples from before the pause are dropped, or the idle gap would drag the speed down.
    meter_.reset();
    log("Resuming download...");
    return true;
}

bool DownloadEngine::wait_if_paused() {
    // Taken once, so the wait belongs to the job that was current on entry. The loop looks at the
    // flags about every 0.1 seconds.
    const std::stop_token stop = stop_token();
    while (state_.paused && !state_.cancelled) clock::sleep_for(0.1, stop);
    return !state_.cancelled;
}

bool DownloadEngine::sleep_cancellable(double seconds) {
    if (state_.cancelled) return false;
    // Zero or negative seconds skip the sleep and just report whether the job is cancelled.
    if (seconds > 0) clock::sleep_until(clock::now() + seconds, stop_token());
    return !state_.cancelled;
}

bool DownloadEngine::fatal_stop(const std::string& title, const std::string& message) {
    bool stored = false;
    {
        std::lock_guard guard(state_.lock);
        // Several pool threads can hit a full disk together. The first reason is kept, and the
        // return value tells its thread to log it.
        if (!state_.fatal) {
            state_.fatal = FatalStop{title, message};
            stored = true;
        }
    }
    state_.cancelled = true;
    state_.paused = false;
    // state_.lock is already released here; start nests it inside job_lock_, so nesting them the
    // other way round could deadlock.
    std::lock_guard guard(job_lock_);
    stop_.request_stop();
    return stored;
}

}  // namespace carrowen::download
