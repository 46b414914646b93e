#include "upload_engine/upload_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ctime>
#include <mutex>

#include "app_logger/scrubbing.h"
#include "base/clock.h"
#include "base/thread_group.h"
#include "core/drive/drive_reachable.h"
#include "core/transfer/patient_request.h"
#include "core/http/http_client.h"
#include "core/transfer/clamp_workers.h"
#include "core/transfer/verifier_thread.h"
#include "core/transfer/transfer_text.h"
#include "upload_engine/build_plan.h"
#include "upload_engine/chunk_sender.h"
#include "upload_engine/chunk_size.h"
#include "upload_engine/duplicate_planning.h"
#include "upload_engine/file_count.h"
#include "upload_engine/local_stamp.h"
#include "upload_engine/mime_types.h"
#include "upload_engine/rate_limit_wait.h"
#include "upload_engine/session_journal.h"
#include "upload_engine/upload_errors.h"
#include "base/path_text.h"

namespace carrowen::upload {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> iso_modified_time(const fs::path& path) {
    std::error_code error;
    const auto written = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    const auto system = std::chrono::file_clock::to_sys(written);
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(system).time_since_epoch().count();
    const std::time_t seconds = static_cast<std::time_t>(millis >= 0 ? millis / 1000 : (millis - 999) / 1000);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(((millis % 1000) + 1000) % 1000));
    return std::string(text);
}

// The session can take no more of this file: Google forgot it, refuses the file in it, or
// the file is no longer what the session holds. Anything else leaves Google's bytes to
// the next attempt.
bool session_gone(const std::exception& error) {
    return dynamic_cast<const SessionExpired*>(&error) != nullptr ||
           dynamic_cast<const FileRefused*>(&error) != nullptr ||
           dynamic_cast<const LocalFileEnded*>(&error) != nullptr;
}

bool is_network_failure(const std::exception& error) {
    return dynamic_cast<const core::http::TransportError*>(&error) != nullptr ||
           dynamic_cast<const HttpStatusFailure*>(&error) != nullptr;
}

std::string kind_of(const std::exception& error) {
    if (const auto* ours = dynamic_cast<const carrowen::Error*>(&error)) return ours->kind();
    return "Error";
}

class Run {
public:
    // The settings are read once, as the run begins.
    Run(UploadEngine& engine, const Json& section, const RunOptions& options)
        : engine_(engine),
          history_(options.history),
          log_(engine.engine_log()),
          settings_(UploadSettings::from_json(section)),
          verify_(engine.verify_files()),
          workers_setting_(section.contains("maxConcurrentUploads")
                               ? nlohmann::json::parse(section["maxConcurrentUploads"].dump())
                               : nlohmann::json(4)),
          journal_(engine.ports().data_folder) {
        if (engine_.snapshot().resume) settings_.skip_duplicate_files = true;
        settings_.chunk_size_override = options.chunk_size_override;
    }

    void run(const std::string& local_path, const std::string& folder_id);

private:
    void end(const std::string& name, const std::string& local_path, const std::string& target_folder,
             std::size_t planned);
    void run_one(const PlannedFile& file);
    std::optional<std::string> upload_file_with_retries(const PlannedFile& file);
    // `retry_free` is set when the attempt met a network that was gone and is back: the next
    // attempt counts against nothing.
    std::optional<std::string> upload_file(const PlannedFile& file, bool ui_start, bool& retry_free);
    bool network_came_back(const std::exception& error);
    std::optional<bool> verify_upload(const std::string& file_id, core::VerifierThread& verifier,
                                      const Json& result_meta, const std::string& label);
    void remove_mismatched(const std::string& file_id, const std::string& label);
    void auto_delete(const fs::path& path, std::int64_t size, bool verified, const std::string& label,
                     const std::optional<LocalStamp>& read_as);
    // True when Drive's copy is the file as it is now; otherwise it is taken off Drive and
    // the attempt ends, so that the file is sent again as it now is.
    bool still_the_file(const fs::path& path, const std::optional<LocalStamp>& read_as, const std::string& file_id,
                        const std::string& label);
    // The file is given up: told to the page and counted for the final message.
    void count_failed(const PlannedFile& file, const std::string& label, const std::string& page_line);

    UploadEngine& engine_;
    core::TransferHistory* history_;
    const EngineLog& log_;
    UploadSettings settings_;
    bool verify_;
    nlohmann::json workers_setting_;
    SessionJournal journal_;
};

