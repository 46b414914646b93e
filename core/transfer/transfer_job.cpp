// Starting and ending a job, and the page's control operations.

#include "core/transfer/transfer_job.h"

#include <utility>

#include "base/clock.h"
#include "base/thread_group.h"
#include "core/transfer/heartbeat.h"
#include "core/transfer/job_thread.h"
#include "core/transfer/transfer_id.h"

namespace carrowen::core {

namespace {

// Changes ASCII letters only, whatever the locale; an empty text comes back as it is.
std::string capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

}  // namespace

// The initialisers lean on the order of the fields: the settings and context must exist before the
// messages that use them, and log_ refers into messages_.
TransferJob::TransferJob(JobSettings settings, TransferPage& page, app_logger::Logger& logger)
    : settings_(std::move(settings)),
      context_(std::make_shared<LogContext>()),
      messages_(page, TransferLog(logger, context_), settings_.direction),
      log_(messages_.program()),
      meter_(settings_.speed_window) {}

// The job's threads hold a plain pointer to this object, so they must have ended before its fields
// go; the cancel comes first to cut their waits short.
TransferJob::~TransferJob() {
    cancel();
    join();
}

// The returned copy keeps the run alive after the lock is released, even if a newer job replaces
// it meanwhile.
std::shared_ptr<JobRun> TransferJob::current() const {
    std::lock_guard guard(lock_);
    return run_;
}

std::stop_token TransferJob::stop_token() const {
    // A thread of a job keeps its own job's signal, also once a newer job runs.
    if (const JobRun* mine = this_thread_run(this)) return mine->stop.get_token();
    const auto run = current();
    return run ? run->stop.get_token() : std::stop_token();
}

std::optional<std::string> TransferJob::begin(bool resume_job) {
    auto run = std::make_shared<JobRun>();
    run->transfer_id = new_transfer_id(settings_.id_prefix);
    std::vector<std::shared_ptr<JobRun>> ended;
    {
        std::lock_guard guard(lock_);
        if (in_progress_) return std::nullopt;
        in_progress_ = true;
        cancelled_ = false;
        paused_ = false;
        resume_ = resume_job;
        bytes_done_ = bytes_moved_ = bytes_total_ = 0;
        counts_ = {};
        active_.clear();
        file_progress_.clear();
        file_ids_.clear();
        file_events_.clear();
        last_emit_ = 0;
        fatal_.reset();
        last_report_.reset();
        workers_ = 1;
        widened_to_ = 0;
        suggested_workers_ = 0;
        // From here on the previous job's end and heartbeat no longer match the generation, so
        // they cannot act on this one.
        run->generation = ++generation_;
        ended_ = false;
        if (run_) {
            // Its heartbeat ends now; its job thread may still be on its way out, even be
            // the thread that is starting this job from inside its own onTransferComplete.
            run_->threads.request_stop();
            // Dropping the run here would join its threads while the lock is held, and perhaps
            // from one of those very threads. It waits in the retired list until a later begin
            // finds none running, or until join.
            retired_.push_back(std::move(run_));
        }
        run_ = run;
        std::erase_if(retired_, [&](std::shared_ptr<JobRun>& old) {
            if (old->threads.running() > 0) return false;
            ended.push_back(std::move(old));
            return true;
        });
    }
    ended.clear();  // their threads ended: joined at once, outside the lock
    report_rows_.take();  // rows of a job that ended before it wrote its report
    context_->set_transfer_id(run->transfer_id);
    meter_.reset();
    active_clock_.restart();
    return run->transfer_id;
}

void TransferJob::launch(Body body, ErrorEnd on_error) {
    const auto run = current();
    if (!run) return;
    std::shared_ptr<void> hold = settings_.hold_while_running ? settings_.hold_while_running() : nullptr;
    // A plain pointer, because a shared one would make the run own a thread function that owns the
    // run. The run stays in run_ or retired_ while its threads run.
    JobRun* mine = run.get();
    run->threads.start(settings_.direction + "-" + run->transfer_id,
                       [this, mine, body = std::move(body), on_error = std::move(on_error),
                        hold = std::move(hold)](std::stop_token) mutable {
                           // Given back when this thread's work ends, also when it raises.
                           const std::shared_ptr<void> held = std::move(hold);
                           // The mark is how stop_token, finish and fatal_stop recognise the
                           // calling thread's own job instead of taking the newest one.
                           const JobThreadMark mark(this, mine);
                           run_thread(*mine, body, on_error);
                       });
    const std::uint64_t generation = run->generation;
    const std::string id = run->transfer_id;
    start_heartbeat(
        run->threads, log_, id,
        [this, generation, id]() -> std::optional<std::string> {
            std::lock_guard guard(lock_);
            if (generation != generation_ || ended_) return std::nullopt;
            return id;
        },
        [this] { return describe_state(); });
}

void TransferJob::run_thread(const JobRun& run, const Body& body, const ErrorEnd& on_error) {
    try {
        if (body) body();
    } catch (...) {
        // This text stands when no handler was given or the handler itself throws.
        std::string message = "Error: unknown error";
        try {
            if (on_error) message = on_error(std::current_exception());
        } catch (...) {
        }
        // After this the end below finds the job already ended and does nothing, as it also does
        // when the body finished properly.
        end_once(run.generation, false, message);
    }
    // Every way out of the job passes through its end exactly once.
    end_once(run.generation, false, capitalised(settings_.direction) + " ended unexpectedly");
}

void TransferJob::finish(bool success, const std::string& message) {
    // A thread of a job ends its own generation, which may already be outdated and is then
    // ignored; any other thread ends the current one.
    const JobRun* mine = this_thread_run(this);
    std::uint64_t generation = 0;
    if (mine) {
        generation = mine->generation;
    } else {
        std::lock_guard guard(lock_);
        generation = generation_;
    }
    end_once(generation, success, message);
}

void TransferJob::end_once(std::uint64_t generation, bool success, const std::string& message) {
    {
        std::lock_guard guard(lock_);
        // This first look spares a finished or replaced job the forced progress. Since the lock is
        // free while that is sent, the second look decides which of two callers ends the job.
        if (generation != generation_ || ended_) return;
    }
    // The end's own figures, past the throttle: what is still queued, and the bytes as they
    // stand once the files cut short have given theirs back.
    emit_progress(true);
    {
        std::lock_guard guard(lock_);
        if (generation != generation_ || ended_) return;
        // The state is settled before the event goes out, so a handler of onTransferComplete can
        // already begin the next job.
        ended_ = true;
        in_progress_ = false;
        paused_ = false;
    }
    emit("onTransferComplete", Json::array({settings_.direction, success, message}));
}

void TransferJob::join() {
    std::vector<std::shared_ptr<JobRun>> runs;
    {
        std::lock_guard guard(lock_);
        // The runs are taken out under the lock but joined without it, because their threads need
        // the same lock to end their job.
        runs = std::move(retired_);
        retired_.clear();
        if (run_) runs.push_back(run_);
    }
    for (const auto& run : runs) {
        // The heartbeat would wait out its interval; nothing else of the job reads this signal.
        run->threads.request_stop();
        run->threads.join();
    }
}

bool TransferJob::cancel() {
    if (in_progress_) log_.info("Cancel requested");
    // The flag is set before the stop signal, so a wait that the signal wakes already sees the
    // cancel when it checks. With no job running the flag stays set until the next begin clears
    // it.
    cancelled_ = true;
    paused_ = false;
    if (const auto run = current()) run->stop.request_stop();
    return true;
}

bool TransferJob::fatal_stop(FatalStop reason) {
    bool kept = false;
    {
        // The reason is stored before the cancel flag, so whoever sees this stop through the flag
        // can also find its reason. Later calls keep the first reason but still request the stop.
        std::lock_guard guard(lock_);
        if (!fatal_) {
            fatal_ = std::move(reason);
            kept = true;
        }
    }
    cancelled_ = true;
    paused_ = false;
    if (JobRun* mine = this_thread_run(this)) {
        mine->stop.request_stop();
    } else if (const auto run = current()) {
        run->stop.request_stop();
    }
    return kept;
}

bool TransferJob::pause() {
    if (!in_progress_) return false;
    bool expected = false;
    // The exchange lets just one of several simultaneous calls through, so a pause is counted and
    // the clock stopped once.
    if (!paused_.compare_exchange_strong(expected, true)) return false;
    ++pauses_;
    active_clock_.pause();
    log("Pausing " + settings_.direction + "...");
    emit_progress(true);
    return true;
}

bool TransferJob::resume() {
    bool expected = true;
    if (!paused_.compare_exchange_strong(expected, false)) return false;
    active_clock_.resume();
    // Old samples would count the pause as transfer time: 8 MB moved in 4 seconds, then 60 seconds
    // paused, would read as 0.125 MB/s instead of 2.
    meter_.reset();
    log("Resuming " + settings_.direction + "...");
    return true;
}

NetworkState TransferJob::wait_for_network() {
    if (!settings_.network_probe) return NetworkState::Reachable;
    const std::optional<double> patience = settings_.network_patience ? settings_.network_patience() : std::nullopt;
    return network_.wait_out(settings_.network_probe, patience);
}

bool TransferJob::wait_if_paused() {
    // A resume sends no signal, so the flag is polled every 0.1 seconds; the token is there for a
    // cancel.
    const std::stop_token stop = stop_token();
    while (paused_ && !cancelled_) clock::sleep_for(0.1, stop);
    return !cancelled_;
}

void TransferJob::pass_bytes(std::int64_t bytes) {
    bandwidth_.pass(bytes, stop_token(), [this] { return paused_.load() || cancelled_.load(); });
}

bool TransferJob::sleep(double seconds) {
    if (cancelled_) return false;
    // Zero or negative seconds skip the wait, and the call then only reports whether the job is
    // cancelled.
    if (seconds > 0) clock::sleep_until(clock::now() + seconds, stop_token());
    return !cancelled_;
}

}  // namespace carrowen::core
