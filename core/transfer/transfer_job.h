#pragma once
// One transfer job at a time for one direction: what the upload and the download engine
// share. The state behind its own lock, one stop signal per job for every wait and
// request, pause/resume/cancel, the throttled progress and per-file events, the worker
// pool, and the end of a job exactly once.
//
// Thread rule: the control operations (begin, cancel, pause, resume, snapshot,
// describe_state, join) come from any thread; the reporting operations from the job's
// own threads. The state lock is held for bookkeeping only, never while a page event is
// raised, a request is sent or a thread sleeps. A job ends only itself: its end is tied to
// its generation, so a job started from inside the previous one's onTransferComplete is
// never touched by the previous job's thread on its way out.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/stores/history_store.h"
#include "core/transfer/active_clock.h"
#include "core/transfer/bandwidth_limit.h"
#include "core/transfer/job_log.h"
#include "core/transfer/job_report.h"
#include "core/transfer/job_thread.h"
#include "core/transfer/network_wait.h"
#include "core/transfer/speed_meter.h"
#include "core/transfer/transfer_log.h"
#include "core/transfer/transfer_page.h"

namespace carrowen::core {

inline constexpr double PROGRESS_INTERVAL = 0.3;

// A file being moved now, as the page lists it.
struct ActiveFile {
    int id = 0;
    std::string name;        // its Drive name
    std::string size;        // format_bytes text of total
    std::int64_t total = 0;  // bytes; 0 for an export
    std::int64_t done = 0;   // bytes accounted so far
};

struct FileEvent {
    int id = 0;
    std::string status;
    std::optional<std::string> name;
    std::optional<std::int64_t> size;
    // A download's file name on this computer, when it is not the Drive name ("x (1).bin").
    std::optional<std::string> local_name;
};

struct FatalStop {
    std::string title;
    std::string message;
};

// Counters of a job; added as a delta with add_counts.
struct JobCounts {
    std::int64_t files_total = 0;
    std::int64_t files_processed = 0;
    std::int64_t files_done = 0;  // reached their destination
    std::int64_t files_skipped = 0;
    std::int64_t files_failed = 0;
    std::int64_t files_verified = 0;
};

// The job's state as one consistent copy.
struct JobSnapshot {
    bool in_progress = false;
    bool paused = false;
    bool cancelled = false;
    bool resume = false;
    std::optional<std::string> transfer_id;
    std::int64_t bytes_done = 0;
    std::int64_t bytes_moved = 0;
    std::int64_t bytes_total = 0;
    std::int64_t bytes_sent = 0;  // progress of files that were moved, skipped files left out
    JobCounts counts;
    std::vector<ActiveFile> active;
    std::optional<FatalStop> fatal;
};

// How a finished job is described, from its counters.
struct JobOutcome {
    JobSnapshot state;
    std::string status;  // "completed", "cancelled" or "failed"
    bool cancelled = false;  // by the user (a fatal stop is not a cancel)
    double elapsed = 0;      // seconds run, pauses left out
};

// How many files a job of one at a time may be widened to at the person's word.
inline constexpr int MAX_WIDENED_WORKERS = 8;

// Where the two directions differ in the shared frame.
struct JobSettings {
    std::string direction;    // "upload" or "download", first argument of every page event
    std::string id_prefix;    // of the transfer id: "U" or "D"
    double speed_window = 8;  // seconds
    std::string cancelled_message;
    // The active-file record of a progress payload.
    std::function<Json(const ActiveFile&)> active_record;
    // Appended to describe_state while a job runs (the upload's limit wait).
    std::function<std::string()> describe_extra = {};
    // Called when a job starts; what it gives is held until the job's thread ends.
    std::function<std::shared_ptr<void>()> hold_while_running = {};
    // Whether Drive answers at all, asked on the calling thread (its own Drive client) while
    // the job waits for the network. Unset: the network is never waited for.
    NetworkWait::Probe network_probe = {};
    // Read when a network wait begins: how long it may last before the job stops.
    std::function<std::optional<double>()> network_patience = {};
    // The direction's bandwidth limit, read again while a job runs. Unset: none.
    BandwidthLimit::Source bandwidth_rule = {};
};

class TransferJob {
public:
    // The job thread's work. It ends the job with end_job or finish; a body that raises is
    // ended by `on_error`'s message, one that returns without an end by "<Direction> ended
    // unexpectedly".
    using Body = std::function<void()>;
    // Logs an escaped error and gives the job's final message.
    using ErrorEnd = std::function<std::string(std::exception_ptr)>;