bool Run::still_the_file(const fs::path& path, const std::optional<LocalStamp>& read_as, const std::string& file_id,
                         const std::string& label) {
    if (read_as && stamp_of(path) == read_as) return true;
    engine_.log(label + " changed while it was uploading - sending it again", "warning");
    remove_mismatched(file_id, label);
    return false;
}

void Run::auto_delete(const fs::path& path, std::int64_t size, bool verified, const std::string& label,
                      const std::optional<LocalStamp>& read_as) {
    if (!settings_.auto_delete) return;
    const std::string base = path_text(path.filename());
    if (!verified) {
        log_.program().info(label +
                            ": kept on this computer - delete after upload only removes files verified with "
                            "Google Drive");
        return;
    }
    if (!read_as || stamp_of(path) != read_as) {
        engine_.log(base + " changed after it was uploaded - kept on this computer", "warning");
        return;
    }
    if (size <= MAX_RECYCLE_SIZE) {
        const TrashResult trashed = engine_.ports().trash.move_to_trash(path);
        if (trashed.ok) {
            engine_.log("Moved to recycle bin: " + base);
        } else {
            engine_.log("Error deleting " + base + ": " + trashed.error, "warning");
        }
        return;
    }
    std::error_code error;
    if (fs::remove(path, error) && !error) {
        engine_.log("Deleted: " + base);
    } else {
        engine_.log("Error deleting " + base + ": " + (error ? error.message() : "the file was not there"), "warning");
    }
}

std::optional<bool> Run::verify_upload(const std::string& file_id, core::VerifierThread& verifier,
                                       const Json& result_meta, const std::string& label) {
    const std::string local = verifier.finish();
    std::optional<std::string> remote;
    if (const auto md5 = result_meta.find("md5Checksum"); md5 != result_meta.end() && md5->is_string()) {
        remote = md5->get<std::string>();
    } else {
        const Json meta = engine_.ports().drive.drive().files_get(
            file_id, {{"fields", "md5Checksum"}, {"supportsAllDrives", "true"}});
        if (const auto it = meta.find("md5Checksum"); it != meta.end() && it->is_string())
            remote = it->get<std::string>();
    }
    if (!remote || remote->empty()) {
        log_.program().info(label + ": Google Drive has no fingerprint for this file - not verified");
        return std::nullopt;
    }
    if (local == *remote) {
        log_.program().info(label + ": verified - identical to Google Drive's copy (MD5)");
        return true;
    }
    log_.program().error(label + ": MISMATCH with Google Drive's copy (MD5)");
    return false;
}

void Run::remove_mismatched(const std::string& file_id, const std::string& label) {
    auto& drive = engine_.ports().drive.drive();
    std::string first;
    try {
        drive.files_delete(file_id, {{"supportsAllDrives", "true"}});
        log_.program().info(label + ": removed the mismatched copy from Drive");
        return;
    } catch (const std::exception& error) {
        first = error.what();
    }
    try {
        drive.files_update(file_id, {{"trashed", true}}, {{"supportsAllDrives", "true"}});
        log_.program().info(label + ": moved the mismatched copy to the Drive bin");
    } catch (const std::exception& error) {
        log_.program().warning(label + ": couldn't remove the mismatched copy from Drive: " + first + " / " +
                               error.what());
    }
}

bool Run::network_came_back(const std::exception& error) {
    if (dynamic_cast<const core::http::TransportError*>(&error) == nullptr) return false;
    return engine_.job().wait_for_network([this] { return core::drive::drive_answers(engine_.ports().drive.drive()); }) ==
           core::NetworkState::Restored;
}

