#pragma once
// The download engine: at most one job at a time from Drive to this computer. The page's
// control operations, the shared job state, how the engine reports to the page, and the
// job itself (plan, fetch every file, summary).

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
#include "download_engine/download_plan.h"
#include "download_engine/job_state.h"
#include "download_engine/ports.h"

namespace carrowen::download {

inline constexpr std::string_view DIRECTION = "download";
inline constexpr double PROGRESS_INTERVAL = 0.3;
inline constexpr double SPEED_WINDOW_SECONDS = 6.0;

class DownloadEngine {
public:
    // What the job thread runs; the download run unless a test hands in its own.
    using JobBody = std::function<void(DownloadEngine&, const std::string& source, const std::string& dest_folder)>;

    explicit DownloadEngine(DownloadPorts ports, JobBody body = {});
    // Cancels a running job and joins its threads.
    ~DownloadEngine();
    DownloadEngine(const DownloadEngine&) = delete;
    DownloadEngine& operator=(const DownloadEngine&) = delete;

    // Control (any thread).
    bool is_active() const { return state_.in_progress; }
    bool is_paused() const { return state_.paused; }
    Json start(const std::string& source, const std::string& dest_folder, bool resume = false);
    bool cancel();
    bool pause();
    bool resume();
    // What the sources hold by the current settings; writes nothing, touches no job state.
    Json estimate(const std::vector<std::string>& sources, const std::string& dest_folder);
    std::string describe_state();

    // Reporting (the job's threads).
    void log(std::string_view message, std::string_view level = "info");
    void emit(const Json& data);
    void emit_progress(bool force = false, const Json& extra = Json::object());
    int file_event(const std::string& key, std::string status, std::optional<std::string> name = {},
                   std::optional<std::int64_t> size = {});
    void file_done_bytes(const std::string& path, std::int64_t done);
    void add_bytes(std::int64_t n, bool received = true);
    void finish(bool success, const std::string& message);

    // Waits while paused; false once the job is cancelled.
    bool wait_if_paused();
    // Sleeps `seconds` of clock time; false when the job was cancelled meanwhile.
    bool sleep_cancellable(double seconds);

    // The job (job thread and pool threads).
    void run(const std::string& source, const std::string& dest_folder);
    bool download_entry(PlanEntry& entry);
    bool fetch_file(PlanEntry& entry);
    bool export_file(PlanEntry& entry);
    // Asks about (or keeps) files that exist with another size; appends the ones to fetch.
    void decide_mismatched(Plan& plan);

    JobState& state() { return state_; }
    const core::TransferLog& program_log() const { return log_; }
    const DownloadPorts& ports() const { return ports_; }
    // Stopped by cancel(): cuts every wait and request of the job short.
    std::stop_token stop_token() const;
    // Waits until the job's threads have ended (the caller makes sure they will: cancel,
    // or the job's own end). Never from a thread of the job.
    void join();

private:
    void worker(const std::string& source, const std::string& dest_folder, const std::string& transfer_id);
    // Stores the first fatal reason and cancels the job; true for the thread that stored it.
    bool fatal_stop(const std::string& title, const std::string& message);
    void transfer_all(std::vector<PlanEntry>& entries, int workers);

    DownloadPorts ports_;
    JobBody body_;
    std::shared_ptr<core::LogContext> context_;
    core::TransferLog log_;
    JobState state_;
    core::SpeedMeter meter_{SPEED_WINDOW_SECONDS};
    core::ActiveClock active_clock_;

    mutable std::mutex job_lock_;  // guards the two below
    std::stop_source stop_;
    std::unique_ptr<ThreadGroup> threads_;
};

}  // namespace carrowen::download
