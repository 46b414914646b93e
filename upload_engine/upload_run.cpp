// The job's part of an upload run: scan, plan, send every planned file (one worker or a
// pool, each file with its attempts), and the end with the history record and the message.

#include "upload_engine/upload_run.h"

#include <algorithm>
#include <filesystem>

#include "app_logger/scrubbing.h"
#include "base/clock.h"
#include "base/path_text.h"
#include "core/transfer/clamp_workers.h"
#include "core/transfer/patient_request.h"
#include "core/transfer/transfer_text.h"
#include "core/transfer/worker_suggestion.h"
#include "upload_engine/build_plan.h"
#include "upload_engine/chunk_sender.h"
#include "upload_engine/duplicate_planning.h"
#include "upload_engine/file_count.h"
#include "upload_engine/rate_limit_wait.h"
#include "upload_engine/upload_errors.h"
#include "upload_engine/upload_job_run.h"

namespace carrowen::upload {

namespace fs = std::filesystem;

namespace {

// For the report: a file that is gone counts 0.
std::int64_t file_size(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path_from_text(path), error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace

std::optional<std::string> UploadJobRun::upload_file_with_retries(const PlannedFile& file) {
    const core::TransferJob& job = engine_.job();
    FileRetryCounters counters;
    bool announced = false;
    const std::string label = file.upload_name.empty() ? path_text(path_from_text(file.path).filename()) : file.upload_name;
    while (true) {
        if (job.is_cancelled()) return std::nullopt;
        std::optional<std::string> file_id;
        bool retry_free = false;
        try {
            file_id = upload_file(file, !announced, retry_free);
            announced = true;
        } catch (const LocalFileUnreadable& unreadable) {
            log_.program().error("File failed: " + file.path + ": " + unreadable.what());
            count_failed(file, label, "the file could no longer be read");
            return std::nullopt;
        } catch (const DriveRateLimitError& limit) {
            announced = true;
            engine_.file_event(file.path, "retrying");
            const auto wait = counters.next_limit_wait(limit.retry_after_sec, limit.daily);
            engine_.rate_limit().notify_and_wait_rate_limit(static_cast<double>(wait), limit.daily,
                                                            engine_.stop_token());
            continue;
        }
        if (file_id) return file_id;
        if (job.is_cancelled()) {
            engine_.file_event(file.path, "stopped");
            job.report_file(report_row(file.path, label, file_size(file.path), core::FileOutcome::stopped));
            return std::nullopt;
        }
        if (retry_free) continue;
        ++counters.failed_attempts;
        if (counters.failed_attempts >= UPLOAD_MAX_ATTEMPTS) {
            log_.program().error("Giving up on file after " + std::to_string(UPLOAD_MAX_ATTEMPTS) +
                                 " attempt(s): " + file.path);
            count_failed(file, label, "could not upload after retries");
            return std::nullopt;
        }
        const double delay = core::drive::backoff_delay_seconds(core::drive::UPLOAD_ATTEMPT_BACKOFF,
                                                                counters.failed_attempts);
        engine_.file_event(file.path, "retrying");
        log_.program().warning("Transient failure, retry " + std::to_string(counters.failed_attempts) + "/" +
                               std::to_string(UPLOAD_MAX_ATTEMPTS) + " in " + core::fixed_text(delay, 1) + "s: " + file.path);
        engine_.sleep_with_cancel_check(delay);
    }
}

void UploadJobRun::count_failed(const PlannedFile& file, const std::string& label, const std::string& reason) {
    engine_.file_event(file.path, "failed", label);
    engine_.job().add_counts({.files_failed = 1});
    engine_.log("Failed: " + label + " - " + reason, "error");
    core::ReportRow row = report_row(file.path, label, file_size(file.path), core::FileOutcome::failed);
    row.reason = reason;
    engine_.job().report_file(std::move(row));
}

core::ReportRow UploadJobRun::report_row(const std::string& local_path, const std::string& drive_name, std::int64_t size,
                                         core::FileOutcome outcome) const {
    core::ReportRow row;
    row.local_path = local_path;
    fs::path drive = path_from_text(local_path).parent_path().lexically_relative(job_root_);
    drive = drive.empty() || drive == "." ? path_from_text(drive_name) : drive / path_from_text(drive_name);
    for (const fs::path& part : drive) row.drive_path += (row.drive_path.empty() ? "" : "/") + path_text(part);
    row.size = size;
    row.outcome = outcome;
    return row;
}

void UploadJobRun::report_skipped(const std::vector<SkippedDuplicate>& skipped) const {
    for (const SkippedDuplicate& file : skipped) {
        core::ReportRow row = report_row(file.path, file.name, file.size, core::FileOutcome::skipped);
        row.local_md5 = row.drive_md5 = file.md5;
        row.reason = file.md5 ? "already on Google Drive with the same name, size and MD5"
                              : "already on Google Drive with the same name and size";
        engine_.job().report_file(std::move(row));
    }
}

void UploadJobRun::run_one(const PlannedFile& file) {
    core::TransferJob& job = engine_.job();
    if (job.is_cancelled()) return;
    const fs::path path = path_from_text(file.path);
    // Scrubbed from every line about this file until it is finished, however many others start.
    const app_logger::SensitiveHold names(
        {file.path, file.upload_name, path_text(path.filename()), path_text(path.parent_path()), file.folder_id});
    try {
        upload_file_with_retries(file);
    } catch (const FatalTransferError& fatal) {
        engine_.file_event(file.path, "failed");
        job.add_counts({.files_failed = 1});
        const std::string label = file.upload_name.empty() ? path_text(path.filename()) : file.upload_name;
        core::ReportRow row = report_row(file.path, label, file_size(file.path), core::FileOutcome::failed);
        row.reason = fatal.title + ": " + fatal.message;
        job.report_file(std::move(row));
        // Every other worker stops at once, also one waiting out a long limit.
        if (job.fatal_stop(FatalStop{fatal.title, fatal.message})) {
            log_.program().error("Stopping upload: " + fatal.title + " - " + fatal.message);
            engine_.log(fatal.title + ": upload stopped", "error");
        }
    } catch (const std::exception& error) {
        // Whatever went wrong, the file was not sent: the page and the final count say so.
        log_.program().log(app_logger::Level::Error, "Upload worker thread error: " + std::string(error.what()),
                           std::current_exception());
        const std::string label = file.upload_name.empty() ? path_text(path_from_text(file.path).filename()) : file.upload_name;
        count_failed(file, label, "could not upload");
    }
    job.add_counts({.files_processed = 1});
    engine_.emit_progress(true);
}

void UploadJobRun::run(const std::string& local_path, const std::string& folder_id) {
    core::TransferJob& job = engine_.job();
    const std::string name = job_name(local_path);
    app_logger::sensitive({name, local_path});
    fs::path top = path_from_text(local_path).lexically_normal();
    if (top.filename().empty()) top = top.parent_path();  // a trailing separator
    // A folder's Drive copy holds the folder itself unless its files go straight in.
    std::error_code top_error;
    const bool files_straight_in = !settings_.create_folder_on_drive && fs::is_directory(top, top_error);
    job_root_ = files_straight_in ? top : top.parent_path();

    const double scan_began = clock::now();
    const FileCount count = count_files(path_from_text(local_path), settings_);
    log_.program().info("Scanned " + local_path + ": " + std::to_string(count.files) + " file(s), " +
                        core::format_bytes(static_cast<double>(count.bytes)) + " in " +
                        core::fixed_text(clock::now() - scan_began, 1) + "s");
    job.set_totals(count.files, count.bytes);
    engine_.send_title(name, count.files, count.bytes);

    auto& drive = engine_.ports().drive.drive();
    // One passing trouble among the folder lookups and listings ends nothing.
    const core::PatientRequest ask = [this](const std::function<Json()>& request) {
        return core::ask_patiently(engine_.job(), request);
    };
    PlanContext context{drive, log_, job.cancel_flag(), {}, {}, ask};
    if (count.files == 0) {
        // An empty folder still gets its Drive folder (and its empty subfolders), as an
        // empty subfolder of a bigger job does; a file job sends nothing.
        std::error_code kind_error;
        if (fs::is_directory(path_from_text(local_path), kind_error)) build_plan(context, local_path, folder_id, settings_);
        engine_.finish(true, "No files to upload");
        return;
    }
    JobPlan plan = build_plan(context, local_path, folder_id, settings_);
    if (settings_.skip_duplicate_files) engine_.log("Checking Drive for existing files (name and size)...");
    DuplicatePlan duplicates = plan_duplicate_uploads(drive, log_, std::move(plan.files), settings_, ask);
    engine_.settle_duplicates(duplicates.skipped);
    report_skipped(duplicates.skipped);
    // A file already on Drive may still have its session in the journal: the process died
    // after Drive completed the upload and before the entry was removed.
    for (const SkippedDuplicate& skipped : duplicates.skipped)
        journal_.journal_remove(session_key(skipped.path, skipped.size, skipped.folder_id, skipped.name));
    const std::vector<PlannedFile>& files = duplicates.planned;
    app_logger::sensitive({plan.target_folder});
    log_.program().info("Upload plan: " + std::to_string(files.size()) + " file(s) to send, " +
                        std::to_string(duplicates.skipped.size()) + " duplicate(s) skipped, " +
                        std::to_string(context.cache.size()) + " Drive folder(s) used/created, target folder " +
                        plan.target_folder);

    const int workers = settings_.concurrent_uploads ? core::clamp_workers(workers_setting_, 4) : 1;
    if (workers == 1 && files.size() > 1)
        ahead_.emplace(job, journal_, [this](const SessionRequest& request) {
            return ChunkSender(engine_, engine_.ports().drive.uploads()).create_resumable_upload_session(request);
        });
    job.suggest_workers(core::suggested_workers(files.size(), count.bytes, workers));
    if (!job.is_cancelled())
        job.for_each(files.size(), workers, "upload-worker-", [&](std::size_t index) {
            // Ahead only while the files go one at a time (a job widened hands them to a pool).
            if (ahead_) next_file_ = job.workers() == 1 && index + 1 < files.size() ? &files[index + 1] : nullptr;
            run_one(files[index]);
        });
    next_file_ = nullptr;
    ahead_.reset();  // a session opened for a file that never came is dropped
    end(name, local_path, plan.target_folder, files.size());
}

void UploadJobRun::end(const std::string& name, const std::string& local_path, const std::string& target_folder,
              std::size_t planned) {
    core::TransferJob& job = engine_.job();
    const core::JobOutcome outcome = job.outcome();
    const core::JobSnapshot& state = outcome.state;
    const std::int64_t uploaded = state.counts.files_done;
    const std::int64_t skipped = state.counts.files_skipped;
    const std::int64_t failed = state.counts.files_failed;
    const std::int64_t verified = state.counts.files_verified;
    const std::int64_t sent = state.bytes_sent;
    log_.program().info("Upload session summary: " + name + " planned=" + std::to_string(planned) +
                        " uploaded_ok=" + std::to_string(uploaded) + " skipped_duplicates=" + std::to_string(skipped) +
                        " failed_after_retries=" + std::to_string(failed) +
                        " cancelled=" + (outcome.cancelled ? "True" : "False"));
    job.record_history(history_, {"upload", name, sent, uploaded, outcome.status,
                                  outcome.elapsed > 0 ? static_cast<double>(sent) / outcome.elapsed : 0.0, local_path,
                                  target_folder, skipped, failed, verified, std::nullopt});

    std::string message;
    if (planned == 0 && skipped > 0) {
        message = "All " + std::to_string(skipped) + " file(s) are already on Google Drive";
    } else {
        message = "Uploaded " + std::to_string(uploaded) + " file(s)";
        if (verify_ && uploaded > 0)
            message += verified == uploaded ? ", all verified with Google Drive"
                                            : " (" + std::to_string(verified) + " verified with Google Drive)";
        if (skipped > 0) message += ", skipped " + std::to_string(skipped) + " duplicate(s)";
        if (failed > 0)
            message += ", " + std::to_string(failed) + " failed after " + std::to_string(UPLOAD_MAX_ATTEMPTS) +
                       " attempt(s) each";
    }
    job.end_job(outcome, message);
}

UploadEngine::JobBody upload_run(RunOptions options) {
    return [options = std::move(options)](UploadEngine& engine, const std::string& local_path,
                                          const std::string& folder_id) {
        UploadJobRun run(engine, engine.settings_section(), options);
        run.run(local_path, folder_id);
    };
}

}  // namespace carrowen::upload
