#pragma once
// The upload engine: at most one job at a time from this computer to Drive. The page's
// control operations, the shared job state and how the engine reports to the page.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread_group.h"
#include "core/transfer/active_clock.h"
#include "core/transfer/speed_meter.h"
#include "core/transfer/transfer_log.h"
#include "upload_engine/duplicate_planning.h"
#include "upload_engine/engine_log.h"
#include "upload_engine/job_state.h"
#include "upload_engine/ports.h"
#include "upload_engine/rate_limit_gate.h"

namespace carrowen::upload {

inline constexpr double PROGRESS_INTERVAL = 0.3;
inline constexpr double SPEED_WINDOW_SECONDS = 10.0;
inline constexpr double DUPLICATE_PROMPT_TIMEOUT = 600.0;

class UploadEngine {
public:
    // The job body, run on the job thread with the local path and the resolved Drive folder
    // id. It ends the job through finish(); an exception that escapes it ends the job as
    // "Error: <text>".
    using JobBody = std::function<void(UploadEngine&, const std::string& local_path, const std::string& folder_id)>;
    // The current "upload" settings section.
    using SettingsSource = std::function<Json()>;

    UploadEngine(UploadPorts ports, JobBody body, SettingsSource settings);
    // Cancels a running job and joins its threads.
    ~UploadEngine();
    UploadEngine(const UploadEngine&) = delete;
    UploadEngine& operator=(const UploadEngine&) = delete;

    // Control (any thread).
    bool is_active() const { return state_.in_progress; }
    bool is_paused() const { return state_.paused; }
    Json start(const std::string& local_path, const std::string& drive_folder, bool resume = false);
    bool cancel();
    bool pause();
    bool resume();
    bool ack_duplicate_prompt();
    std::string describe_state();
    // What the given paths hold by the current settings; changes nothing.
    Json estimate(const std::vector<std::string>& local_paths);

    // Reporting (the job's threads).
    void log(std::string_view message, std::string_view level = "info") { log_.log(message, level); }
    void emit_progress(bool force = false, const Json& extra = Json::object());
    int file_event(const std::string& key, std::string status, std::optional<std::string> name = {},
                   std::optional<std::int64_t> size = {});
    void finish(bool success, const std::string& message);
    void set_file_progress(const std::string& key, std::int64_t value, bool credited = false);
    void drop_file_progress(const std::string& key);
    void set_active(const std::string& key, ActiveFile file);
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

    // Waits while paused; false once the job is cancelled.
    bool wait_if_paused();
    // Sleeps `seconds` of clock time; false when the job was cancelled meanwhile.
    bool sleep_with_cancel_check(double seconds);

    JobState& state() { return state_; }
    RateLimitGate& rate_limit() { return gate_; }
    core::SpeedMeter& speed_meter() { return meter_; }
    const EngineLog& engine_log() const { return log_; }
    const UploadPorts& ports() const { return ports_; }
    // Seconds the job was running, pauses left out.
    double active_elapsed() const { return active_clock_.elapsed(); }
    // Stopped by cancel(): cuts every wait of the job short.
    std::stop_token stop_token() const;
    // Waits until the job thread has ended (the caller makes sure it will: cancel, or the
    // job's own end) and stops its heartbeat. Never from a thread of the job.
    void join();

private:
    void run_job(const std::string& local_path, const std::string& folder_id);

    UploadPorts ports_;
    JobBody body_;
    SettingsSource settings_;
    std::shared_ptr<core::LogContext> context_;
    EngineLog log_;
    JobState state_;
    core::SpeedMeter meter_{SPEED_WINDOW_SECONDS};
    core::ActiveClock active_clock_;
    RateLimitGate gate_;

    mutable std::mutex job_lock_;  // guards the two below
    std::stop_source stop_;
    std::unique_ptr<ThreadGroup> threads_;
};

}  // namespace carrowen::upload