std::optional<std::string> Run::upload_file(const PlannedFile& file, bool ui_start, bool& retry_free) {
    const std::string& key = file.path;
    const fs::path path = path_from_text(file.path);
    const std::string base = path_text(path.filename());
    const std::string label = file.upload_name.empty() ? base : file.upload_name;
    app_logger::sensitive({file.path, label, base, path_text(path.parent_path()), file.folder_id});
    std::error_code size_error;
    const auto raw_size = fs::file_size(path, size_error);
    if (size_error || !std::ifstream(path, std::ios::binary)) throw LocalFileUnreadable();
    const auto size = static_cast<std::int64_t>(raw_size);
    const std::optional<LocalStamp> read_as = stamp_of(path);  // before a byte is read
    const std::string mime = mime_type_for(base);

    const int number = engine_.file_event(key, "sending", label, size);
    engine_.set_active(key, {number, label, core::format_bytes(static_cast<double>(size)), size});
    engine_.set_file_progress(key, 0);
    if (ui_start) engine_.log(base != label ? "Uploading: " + base + " as " + label : "Uploading: " + label);
    const std::int64_t chunk = chunk_size_for(size, settings_);
    log_.program().info("File start: " + file.path + " -> \"" + label + "\" in " + file.folder_id + " (" +
                        core::format_bytes(static_cast<double>(size)) + ", " + mime + ", chunk " +
                        (size == 0 ? std::string("-") : core::format_bytes(static_cast<double>(chunk))) + ")");
    engine_.emit_progress(true, {{"currentFile", label}});

    const double began = clock::now();
    const std::string journal_key = session_key(file.path, size, file.folder_id, label);
    std::optional<core::VerifierThread> verifier;
    if (verify_) verifier.emplace(path, static_cast<std::uint64_t>(size), "upload-md5");
    Json result_meta = Json::object();
    ChunkSender sender(engine_, engine_.ports().drive.uploads());

    std::optional<std::string> file_id;
    try {
        std::optional<std::string> url;
        std::int64_t offset = 0;
        bool complete = false;
        if (size > 0) url = journal_.journal_get(journal_key);
        if (url) {
            try {
                const UploadOffset where = sender.resume_point(*url, size, label);
                if (where.file_id) {
                    log_.program().info(label + ": had finished uploading before the restart (Drive file " +
                                        *where.file_id + ")");
                    engine_.set_file_progress(key, size, true);
                    file_id = where.file_id;
                    complete = true;
                } else {
                    offset = where.offset;
                    log_.program().info(label + ": resuming saved upload session at " +
                                        core::format_bytes(static_cast<double>(offset)) + " of " +
                                        core::format_bytes(static_cast<double>(size)));
                    engine_.log("Resuming " + label + " from " + core::format_bytes(static_cast<double>(offset)));
                }
            } catch (const SessionExpired& expired) {
                log_.program().info(label + ": saved upload session can't be used (" + std::string(expired.what()) +
                                    "), starting this file again");
                journal_.journal_remove(journal_key);
                url.reset();
            }
        }
        if (!complete) {
            if (!url) {
                url = sender.create_resumable_upload_session(
                    {label, size, file.folder_id, mime, iso_modified_time(path)});
                if (size > 0) journal_.journal_put(journal_key, *url);
            }
            file_id = sender.upload_chunks(*url, file.path, size, key, settings_, label, offset,
                                           verifier ? &*verifier : nullptr, result_meta);
        }
    } catch (const DriveRateLimitError&) {
        engine_.drop_file_progress(key);
        throw;
    } catch (const FatalTransferError&) {
        journal_.journal_remove(journal_key);
        engine_.drop_file_progress(key);
        throw;
    } catch (const LocalFileUnreadable&) {
        journal_.journal_remove(journal_key);
        engine_.drop_file_progress(key);
        throw;
    } catch (const UploadCancelled&) {
        engine_.drop_file_progress(key);
        return std::nullopt;
    } catch (const std::exception& error) {
        engine_.drop_file_progress(key);
        if (is_network_failure(error)) {
            log_.program().error("File interrupted: " + file.path + " -> \"" + label + "\": " + kind_of(error) +
                                 ": " + error.what() + " (session kept for resume)");
            retry_free = network_came_back(error);
        } else {
            if (session_gone(error)) journal_.journal_remove(journal_key);
            log_.program().log(app_logger::Level::Error,
                               "File failed: " + file.path + " -> \"" + label + "\" after " +
                                   core::fixed_text(clock::now() - began, 1) + "s: " + kind_of(error) + ": " + error.what(),
                               std::current_exception());
        }
        return std::nullopt;
    }
    if (!file_id || file_id->empty()) {
        engine_.drop_file_progress(key);
        return std::nullopt;
    }
    journal_.journal_remove(journal_key);
    app_logger::sensitive({*file_id});
    if (!still_the_file(path, read_as, *file_id, label)) {
        engine_.drop_file_progress(key);
        return std::nullopt;
    }

    bool verified = false;
    if (verifier) {
        engine_.file_event(key, "verifying");
        std::optional<bool> same;
        try {
            same = verify_upload(*file_id, *verifier, result_meta, label);
        } catch (const std::exception& error) {
            log_.program().warning(label + ": couldn't check the file with Google Drive (" + kind_of(error) + ": " +
                                   error.what() + ")");
        }
        if (same == false) {
            engine_.log(label + " didn't match the copy on Google Drive - sending it again", "warning");
            remove_mismatched(*file_id, label);
            engine_.drop_file_progress(key);
            return std::nullopt;
        }
        verified = same == true;
    }
    engine_.job().add_counts({.files_done = 1, .files_verified = verified ? 1 : 0});
    engine_.job().remove_active(key);
    engine_.file_event(key, verified ? "verified" : "done");
    const double seconds = clock::now() - began;
    engine_.log("Completed: " + label, "success");
    log_.program().info("File done: " + label + " -> Drive file " + *file_id + " in " + core::fixed_text(seconds, 1) + "s (" +
                        core::mbps_text(static_cast<double>(size), seconds) + ")");
    engine_.emit_progress(true);
    auto_delete(path, size, verified, label, read_as);
    return file_id;
}

