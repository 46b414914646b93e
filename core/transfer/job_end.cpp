// The end of a job: its outcome from the counters, the history record, the final message;
// the one-line state for heartbeats and diagnostics; the worker pool.

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "base/thread_group.h"
#include "core/stores/report_store.h"
#include "core/transfer/transfer_job.h"
#include "core/transfer/transfer_text.h"

namespace carrowen::core {

// Everything but the elapsed time comes from one snapshot. A fatal error outranks a cancel, so
// `cancelled` is false when both happened. Without either, three failed files and none done give
// "failed", but one done among them gives "completed", as does a job with nothing to do or only
// skipped files.
JobOutcome TransferJob::outcome() const {
    JobOutcome out;
    out.state = snapshot();
    out.elapsed = active_elapsed();
    const JobCounts& counts = out.state.counts;
    out.cancelled = out.state.cancelled && !out.state.fatal;
    out.status = out.state.fatal                                 ? "failed"
                 : out.cancelled                                 ? "cancelled"
                 : counts.files_done == 0 && counts.files_failed > 0 ? "failed"
                                                                 : "completed";
    return out;
}

// The report goes first because the history record carries its id only once the report was
// written. A failure of either step ends as a warning: without a report the record is still added,
// just with no id from here.
void TransferJob::record_history(TransferHistory* history, const HistoryEntry& entry) const {
    if (!history) return;
    HistoryEntry record = entry;
    const auto now = std::chrono::system_clock::now();
    // The same `now` dates the id and the report, so the two cannot fall on different days around
    // midnight.
    JobReport report{new_report_id(snapshot().transfer_id.value_or("X-000000-0000"), now), entry.direction,
                     entry.name, entry.status, iso_local_time(now), report_rows_.take()};
    std::optional<std::string> not_written;
    // A failure may come back as text or as an exception; both end in `not_written`.
    try {
        not_written = history->add_report(report);
    } catch (const std::exception& error) {
        not_written = error.what();
    }
    if (not_written) {
        log_.warning("Could not write the " + settings_.direction + "'s verification report: " + *not_written);
    } else {
        record.report_id = report.report_id;
        // The lock pairs with the one in last_report. The id is set only after a successful write,
        // so a failed report never replaces the earlier one.
        std::lock_guard guard(lock_);
        last_report_ = report.report_id;
    }
    // Stands for the case where add returns false; an exception puts its own text here.
    std::string reason = "the history file could not be written";
    try {
        if (history->add(record)) return;
    } catch (const std::exception& error) {
        reason = error.what();
    }
    log_.warning("Could not record the " + settings_.direction + " in the history: " + reason);
}

std::optional<std::string> TransferJob::last_report() const {
    std::lock_guard guard(lock_);
    return last_report_;
}

// Each path calls finish exactly once, and only a "completed" outcome passes true. The fatal case
// comes first and emits its title and message to the page before finishing; `message` is used only
// when the job was neither stopped nor cancelled.
void TransferJob::end_job(const JobOutcome& outcome, const std::string& message) {
    if (const auto& fatal = outcome.state.fatal) {
        emit("onTransferStopped", Json::array({settings_.direction, fatal->title, fatal->message}));
        finish(false, fatal->title + " - stopped after " + std::to_string(outcome.state.counts.files_done) +
                          " file(s)");
        return;
    }
    if (outcome.cancelled) {
        finish(false, settings_.cancelled_message);
        return;
    }
    finish(outcome.status == "completed", message);
}

std::string TransferJob::describe_state() const {
    const JobSnapshot state = snapshot();
    if (!state.in_progress) return "idle";
    std::string active;
    for (const ActiveFile& file : state.active) active += (active.empty() ? "" : ", ") + file.name + " (" + file.size + ")";
    // A total of 0 bytes gives 0.0 percent instead of a division by zero.
    const std::string percent = fixed_text(
        state.bytes_total > 0 ? static_cast<double>(state.bytes_done) / static_cast<double>(state.bytes_total) * 100.0
                              : 0.0,
        1);
    const std::string flags =
        std::string(state.paused ? "PAUSED " : "") + (state.cancelled ? "CANCELLING " : "");
    const JobCounts& counts = state.counts;
    std::string text = state.transfer_id.value_or("-") + " " + flags + percent + "% " +
                       format_bytes(static_cast<double>(state.bytes_done)) + " of " +
                       format_bytes(static_cast<double>(state.bytes_total)) + " | files " +
                       std::to_string(counts.files_processed) + "/" + std::to_string(counts.files_total) + " (ok " +
                       std::to_string(counts.files_done) + ", skipped " + std::to_string(counts.files_skipped) +
                       ", failed " + std::to_string(counts.files_failed) + ") | speed " +
                       format_speed_mbps(meter_.rate()) + " | active: " + (active.empty() ? "-" : active);
    if (settings_.describe_extra) text += settings_.describe_extra();
    if (network_.waiting()) text += " | waiting for the network";
    return text;
}

// Calls work for indexes 0 to count - 1, handing each out at most once through the shared counter.
// One worker runs on the calling thread, more run in a pool, and a job that starts with one can
// move to a pool between two items. After a cancel no further item is begun, so a return does not
// mean that all were done.
void TransferJob::for_each(std::size_t count, int workers, const std::string& thread_prefix,
                           const std::function<void(std::size_t)>& work) {
    // Taken here on the calling thread, so that each pool thread can be marked as belonging to the
    // same run.
    JobRun* mine = this_thread_run(this);
    std::atomic<std::size_t> next{0};
    ThreadGroup pool;
    std::size_t threads = 0;
    // Never starts more threads than there are items: 8 workers for 3 items give 3 threads, with
    // names numbered from 1.
    const auto grow_to = [&](std::size_t wanted) {
        for (; threads < std::min(wanted, count); ++threads)
            pool.start(thread_prefix + std::to_string(threads + 1), [&, mine](std::stop_token) {
                const JobThreadMark mark(this, mine);
                // Each thread steps the counter past `count` once before it ends, so the counter
                // may exceed `count` and every claimed index must be checked.
                for (std::size_t index = next++; index < count; index = next++) {
                    if (cancelled_) return;
                    work(index);
                }
            });
    };
    workers_ = std::max(workers, 1);
    if (workers > 1) {
        grow_to(static_cast<std::size_t>(workers));
    } else {
        // A started pool ends this loop, leaving the calling thread only to wait. The pause is
        // checked before an index is claimed, so no item is lost when wait_if_paused answers
        // false.
        while (threads == 0 && wait_if_paused()) {
            const std::size_t index = next++;
            if (index >= count) break;
            work(index);
            // Widened meanwhile: the items not yet begun go to a pool.
            if (const int wider = widened_to_; wider > 1 && next < count) {
                // If widen(4) came during the first of 10 items, the counter stands at 1 and four
                // threads share items 1 to 9.
                workers_ = wider;
                grow_to(static_cast<std::size_t>(wider));
            }
        }
    }
    // The threads use the counter and `work` by reference, so they must end before this call
    // returns.
    pool.join();
}

// Only records the wish; for_each picks it up when the item in hand is finished. Refused when no
// job runs, when the number is outside 2 to MAX_WIDENED_WORKERS, or when several workers already
// run.
bool TransferJob::widen(int workers) {
    if (!in_progress_ || workers < 2 || workers > MAX_WIDENED_WORKERS || workers_ > 1) return false;
    int expected = 0;
    // Succeeds only while the value is still 0, so of two simultaneous calls one wins and the
    // other returns false.
    if (!widened_to_.compare_exchange_strong(expected, workers)) return false;
    log_.info("Sending " + std::to_string(workers) + " files at a time from the next file on");
    log(std::to_string(workers) + " files at a time from the next file on");
    emit_progress(true);
    return true;
}

}  // namespace carrowen::core
