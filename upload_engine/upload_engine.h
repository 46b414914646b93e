#pragma once
// The upload engine: at most one job at a time from this computer to Drive, on the shared
// transfer job (core/transfer/transfer_job.h). The page's control operations, the
// duplicate notice, the program-wide limit wait and how the engine reports to the page.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/transfer/transfer_job.h"
#include "upload_engine/duplicate_planning.h"
#include "upload_engine/engine_log.h"
#include "upload_engine/one_shot_signal.h"
#include "upload_engine/ports.h"
#include "upload_engine/rate_limit_gate.h"

namespace carrowen::upload {

inline constexpr double PROGRESS_INTERVAL = core::PROGRESS_INTERVAL;
inline constexpr double SPEED_WINDOW_SECONDS = 10.0;
inline constexpr double DUPLICATE_PROMPT_TIMEOUT = 600.0;

using core::ActiveFile;
using core::FatalStop;

class UploadEngine {
public:
    // The job body, run on the job thread with the local path and the resolved Drive folder
    // id. It ends the job through finish(); an exception that escapes it ends the job as
    // "Error: <text>".
    using JobBody = std::function<void(UploadEngine&, const std::string& local_path, const std::string& folder_id)>;
    UploadEngine(UploadPorts ports, JobBody body);
    // Cancels a running job and joins its threads.
    ~UploadEngine();
    UploadEngine(const UploadEngine&) = delete;
    UploadEngine& operator=(const UploadEngine&) = delete;

    // Control (any thread).
    bool is_active() const { return job_.is_active(); }
    bool is_paused() const { return job_.is_paused(); }
    Json start(const std::string& local_path, const std::string& drive_folder, bool resume = false);
    bool cancel();
    bool pause() { return job_.pause(); }
    bool resume() { return job_.resume(); }
    // Several files at a time from the next file on, for this job only (the page's offer).
    bool widen(int workers) { return job_.widen(workers); }
    bool ack_duplicate_prompt();
    std::string describe_state() const { return job_.describe_state(); }
    core::JobSnapshot snapshot() const { return job_.snapshot(); }
    // True while a limit wait holds every worker back.
    bool waiting_for_limit() const { return gate_.remaining().has_value(); }
    bool waiting_for_network() const { return job_.waiting_for_network(); }
    // What the given paths hold by the current settings; changes nothing.
    Json estimate(const std::vector<std::string>& local_paths);

    // Reporting (the job's threads).
    core::TransferJob& job() { return job_; }
    void log(std::string_view message, std::string_view level = "info") { job_.log(message, level); }
    void emit_progress(bool force = false, const Json& extra = Json::object()) { job_.emit_progress(force, extra); }
    int file_event(const std::string& key, std::string status, std::optional<std::string> name = {},
                   std::optional<std::int64_t> size = {}) {
        return job_.file_event(key, std::move(status), std::move(name), size);
    }
    void finish(bool success, const std::string& message) { job_.finish(success, message); }
    void set_file_progress(const std::string& key, std::int64_t value, bool credited = false) {
        job_.set_file_progress(key, value, credited);
    }
    void drop_file_progress(const std::string& key) { job_.drop_file_progress(key); }
    void set_active(const std::string& key, ActiveFile file) { job_.set_active(key, std::move(file)); }
    // Accounts one skipped duplicate: its bytes count as done, never as sent.
    void record_skipped_duplicate(const std::string& file_path, const std::string& display_name,
                                  std::int64_t file_size);
    // The duplicate notice: unless the job is cancelled or resumes an interrupted transfer,
    // tells the page how many files will be skipped and waits (at most
    // DUPLICATE_PROMPT_TIMEOUT) until it is acknowledged or the job cancelled. Then
    // accounts every skipped file, also after a cancel.
    void settle_duplicates(const std::vector<SkippedDuplicate>& skipped);
    // The title payload of a job, sent once after the scan.
    void send_title(const std::string& name, std::int64_t files, std::int64_t bytes);
    // The notice the job waits on now, if any (set by ack_duplicate_prompt and cancel).
    std::shared_ptr<OneShotSignal> duplicate_prompt() const;
    void set_duplicate_prompt(std::shared_ptr<OneShotSignal> prompt);

    // Waits while paused; false once the job is cancelled.
    bool wait_if_paused() { return job_.wait_if_paused(); }
    void pass_bytes(std::int64_t bytes) { job_.pass_bytes(bytes); }
    std::int64_t bandwidth_piece() { return job_.bandwidth_piece(); }
    // Sleeps `seconds` of clock time; false when the job was cancelled meanwhile.
    bool sleep_with_cancel_check(double seconds) { return job_.sleep(seconds); }

    RateLimitGate& rate_limit() { return gate_; }
    const EngineLog& engine_log() const { return job_.messages(); }
    const UploadPorts& ports() const { return ports_; }
    // The "upload" settings section as it is now (empty without a settings port).
    Json settings_section() const { return ports_.settings ? ports_.settings->section() : Json::object(); }
    bool verify_files() const { return !ports_.settings || ports_.settings->verify_files(); }
    // Seconds the job was running, pauses left out.
    double active_elapsed() const { return job_.active_elapsed(); }
    // Stopped by cancel() and by a fatal stop: cuts every wait of the job short.
    std::stop_token stop_token() const { return job_.stop_token(); }
    // Waits until the jobs' threads have ended (the caller makes sure they will: cancel,
    // or the job's own end) and stops their heartbeats. Never from a thread of the job.
    void join() { job_.join(); }

private:
    std::string limit_wait_text() const;

    UploadPorts ports_;
    JobBody body_;
    core::TransferJob job_;
    RateLimitGate gate_;
    mutable std::mutex prompt_lock_;  // guards the one below
    std::shared_ptr<OneShotSignal> duplicate_prompt_;
};

}  // namespace carrowen::upload