    TransferJob(JobSettings settings, TransferPage& page, app_logger::Logger& logger);
    // Cancels a running job and joins its threads.
    ~TransferJob();
    TransferJob(const TransferJob&) = delete;
    TransferJob& operator=(const TransferJob&) = delete;

    // Control (any thread).
    bool is_active() const { return in_progress_; }
    bool is_paused() const { return paused_; }
    bool is_cancelled() const { return cancelled_; }
    // The cancel flag itself, for loops that poll it without knowing the job.
    const std::atomic<bool>& cancel_flag() const { return cancelled_; }
    // Claims the direction for a new job: resets the state, opens a new stop signal and
    // gives the job its transfer id (also in the log context). Null while a job runs; of
    // two calls at once only one is accepted.
    std::optional<std::string> begin(bool resume);
    // Runs `body` on the job thread "<direction>-<transfer id>" of the job begin made, with
    // its heartbeat. Call once after an accepted begin.
    void launch(Body body, ErrorEnd on_error);
    bool cancel();
    bool pause();
    bool resume();
    // For the running job of one worker: from the next item on, `workers` at a time (2 to
    // MAX_WIDENED_WORKERS). False when no job runs, it already has more than one, or the
    // number is out of range. The person's setting is not changed.
    bool widen(int workers);
    // More workers this job would profit from (its planned files are many and small): told
    // with every progress record as suggestedWorkers until the job is widened. 0: none.
    void suggest_workers(int workers) { suggested_workers_ = workers; }
    // Workers of the running for_each (1 before it begins).
    int workers() const { return workers_; }
    // Pauses so far, over every job: a request that breaks while its job was paused (the
    // other end gave up on a connection that stood still) is the pause's doing, not the
    // network's.
    std::uint64_t pause_count() const { return pauses_; }
    JobSnapshot snapshot() const;
    std::string describe_state() const;
    // Waits until the threads of every job so far ended (the caller makes sure they will:
    // cancel, or the jobs' own ends). Never from a thread of a job.
    void join();

    // Reporting (the job's threads).
    const std::string& direction() const { return settings_.direction; }
    const TransferLog& program_log() const { return messages_.program(); }
    const JobLog& messages() const { return messages_; }
    TransferPage& page() const { return messages_.page(); }
    // Error level for "error", warning for "warning", info otherwise ("success" too);
    // then onTransferLog(direction, message, level).
    void log(std::string_view message, std::string_view level = "info") const { messages_.log(message, level); }
    void emit(std::string_view name, const Json& arguments) const;
    // onTransferProgress(direction, data) as it is, past the throttle.
    void send_payload(const Json& data) const;
    void emit_progress(bool force = false, const Json& extra = Json::object());
    // Queues a per-file event; returns the file's number (1, 2, ... by first event).
    int file_event(const std::string& key, std::string status, std::optional<std::string> name = {},
                   std::optional<std::int64_t> size = {}, std::optional<std::string> local_name = {});

    // Per-file progress: `value` is the file's position. bytes_done follows every change;
    // bytes_moved only forward steps of bytes moved in this job (not `credited` ones, not
    // skipped files).
    void set_file_progress(const std::string& key, std::int64_t value, bool credited = false);
    // A skipped file's bytes count as done, never as moved or sent.
    void set_skipped_progress(const std::string& key, std::int64_t value);
    void drop_file_progress(const std::string& key);
    // Bytes counted without a file position (resumed bytes: moved = false).
    void add_bytes(std::int64_t n, bool moved = true);
    void set_active(const std::string& key, ActiveFile file);
    void set_active_done(const std::string& key, std::int64_t done);
    void remove_active(const std::string& key);
    void set_totals(std::int64_t files, std::int64_t bytes);
    void add_counts(const JobCounts& delta);
    void set_skipped(std::int64_t files);

