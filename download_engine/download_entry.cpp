// One plan entry with its bookkeeping: counters, the page's file list, the second try
// after a checksum mismatch, and the fatal stop on a full disk or a denied write.

#include <cstdio>
#include <system_error>

#include "app_logger/scrubbing.h"
#include "base/clock.h"
#include "base/path_text.h"
#include "core/transfer/transfer_text.h"
#include "download_engine/download_run.h"
#include "download_engine/fatal_errors.h"
#include "download_engine/fetch_file.h"
#include "download_engine/friendly_error.h"

namespace carrowen::download {

// Takes one plan entry from its first event to its report row. download_entry() calls
// fetch_or_export(), turns an exception into a reason text or a stop of the whole job, and then
// closes the page's row, the report and the counters. The parts share entry.verified: true is a
// match with Drive, false a mismatch, and empty says neither. Just a false one in a job that is
// not cancelled gets the second try, and an export goes its own way without one.
bool DownloadRun::fetch_or_export(PlanEntry& entry, const std::string& key) {
    if (entry.export_format) return export_file(entry);
    if (PartFetch(job_, ports_, entry, verify_).run()) return true;
    // An empty optional is not equal to false, so a fetch that failed before any comparison
    // returns here and is not repeated.
    if (entry.verified != false || job_.is_cancelled()) return false;
    // Drive's copy and the bytes that arrived differ: one more try from the start.
    job_.file_event(key, "sending");
    job_.log(entry.name + " didn't match the copy on Google Drive - downloading it again", "warning");
    entry.verified.reset();
    // Takes the first try's bytes out of the total again; a 500-byte file fetched twice would
    // otherwise count as 1000.
    job_.add_bytes(-entry.size, false);
    job_.set_active_done(key, 0);
    return PartFetch(job_, ports_, entry, verify_).run();
}

void DownloadRun::report(const PlanEntry& entry, bool ok, const std::string& failure) const {
    // A fatal stop is told apart from a user's cancel, so that the file it struck is reported as
    // failed and not as stopped.
    const bool stopped = !ok && job_.is_cancelled() && !job_.snapshot().fatal;
    core::ReportRow row = report_row(entry, ok && entry.verified == true ? core::FileOutcome::verified
                                            : ok                        ? core::FileOutcome::unverified
                                            : stopped                   ? core::FileOutcome::stopped
                                                                        : core::FileOutcome::failed);
    row.local_md5 = entry.local_md5;
    row.drive_md5 = entry.md5;
    // The text of a caught exception goes before the general reasons. A stopped file gets no
    // reason.
    if (!ok && !stopped)
        row.reason = !failure.empty()            ? failure
                     : entry.verified == false ? "did not match Google Drive's copy (MD5), also when downloaded again"
                                               : "could not be downloaded";
    else if (ok && entry.export_format)
        row.reason = "exported as " + entry.export_format->extension + " (Google keeps no MD5 of its own files)";
    else if (ok && entry.verified != true && verify_)
        row.reason = "Google Drive keeps no MD5 of this file";
    job_.report_file(std::move(row));
}

bool DownloadRun::download_entry(PlanEntry& entry) {
    if (job_.is_cancelled()) return false;
    // Returning here, before the first event and counter, leaves a file that never started without
    // a row or a count.
    if (!job_.wait_if_paused()) return false;

    // The local path is the key, since two Drive files may have the same name while the plan gives
    // them different paths.
    const std::string key = path_text(entry.path);
    const std::string folder = path_text(entry.path.parent_path());
    // Scrubbed from every line about this file until it is finished, however many others start.
    const app_logger::SensitiveHold names({entry.name, key, entry.id, folder, path_text(entry.path.filename())});

    // The page shows the name the file got here when it differs from Drive's (a suffix that
    // keeps two files apart, an export's extension, a character no file system takes).
    const std::string local_name = path_text(entry.path.filename());
    const int id = job_.file_event(key, "sending", entry.name, entry.size,
                                   local_name != entry.name ? std::optional(local_name) : std::nullopt);
    job_.add_counts({.files_processed = 1});
    // Exports are planned with size 0, which the page shows as a dash.
    job_.set_active(key, {id, entry.name, entry.size > 0 ? core::format_bytes(static_cast<double>(entry.size)) : "-",
                          entry.size, 0});
    job_.log("Downloading: " + entry.name);
    log_.debug("File start: Drive " + entry.id + " -> " + key + " (" +
               core::format_bytes(static_cast<double>(entry.size)) +
               (entry.export_format ? ", export as " + entry.export_format->extension : "") + ")");
    job_.emit_progress(true, {{"currentFile", entry.name}});
    const double started = clock::now();

    bool ok = false;
    std::string failure;  // for the report
    try {
        ok = fetch_or_export(entry, key);
        if (ok && entry.verified == true) job_.add_counts({.files_verified = 1});
    } catch (const std::system_error& error) {
        // This handler must stand before the one for std::exception, its base class, or the error
        // code would never be looked at.
        if (const auto reason = fatal_reason(error.code(), folder)) {
            // The log line depends on fatal_stop() answering true, but the reason goes into this
            // file's report either way.
            if (job_.fatal_stop(*reason)) log_.error("Stopping download: " + reason->title + " (" + error.what() + ")");
            failure = core::reason_line(reason->title + ": " + reason->message);
        } else {
            log_.exception("Download failed for " + key + ": " + error.what());
            failure = core::reason_line(friendly_error(error));
        }
        ok = false;
    } catch (const std::exception& error) {
        log_.exception("Download failed for " + key + ": " + error.what());
        failure = core::reason_line(friendly_error(error));
        ok = false;
    }

    const bool fatal = job_.snapshot().fatal.has_value();
    const bool cancelled = job_.is_cancelled();
    // A success is "verified" or "done". A failure is "stopped" if the job was cancelled without a
    // fatal error, and "failed" otherwise.
    job_.file_event(key, ok ? (entry.verified == true ? "verified" : "done") : (cancelled && !fatal ? "stopped" : "failed"));
    job_.remove_active(key);
    report(entry, ok, failure);
    if (ok) job_.add_counts({.files_done = 1});
    else if (!cancelled) job_.add_counts({.files_failed = 1});
    if (ok) {
        const double seconds = clock::now() - started;
        job_.log("Completed: " + entry.name + " in " + core::fixed_text(seconds, 1) + "s (" +
                     (entry.size == 0 ? std::string("exported")
                                      : core::mbps_text(static_cast<double>(entry.size), seconds)) +
                     ")",
                 "success");
    } else if (!cancelled) {
        job_.log("Failed: " + entry.name, "error");
    }
    job_.emit_progress(true);
    return ok;
}

}  // namespace carrowen::download
