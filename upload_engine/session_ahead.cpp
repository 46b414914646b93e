#include "upload_engine/session_ahead.h"

#include "base/clock.h"
#include "core/transfer/job_thread.h"
#include "core/transfer/transfer_job.h"

namespace carrowen::upload {

SessionAhead::SessionAhead(core::TransferJob& job, SessionJournal& journal, Opener opener)
    : job_(job), journal_(journal), opener_(std::move(opener)) {
    core::JobRun* run = core::this_thread_run(&job_);
    thread_.start("upload-ahead", [this, run](std::stop_token stop) {
        // Answers to the job that made it, as the job's own threads do.
        const core::JobThreadMark mark(&job_, run);
        serve(stop);
    });
}

SessionAhead::~SessionAhead() {
    thread_.request_stop();
    thread_.join();
    std::optional<std::string> unused;
    {
        std::lock_guard guard(lock_);
        if (opening_ && opening_->url && opening_->request.size > 0) unused = opening_->key;
        opening_.reset();
    }
    if (unused) journal_.journal_remove(*unused);
}

void SessionAhead::open(const SessionRequest& request, const std::string& journal_key,
                        std::vector<std::string> sensitive) {
    std::optional<std::string> unused;
    {
        std::lock_guard guard(lock_);
        if (opening_ && opening_->key == journal_key) return;
        if (opening_ && opening_->started && !opening_->done) return;  // one at a time
        if (opening_ && opening_->url && opening_->request.size > 0) unused = opening_->key;
        opening_.emplace();
        opening_->request = request;
        opening_->key = journal_key;
        opening_->names = std::make_unique<app_logger::SensitiveHold>(std::move(sensitive));
    }
    changed_.notify_all();
    if (unused) journal_.journal_remove(*unused);
}

std::optional<std::string> SessionAhead::take(const std::string& journal_key) {
    std::unique_lock lock(lock_);
    if (!opening_ || opening_->key != journal_key) return std::nullopt;
    // A cancel stops the opening's request, so this wait ends with the job's stop too.
    clock::wait_real(changed_, lock, -1, {}, [&] { return opening_->done; });
    std::optional<std::string> url = std::move(opening_->url);
    opening_.reset();
    return url;
}

void SessionAhead::serve(std::stop_token stop) {
    std::unique_lock lock(lock_);
    for (;;) {
        clock::wait_real(changed_, lock, -1, stop, [&] { return opening_ && !opening_->started; });
        if (stop.stop_requested()) {
            // Nobody waits for an opening that never began once the job is over.
            if (opening_ && !opening_->started) opening_.reset();
            changed_.notify_all();
            return;
        }
        opening_->started = true;
        const SessionRequest request = opening_->request;
        const std::string key = opening_->key;
        lock.unlock();
        std::optional<std::string> url;
        try {
            url = opener_(request);
            if (request.size > 0) journal_.journal_put(key, *url);
        } catch (const std::exception&) {
            // The file's own turn opens it and meets the trouble with its retries.
            url.reset();
        }
        lock.lock();
        opening_->url = std::move(url);
        opening_->done = true;
        changed_.notify_all();
    }
}

}  // namespace carrowen::upload