    // Waits while paused; false once the job is cancelled.
    bool wait_if_paused();
    // Waits until `bytes` that left or arrived fit the bandwidth limit shared by all of the
    // direction's workers; returns at once without a limit, and as soon as the job is
    // paused or cancelled.
    void pass_bytes(std::int64_t bytes);
    // The most bytes a sender should hand out at once under the limit; 0: no limit.
    std::int64_t bandwidth_piece() { return bandwidth_.piece(); }
    // Sleeps `seconds` of clock time; false when the job was cancelled meanwhile.
    bool sleep(double seconds);
    // The running job's stop signal: requested by cancel and by a fatal stop.
    std::stop_token stop_token() const;
    // Keeps the first fatal reason and stops the whole job at once: every wait and every
    // request of every worker. True for the call that kept it.
    bool fatal_stop(FatalStop reason);
    void reset_meter() { meter_.reset(); }
    // After a request failed at the network level or got a 5xx: the job's one shared
    // network wait, bounded by the network patience setting.
    NetworkState wait_for_network();
    bool waiting_for_network() const { return network_.waiting(); }
    double active_elapsed() const { return active_clock_.elapsed(); }

    // Runs work(0) ... work(count - 1): with one worker on the calling thread, waiting out a
    // pause before each and stopping at a cancel; with more on a pool of at most `workers`
    // threads "<thread_prefix><n>", each taking the next item until none is left. A job of
    // one worker that is widened (below) hands the items not yet begun to such a pool.
    void for_each(std::size_t count, int workers, const std::string& thread_prefix,
                  const std::function<void(std::size_t)>& work);

    // The end of a job from its counters.
    JobOutcome outcome() const;
    // One file's line of the job's verification report (any of the job's threads).
    void report_file(ReportRow row) const { report_rows_.add(std::move(row)); }
    // Writes the job's verification report of every file reported so far, then its history
    // record naming that report; a failed write is logged, the job's result stands.
    void record_history(TransferHistory* history, const HistoryEntry& entry) const;
    // The report of the last job that wrote one, until the next job begins.
    std::optional<std::string> last_report() const;
    // Ends the job as its outcome says: a fatal stop with onTransferStopped and "<title> -
    // stopped after <n> file(s)", a cancel with the cancelled message, else `message`
    // (a success when the status is "completed").
    void end_job(const JobOutcome& outcome, const std::string& message);
    // Raises onTransferComplete once for the running job, after a last forced progress
    // when per-file events are queued; later calls of the same job do nothing.
    void finish(bool success, const std::string& message);

private:
    class EmissionTurn;

    void end_once(std::uint64_t generation, bool success, const std::string& message);
    void run_thread(const JobRun& run, const Body& body, const ErrorEnd& on_error);
    std::shared_ptr<JobRun> current() const;

    JobSettings settings_;
    std::shared_ptr<LogContext> context_;
    JobLog messages_;
    const TransferLog& log_;  // messages_.program()
    SpeedMeter meter_;
    ActiveClock active_clock_;
    NetworkWait network_{*this};
    BandwidthLimit bandwidth_{settings_.bandwidth_rule};
    mutable ReportRows report_rows_;  // of the running job

    std::atomic<bool> in_progress_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> paused_{false};
    std::atomic<std::uint64_t> pauses_{0};
    std::atomic<int> workers_{1};            // of the running for_each
    std::atomic<int> widened_to_{0};         // asked for by widen(), 0: not widened
    std::atomic<int> suggested_workers_{0};

    mutable std::mutex lock_;  // guards everything below
    std::uint64_t generation_ = 0;
    bool ended_ = true;  // the current generation raised its onTransferComplete
    bool resume_ = false;
    std::int64_t bytes_done_ = 0;
    std::int64_t bytes_moved_ = 0;
    std::int64_t bytes_total_ = 0;
    JobCounts counts_;
    std::vector<std::pair<std::string, ActiveFile>> active_;  // in start order
    struct Progress {
        std::int64_t value = 0;
        bool skipped = false;
    };
    std::map<std::string, Progress> file_progress_;
    std::map<std::string, int> file_ids_;
    std::vector<FileEvent> file_events_;
    double last_emit_ = 0;
    std::uint64_t next_emission_ = 0;  // the ticket of the next progress emission taken
    std::optional<FatalStop> fatal_;
    mutable std::optional<std::string> last_report_;
    std::shared_ptr<JobRun> run_;
    std::vector<std::shared_ptr<JobRun>> retired_;  // earlier jobs whose threads may still end

    // Progress goes out in the order it was taken, so that a file's events never overtake
    // each other between two workers; no lock is held while one is sent.
    std::mutex turn_lock_;
    std::condition_variable turn_changed_;
    std::uint64_t now_sending_ = 0;  // guarded by turn_lock_
    std::thread::id sender_;         // guarded by turn_lock_: whose turn it is
};

}  // namespace carrowen::core
