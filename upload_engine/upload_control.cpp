// Starting a job and the page's control operations.

#include <filesystem>
#include <utility>

#include "app_logger/scrubbing.h"
#include "base/clock.h"
#include "core/drive/drive_ids.h"
#include "core/transfer/heartbeat.h"
#include "core/transfer/transfer_id.h"
#include "upload_engine/upload_engine.h"
#include "base/path_text.h"

namespace carrowen::upload {

namespace fs = std::filesystem;

// gate_ keeps a reference to log_, and log_ is built from ports_ and context_, so the members must
// be declared in that order.
UploadEngine::UploadEngine(UploadPorts ports, JobBody body, SettingsSource settings)
    : ports_(std::move(ports)),
      body_(std::move(body)),
      settings_(std::move(settings)),
      context_(std::make_shared<core::LogContext>()),
      log_(ports_.page, core::TransferLog(app_logger::get_logger("upload"), context_)),
      gate_(log_, [this] { meter_.reset(); }) {}

// Cancelling first matters: a paused job would otherwise keep waiting and join would never return.
UploadEngine::~UploadEngine() {
    cancel();
    join();
}

// start replaces stop_ for each job, hence the lock. A token fetched earlier stays tied to the
// earlier job.
std::stop_token UploadEngine::stop_token() const {
    std::lock_guard guard(job_lock_);
    return stop_.get_token();
}

void UploadEngine::join() {
    std::unique_ptr<ThreadGroup> threads;
    {
        std::lock_guard guard(job_lock_);
        // Taken out under the lock but joined outside it, because job threads take the same lock
        // in stop_token and would deadlock.
        threads = std::move(threads_);
    }
    if (!threads) return;
    // The heartbeat would wait out its interval; nothing else of the job reads this signal.
    threads->request_stop();
    threads->join();
}

Json UploadEngine::start(const std::string& local_path, const std::string& drive_folder, bool resume_job) {
    // A cheap early answer; the check that counts is repeated under both locks, where two
    // simultaneous starts can't both pass.
    if (state_.in_progress) return {{"error", "An upload is already in progress"}};
    std::error_code error;
    if (local_path.empty() || !fs::exists(path_from_text(local_path), error))
        return {{"error", "Not found on this computer: " + local_path}};
    const std::string folder_id = core::drive::parse_drive_id(drive_folder);
    if (folder_id.empty()) return {{"error", "Choose a Google Drive folder to upload into"}};

    std::unique_ptr<ThreadGroup> previous;
    {
        // The job lock comes before the state lock; code that needs both must keep this order.
        std::lock_guard job(job_lock_);
        std::lock_guard guard(state_.lock);
        if (state_.in_progress) return {{"error", "An upload is already in progress"}};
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

    const std::string transfer_id = core::new_transfer_id("U");
    context_->set_transfer_id(transfer_id);
    const fs::path path = path_from_text(local_path).lexically_normal();
    std::string base = path_text(path.filename());
    if (base.empty()) base = path_text(path.parent_path().filename());  // a trailing separator
    // Handed over before the first log line that contains these texts.
    app_logger::sensitive({local_path, base, drive_folder, folder_id}, true);
    const bool is_file = fs::is_regular_file(path, error);
    log_.program().info("Starting upload: " + local_path + " (" + (is_file ? "file" : "folder") +
                        ") -> Drive folder " + folder_id + " (from '" + drive_folder + "')");
    Json settings = settings_ ? settings_() : Json::object();
    log_.program().info("Upload settings: " + settings.dump() +
                        (resume_job ? " | resuming an interrupted transfer" : ""));

    meter_.reset();
    active_clock_.restart();
    gate_.reset();

    std::shared_ptr<void> hold = ports_.hold_while_running ? ports_.hold_while_running() : nullptr;
    std::lock_guard guard(job_lock_);
    // The group's own stop token is ignored: the job is stopped through stop_ and the cancelled
    // flag, so request_stop on the group doesn't cut it short.
    threads_->start("upload-" + transfer_id,
                    [this, local_path, folder_id, hold = std::move(hold)](std::stop_token) mutable {
                        // Given back when this thread's work ends, also when it raises.
                        const std::shared_ptr<void> held = std::move(hold);
                        run_job(local_path, folder_id);
                    });
    core::start_heartbeat(
        *threads_, log_.program(), transfer_id,
        [this]() -> std::optional<std::string> {
            if (!state_.in_progress) return std::nullopt;
            return context_->transfer_id();
        },
        [this] { return describe_state(); });
    return {{"success", true}};
}

// The job thread's outermost frame: exceptions end here as a failed job. in_progress is tested
// before each finish because the body may have finished the job before it raised.
void UploadEngine::run_job(const std::string& local_path, const std::string& folder_id) {
    try {
        if (body_) body_(*this, local_path, folder_id);
    } catch (const std::exception& error) {
        const std::string text = std::string("Error: ") + error.what();
        log_.program().exception("Upload job failed");
        log(text, "error");
        if (state_.in_progress) finish(false, text);
    } catch (...) {
        log("Error: unknown error", "error");
        if (state_.in_progress) finish(false, "Error: unknown error");
    }
    // Every path out of the job passes through finish exactly once.
    if (state_.in_progress) finish(false, "Upload ended unexpectedly");
}

bool UploadEngine::cancel() {
    if (state_.in_progress) log_.program().info("Cancel requested");
    // cancelled must be set before paused is cleared. In the other order, a worker in
    // wait_if_paused could leave its loop, still see no cancel and carry on.
    state_.cancelled = true;
    state_.paused = false;
    std::shared_ptr<OneShotSignal> prompt;
    {
        std::lock_guard guard(state_.lock);
        prompt = state_.duplicate_prompt_event;
    }
    // A job waiting for the page's answer is woken too; the shared pointer keeps the signal alive
    // outside the lock.
    if (prompt) prompt->set();
    std::lock_guard guard(job_lock_);
    stop_.request_stop();
    return true;
}

bool UploadEngine::pause() {
    if (!state_.in_progress) return false;
    bool expected = false;
    // The exchange lets just one of several simultaneous calls through, so the clock is paused
    // once.
    if (!state_.paused.compare_exchange_strong(expected, true)) return false;
    active_clock_.pause();
    log("Pausing upload...");
    emit_progress(true);
    return true;
}

bool UploadEngine::resume() {
    bool expected = true;
    // False when nothing was paused, so a repeated call leaves clock and meter alone.
    if (!state_.paused.compare_exchange_strong(expected, false)) return false;
    active_clock_.resume();
    meter_.reset();
    log("Resuming upload...");
    return true;
}

// Sets the same signal as cancel, so a waiter has to look at the cancelled flag to tell the two
// apart. True also when no prompt is open.
bool UploadEngine::ack_duplicate_prompt() {
    std::shared_ptr<OneShotSignal> prompt;
    {
        std::lock_guard guard(state_.lock);
        prompt = state_.duplicate_prompt_event;
    }
    if (prompt) prompt->set();
    return true;
}

// Holds the calling worker while the job is paused, looking again every 0.1 s. False means
// cancelled, and the worker should stop.
bool UploadEngine::wait_if_paused() {
    const std::stop_token stop = stop_token();
    while (state_.paused && !state_.cancelled) clock::sleep_for(0.1, stop);
    return !state_.cancelled;
}

bool UploadEngine::sleep_with_cancel_check(double seconds) {
    if (seconds <= 0) return !state_.cancelled;
    if (state_.cancelled) return false;
    // A stop request ends the sleep early. cancel sets the flag before it requests the stop, so
    // the test below already sees it.
    clock::sleep_until(clock::now() + seconds, stop_token());
    return !state_.cancelled;
}

}  // namespace carrowen::upload