std::optional<std::string> Run::upload_file_with_retries(const PlannedFile& file) {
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
            count_failed(file, label, "Failed: " + label + " - the file could no longer be read");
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
            return std::nullopt;
        }
        if (retry_free) continue;
        ++counters.failed_attempts;
        if (counters.failed_attempts >= UPLOAD_MAX_ATTEMPTS) {
            log_.program().error("Giving up on file after " + std::to_string(UPLOAD_MAX_ATTEMPTS) +
                                 " attempt(s): " + file.path);
            count_failed(file, label, "Failed: " + label + " - could not upload after retries");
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

void Run::count_failed(const PlannedFile& file, const std::string& label, const std::string& page_line) {
    engine_.file_event(file.path, "failed", label);
    engine_.job().add_counts({.files_failed = 1});
    engine_.log(page_line, "error");
}

void Run::run_one(const PlannedFile& file) {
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
        count_failed(file, label, "Failed: " + label + " - could not upload");
    }
    job.add_counts({.files_processed = 1});
    engine_.emit_progress(true);
}

void Run::run(const std::string& local_path, const std::string& folder_id) {
    core::TransferJob& job = engine_.job();
    const std::string name = job_name(local_path);
    app_logger::sensitive({name, local_path});

    const double scan_began = clock::now();
    const FileCount count = count_files(path_from_text(local_path), settings_);
    log_.program().info("Scanned " + local_path + ": " + std::to_string(count.files) + " file(s), " +
                        core::format_bytes(static_cast<double>(count.bytes)) + " in " +
                        core::fixed_text(clock::now() - scan_began, 1) + "s");
    job.set_totals(count.files, count.bytes);
    engine_.send_title(name, count.files, count.bytes);
    if (count.files == 0) {
        engine_.finish(true, "No files to upload");
        return;
    }

    auto& drive = engine_.ports().drive.drive();
    // One passing trouble among the folder lookups and listings ends nothing.
    const core::PatientRequest ask = [this](const std::function<Json()>& request) {
        return core::ask_patiently(engine_.job(), [this] { return core::drive::drive_answers(engine_.ports().drive.drive()); },
                                   request);
    };
    PlanContext context{drive, log_, job.cancel_flag(), {}, {}, ask};
    JobPlan plan = build_plan(context, local_path, folder_id, settings_);
    if (settings_.skip_duplicate_files) engine_.log("Checking Drive for existing files (name and size)...");
    DuplicatePlan duplicates = plan_duplicate_uploads(drive, log_, std::move(plan.files), settings_, ask);
    engine_.settle_duplicates(duplicates.skipped);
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
    if (!job.is_cancelled())
        job.for_each(files.size(), workers, "upload-worker-", [&](std::size_t index) { run_one(files[index]); });
    end(name, local_path, plan.target_folder, files.size());
}

void Run::end(const std::string& name, const std::string& local_path, const std::string& target_folder,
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
                                  target_folder, skipped, failed, verified});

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

}  // namespace

UploadEngine::JobBody upload_run(RunOptions options) {
    return [options = std::move(options)](UploadEngine& engine, const std::string& local_path,
                                          const std::string& folder_id) {
        Run run(engine, engine.settings_section(), options);
        run.run(local_path, folder_id);
    };
}

}  // namespace carrowen::upload
