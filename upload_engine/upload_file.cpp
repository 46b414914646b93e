// One file of an upload job: its session (saved or new), its chunks, the check with
// Drive's MD5 and that it is still the file that was read, and delete-after-upload.

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "app_logger/scrubbing.h"
#include "base/clock.h"
#include "base/local_time.h"
#include "base/path_text.h"
#include "core/drive/drive_error_decision.h"
#include "core/http/http_client.h"
#include "core/transfer/transfer_text.h"
#include "upload_engine/chunk_sender.h"
#include "upload_engine/chunk_size.h"
#include "upload_engine/mime_types.h"
#include "upload_engine/upload_errors.h"
#include "upload_engine/upload_job_run.h"

namespace carrowen::upload {

namespace fs = std::filesystem;

namespace {

// Carries one planned file through a single attempt: find or open a session, send the chunks,
// confirm that the local file is unchanged, compare MD5s, report, and perhaps delete the local
// file. The attempt returns the Drive id on success and an empty optional when it failed or was
// cancelled; limits, fatal refusals and unreadable files are thrown on to the caller. Two stores
// are kept in step on the way out of each path: the journal, which decides whether a later attempt
// can resume, and the engine's progress, which must lose the bytes of a failed attempt.
std::optional<std::string> iso_modified_time(const fs::path& path) {
    std::error_code error;
    const auto written = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    const auto system = std::chrono::file_clock::to_sys(written);
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(system).time_since_epoch().count();
    // Rounds down for times before 1970, where plain division would round towards zero. With
    // millis = -1 this gives second -1, and the milliseconds below come out as 999, so the text
    // ends in 23:59:59.999Z of the day before.
    const std::time_t seconds = static_cast<std::time_t>(millis >= 0 ? millis / 1000 : (millis - 999) / 1000);
    const std::tm utc = utc_time(seconds);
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
    // HttpStatusFailure is included so that an error answer while opening a session keeps the
    // journal entry, just as a broken connection does.
    return dynamic_cast<const core::http::TransportError*>(&error) != nullptr ||
           dynamic_cast<const HttpStatusFailure*>(&error) != nullptr;
}

std::string kind_of(const std::exception& error) {
    if (const auto* ours = dynamic_cast<const carrowen::Error*>(&error)) return ours->kind();
    return "Error";
}

}  // namespace

bool UploadJobRun::still_the_file(const fs::path& path, const std::optional<LocalStamp>& read_as, const std::string& file_id,
                         const std::string& label) {
    // A stamp that could not be taken at the start counts as a change, since nothing then shows
    // that the bytes sent are the file as it is now. Callers must treat false as a failed attempt,
    // because the Drive copy has been taken away or at least tried.
    if (read_as && stamp_of(path) == read_as) return true;
    engine_.log(label + " changed while it was uploading - sending it again", "warning");
    remove_mismatched(file_id, label);
    return false;
}

void UploadJobRun::auto_delete(const fs::path& path, std::int64_t size, bool verified, const std::string& label,
                      const std::optional<LocalStamp>& read_as) {
    if (!settings_.auto_delete) return;
    const std::string base = path_text(path.filename());
    // With verification off, or with no MD5 from Drive, verified is false and the local file
    // stays, whatever the delete setting says.
    if (!verified) {
        log_.program().info(label +
                            ": kept on this computer - delete after upload only removes files verified with "
                            "Google Drive");
        return;
    }
    // The stamp is taken again here because the MD5 check came after the earlier comparison, and
    // an edit made in between would exist only in the local file.
    if (!read_as || stamp_of(path) != read_as) {
        engine_.log(base + " changed after it was uploaded - kept on this computer", "warning");
        return;
    }
    // A file of exactly MAX_RECYCLE_SIZE still goes to the recycle bin; a larger one is removed
    // for good. A failed move to the bin is only logged and does not fall through to the permanent
    // removal.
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
    // remove() returns false without setting an error when the path does not exist, so both
    // results are needed to tell a deletion from a file that was already gone.
    if (fs::remove(path, error) && !error) {
        engine_.log("Deleted: " + base);
    } else {
        engine_.log("Error deleting " + base + ": " + (error ? error.message() : "the file was not there"), "warning");
    }
}

std::optional<bool> UploadJobRun::verify_upload(const std::string& file_id, core::VerifierThread& verifier,
                                       const Json& result_meta, const std::string& label, core::ReportRow& sums) {
    // The local MD5 goes into the report row before Drive is asked, so it is kept even if the
    // request below throws.
    const std::string local = verifier.finish();
    sums.local_md5 = local;
    std::optional<std::string> remote;
    if (const auto md5 = result_meta.find("md5Checksum"); md5 != result_meta.end() && md5->is_string()) {
        remote = md5->get<std::string>();
    } else {
        // Asked only if the answer to the upload carried no MD5. That is so for a session found
        // already complete, where no chunk was sent and result_meta is still empty.
        const Json meta = engine_.ports().drive.drive().files_get(
            file_id, {{"fields", "md5Checksum"}, {"supportsAllDrives", "true"}});
        if (const auto it = meta.find("md5Checksum"); it != meta.end() && it->is_string())
            remote = it->get<std::string>();
    }
    if (remote && !remote->empty()) sums.drive_md5 = remote;
    // An empty result means "cannot tell" and must stay apart from false: false makes the caller
    // remove the Drive copy and send the file again.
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

void UploadJobRun::remove_mismatched(const std::string& file_id, const std::string& label) {
    auto& drive = engine_.ports().drive.drive();
    // Keeps the reason of the failed delete, so that the warning can name both failures if moving
    // the copy to the bin fails too. Neither failure is thrown on, so the caller can still end its
    // attempt normally.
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

void UploadJobRun::open_next_ahead() {
    // The atomic pointer is read once, so that the null check and the use below see the same file
    // even if next_file_ is changed meanwhile.
    const PlannedFile* const following = next_file_;
    if (!ahead_ || !following) return;
    const PlannedFile& next = *following;
    const fs::path path = path_from_text(next.path);
    const std::string base = path_text(path.filename());
    const std::string label = next.upload_name.empty() ? base : next.upload_name;
    std::error_code error;
    const auto size = static_cast<std::int64_t>(fs::file_size(path, error));
    if (error) return;  // its own turn tells what is wrong with it
    // Must be built from the same four values as journal_key in upload_file, label fallback
    // included; otherwise the file's own turn would not find the session opened here.
    const std::string key = session_key(next.path, size, next.folder_id, label);
    if (size > 0 && journal_.journal_get(key)) return;  // a saved session: its turn takes it up
    ahead_->open({label, size, next.folder_id, mime_type_for(base), iso_modified_time(path)}, key,
                 {next.path, label, base, path_text(path.parent_path()), next.folder_id});
}

bool UploadJobRun::network_came_back(const std::exception& error) {
    const auto* refused = dynamic_cast<const HttpStatusFailure*>(&error);
    const bool outage = dynamic_cast<const core::http::TransportError*>(&error) != nullptr ||
                        (refused != nullptr && core::drive::is_server_trouble(refused->status));
    if (!outage) return false;
    // Waits for the network only after an outage or a server-side error status. Other refusals
    // return at once and are not treated as free retries.
    return engine_.job().wait_for_network() == core::NetworkState::Restored;
}

std::optional<std::string> UploadJobRun::upload_file(const PlannedFile& file, bool ui_start, bool& retry_free) {
    const std::string& key = file.path;
    const fs::path path = path_from_text(file.path);
    const std::string base = path_text(path.filename());
    const std::string label = file.upload_name.empty() ? base : file.upload_name;
    // Done before the first log line that holds these texts, so it has to stay above the engine
    // events and the "File start" line.
    app_logger::sensitive({file.path, label, base, path_text(path.parent_path()), file.folder_id});
    std::error_code size_error;
    const auto raw_size = fs::file_size(path, size_error);
    // Opening the file tests that it can be read, which its size alone does not show. Throwing
    // here, before the file is announced or made active, leaves no progress to take back.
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
    // Declared outside the try block because its result is needed after the chunks are sent. When
    // verification is off it stays empty, and upload_chunks gets a null pointer.
    if (verify_) verifier.emplace(path, static_cast<std::uint64_t>(size), "upload-md5");
    Json result_meta = Json::object();
    ChunkSender sender(engine_, engine_.ports().drive.uploads());

    std::optional<std::string> file_id;
    try {
        // A session opened ahead is new: nothing to ask Google about it.
        std::optional<std::string> url = ahead_ ? ahead_->take(journal_key) : std::nullopt;
        const bool fresh = url.has_value();
        std::int64_t offset = 0;
        bool complete = false;
        // The journal is asked only when no session was opened ahead. Empty files are never looked
        // up, matching the put below, which does not save them.
        if (!fresh && size > 0) url = journal_.journal_get(journal_key);
        if (url && !fresh) {
            try {
                // Google's answer decides where to go on: for a file of 100 bytes with offset 40,
                // upload_chunks starts at byte 40. If it gives a file id instead, the chunks are
                // skipped and only the checks remain.
                const UploadOffset where = sender.resume_point(*url, size, label);
                if (where.file_id) {
                    log_.program().info(label + ": had finished uploading before the restart (Drive file " +
                                        *where.file_id + ")");
                    // Passed as credited: the bytes count as done but not as moved, since they did
                    // not travel in this attempt and would inflate the speed.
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
                // Only an expired session is replaced within this attempt. The offset is still 0
                // because the throw came before it was set, so the new session starts at the first
                // byte. Other errors go to the outer handlers.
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
                // Saved before the first chunk, so that an interruption at any later point leaves
                // a session to resume.
                if (size > 0) journal_.journal_put(journal_key, *url);
            }
            // Called once this file has its own session and before its chunks start, so the next
            // one can be opened while these bytes go.
            open_next_ahead();
            file_id = sender.upload_chunks(*url, file.path, size, key, settings_, label, offset,
                                           verifier ? &*verifier : nullptr, result_meta);
        }
    } catch (const DriveRateLimitError&) {
        // The journal entry stays, so the file can resume after the limit. These specific handlers
        // must come before the one for std::exception, which would otherwise swallow the errors
        // the caller has to see.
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
        // A cancelled file also keeps its journal entry, so a later run can take up the same
        // session.
        engine_.drop_file_progress(key);
        return std::nullopt;
    } catch (const std::exception& error) {
        engine_.drop_file_progress(key);
        if (is_network_failure(error)) {
            log_.program().error("File interrupted: " + file.path + " -> \"" + label + "\": " + kind_of(error) +
                                 ": " + error.what() + " (session kept for resume)");
            // The wait comes after the file's progress was dropped, so the page does not count its
            // bytes as done during an outage.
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
    // Removed before the checks below: if one of them rejects the copy, the next attempt must open
    // a new session instead of finding this finished one and taking its file id again.
    journal_.journal_remove(journal_key);
    app_logger::sensitive({*file_id});
    if (!still_the_file(path, read_as, *file_id, label)) {
        engine_.drop_file_progress(key);
        return std::nullopt;
    }

    bool verified = false;
    core::ReportRow row = report_row(file.path, label, size, core::FileOutcome::unverified);
    row.drive_id = *file_id;
    if (verifier) {
        engine_.file_event(key, "verifying");
        std::optional<bool> same;
        try {
            same = verify_upload(*file_id, *verifier, result_meta, label, row);
        } catch (const std::exception& error) {
            // A check that throws leaves same empty, so the upload counts as done but unverified
            // and is not sent again.
            log_.program().warning(label + ": couldn't check the file with Google Drive (" + kind_of(error) + ": " +
                                   error.what() + ")");
        }
        // An empty optional does not equal false, so only a real MD5 difference gets in here.
        if (same == false) {
            engine_.log(label + " didn't match the copy on Google Drive - sending it again", "warning");
            remove_mismatched(*file_id, label);
            engine_.drop_file_progress(key);
            return std::nullopt;
        }
        verified = same == true;
    }
    engine_.job().add_counts({.files_done = 1, .files_verified = verified ? 1 : 0});
    if (verified) row.outcome = core::FileOutcome::verified;
    else if (verifier) row.reason = "Google Drive keeps no MD5 of this file";
    engine_.job().report_file(std::move(row));
    // Only the active entry is removed. drop_file_progress would also subtract the file's bytes
    // from the total done, which is right for failed attempts but not here.
    engine_.job().remove_active(key);
    engine_.file_event(key, verified ? "verified" : "done");
    const double seconds = clock::now() - began;
    engine_.log("Completed: " + label, "success");
    log_.program().info("File done: " + label + " -> Drive file " + *file_id + " in " + core::fixed_text(seconds, 1) + "s (" +
                        core::mbps_text(static_cast<double>(size), seconds) + ")");
    engine_.emit_progress(true);
    // Last, once the file has been reported and counted, so a failed deletion cannot change the
    // outcome of the upload.
    auto_delete(path, size, verified, label, read_as);
    return file_id;
}

}  // namespace carrowen::upload
