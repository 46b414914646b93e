#pragma once
// The download engine: at most one job at a time from Drive to this computer, on the
// shared transfer job (core/transfer/transfer_job.h). The page's control operations and
// the job's reports; the job itself is the download run (download_run.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/transfer/transfer_job.h"
#include "download_engine/ports.h"

namespace carrowen::download {

inline constexpr std::string_view DIRECTION = "download";
inline constexpr double PROGRESS_INTERVAL = core::PROGRESS_INTERVAL;
inline constexpr double SPEED_WINDOW_SECONDS = 6.0;

using core::ActiveFile;
using core::FatalStop;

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
    bool is_active() const { return job_.is_active(); }
    bool is_paused() const { return job_.is_paused(); }
    Json start(const std::string& source, const std::string& dest_folder, bool resume = false);
    bool cancel() { return job_.cancel(); }
    bool pause() { return job_.pause(); }
    bool resume() { return job_.resume(); }
    // Several files at a time from the next file on, for this job only (the page's offer).
    bool widen(int workers) { return job_.widen(workers); }
    // What the sources hold by the current settings; writes nothing, touches no job state.
    Json estimate(const std::vector<std::string>& sources, const std::string& dest_folder);
    std::string describe_state() const { return job_.describe_state(); }
    core::JobSnapshot snapshot() const { return job_.snapshot(); }
    bool waiting_for_network() const { return job_.waiting_for_network(); }

    // Reporting (the job's threads).
    core::TransferJob& job() { return job_; }
    void log(std::string_view message, std::string_view level = "info") { job_.log(message, level); }
    void emit(const Json& data) { job_.send_payload(data); }
    void emit_progress(bool force = false, const Json& extra = Json::object()) { job_.emit_progress(force, extra); }
    int file_event(const std::string& key, std::string status, std::optional<std::string> name = {},
                   std::optional<std::int64_t> size = {}, std::optional<std::string> local_name = {}) {
        return job_.file_event(key, std::move(status), std::move(name), size, std::move(local_name));
    }
    void finish(bool success, const std::string& message) { job_.finish(success, message); }
    bool wait_if_paused() { return job_.wait_if_paused(); }
    bool sleep_cancellable(double seconds) { return job_.sleep(seconds); }

    const core::TransferLog& program_log() const { return job_.program_log(); }
    const DownloadPorts& ports() const { return ports_; }
    // Stopped by cancel() and by a fatal stop: cuts every wait and request of the job short.
    std::stop_token stop_token() const { return job_.stop_token(); }
    // Waits until the jobs' threads have ended (the caller makes sure they will: cancel,
    // or the job's own end). Never from a thread of the job.
    void join() { job_.join(); }

private:
    DownloadPorts ports_;
    JobBody body_;
    core::TransferJob job_;
};

}  // namespace carrowen::download
