// The job thread's work from the source to the final message.

#include <atomic>
#include <cstdio>

#include "app_logger/scrubbing.h"
#include "base/clock.h"
#include "base/thread_group.h"
#include "core/drive/drive_constants.h"
#include "core/drive/drive_ids.h"
#include "core/transfer/clamp_workers.h"
#include "core/transfer/transfer_text.h"
#include "download_engine/download_engine.h"
#include "download_engine/safe_names.h"
#include "base/path_text.h"

namespace carrowen::download {

namespace {

std::string one_decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

constexpr const char* BULLET = " \xE2\x80\xA2 ";

}  // namespace

// Settles the files whose local size differs: each is either moved into `entries` or counted as
// skipped, and `mismatched` ends up empty. It has to run before the totals are taken, since it can
// add entries.
void DownloadEngine::decide_mismatched(Plan& plan) {
    if (plan.mismatched.empty()) return;
    const std::size_t n = plan.mismatched.size();
    const std::string question =
        n == 1 ? "\"" + plan.mismatched.front().name +
                     "\" already exists with a different size. Download it again and overwrite it?"
               : std::to_string(n) +
                     " files already exist in the destination with a different size. Download them again and "
                     "overwrite them?";
    bool overwrite = false;
    // A resumed job isn't asked and keeps the files. A question that throws also leaves
    // `overwrite` false, so a local file is replaced only after a yes.
    if (!state_.resume) {
        try {
            overwrite = ports_.page.confirm(question, stop_token());
        } catch (const std::exception& error) {
            log_.warning(std::string("The overwrite question failed: ") + error.what());
        }
    }
    log_.info(std::to_string(n) + " existing file(s) with a different size: user chose " +
              (overwrite ? "overwrite" : "keep"));
    for (const PlanEntry& entry : plan.mismatched) {
        const std::string path = path_text(entry.path);
        app_logger::sensitive({path, entry.name});
        // The error_code form doesn't throw, so a file whose size can't be read shows as "?" and
        // the job goes on.
        std::error_code error;
        const auto local = std::filesystem::file_size(entry.path, error);
        log_.debug("Size differs: " + path + " (Drive " + std::to_string(entry.size) + " bytes, local " +
                   (error ? std::string("?") : std::to_string(local)) + " bytes)");
    }
    if (overwrite) {
        for (PlanEntry& entry : plan.mismatched) plan.entries.push_back(std::move(entry));
    } else {
        // Both counters rise together because `present` is a part of `skipped`: run() reads the
        // difference as the files that could not be fetched.
        plan.skipped += static_cast<std::int64_t>(n);
        plan.present += static_cast<std::int64_t>(n);
        log("Kept " + std::to_string(n) + " existing file(s) with a different size", "warning");
    }
    plan.mismatched.clear();
}

// Hands the entries to download_entry, on the calling thread for one worker or fewer, otherwise on
// a pool. It returns once the workers have ended, so the counters can be read for the summary
// afterwards.
void DownloadEngine::transfer_all(std::vector<PlanEntry>& entries, int workers) {
    if (workers <= 1) {
        for (PlanEntry& entry : entries) {
            if (state_.cancelled) break;
            download_entry(entry);
        }
        return;
    }
    // The shared position gives each index to one worker. With 2 entries and 5 workers, 2 threads
    // start and take 0 and 1; their next reads give 2 and 3, which are past the end, and both
    // stop.
    std::atomic<std::size_t> next{0};
    ThreadGroup pool;
    const int count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(workers), entries.size()));
    const std::string prefix = "download-pool-" + context_->transfer_id().value_or("-") + "-";
    for (int i = 0; i < count; ++i)
        pool.start(prefix + std::to_string(i + 1), [&](std::stop_token) {
            for (std::size_t index = next++; index < entries.size(); index = next++) download_entry(entries[index]);
        });
    // The workers hold references to `next` and `entries`, so they must be finished before this
    // function returns.
    pool.join();
}

// Takes the job from the source text to its final message. Each return here comes after a call to
// finish(), which clears the running state and tells the page; a new early exit needs the same.
// Errors from the metadata request or the scan are not caught here and go to the caller.
void DownloadEngine::run(const std::string& source, const std::string& dest_folder) {
    // 1. Settings.
    DownloadSettings settings = DownloadSettings::from_json(ports_.settings.download_section());
    {
        std::lock_guard guard(state_.lock);
        state_.verify = ports_.settings.verify_files();
        // A resumed job runs with overwriting off, whatever the setting says.
        if (state_.resume) settings.overwrite_files = false;
    }

    // 2. Source.
    auto& drive = ports_.drive.drive();
    // Shortcuts are already followed here, so the name, id and type below belong to the target and
    // not to the shortcut.
    const Json meta = get_meta(drive, core::drive::parse_drive_id(source));
    std::string name = meta.value("name", std::string());
    if (name.empty()) name = "Download";
    const std::string id = meta.value("id", std::string());
    const std::string mime = meta.value("mimeType", std::string());
    const bool is_folder = mime == core::drive::FOLDER_MIME;
    app_logger::sensitive({name, id, sanitize(name), dest_folder}, true);
    log_.info("Source resolved: '" + name + "' id=" + id + " type=" + mime + " size=" +
              (is_folder ? std::string("folder") : core::format_bytes(static_cast<double>(size_of(meta)))));

    // 3. Scanning payload.
    emit({{"title", "Downloading: " + name},
          {"subtitle", "Scanning Google Drive..."},
          {"progress", 0},
          {"fileProgress", "0 / 0 files"},
          {"transferredSize", "0 B"}});

    // 4. A single Workspace file that can't be downloaded.
    if (!is_folder && core::drive::is_workspace_mime(mime) &&
        (!settings.export_workspace_files || !export_format_for(mime))) {
        // Settled before the scan, because this one file is the whole job and the reason can be
        // given by name. Inside a folder such files are only counted in workspace_skipped.
        finish(false, "\"" + name +
                          "\" is a Google Workspace file that can't be downloaded (turn on \"Export Google Docs, "
                          "Sheets and Slides\" in Settings)");
        return;
    }

    // 5. Scan.
    const double scan_start = clock::now();
    // The scan asks the callback whether to stop, so the plan can come back incomplete after a
    // cancel. That is why the flag is tested again before the plan is acted on.
    Plan plan = build_plan(drive, meta, path_from_text(dest_folder), settings, true, [this] { return state_.cancelled.load(); });
    std::int64_t planned_bytes = 0, exports = 0;
    for (const PlanEntry& entry : plan.entries) {
        planned_bytes += entry.size;
        if (entry.export_format) ++exports;
    }
    log_.info("Scan took " + one_decimal(clock::now() - scan_start) + "s: " + std::to_string(plan.entries.size()) +
              " to download (" + core::format_bytes(static_cast<double>(planned_bytes)) + "), " +
              std::to_string(plan.mismatched.size()) + " exist with a different size, " + std::to_string(plan.skipped) +
              " skipped (" + std::to_string(plan.workspace_skipped) + " Google files that can't be exported), " +
              std::to_string(exports) + " to export, saving under " + path_text(plan.root));

    // 6. Cancelled during the scan.
    if (state_.cancelled) {
        finish(false, "Download cancelled");
        return;
    }

    // 7-8. Files of a different size, then the totals.
    decide_mismatched(plan);
    // Summed anew because planned_bytes was taken before the question about mismatched files. With
    // 300 bytes planned and a 50 byte file accepted for overwriting, the total is 350.
    std::int64_t total = 0;
    for (const PlanEntry& entry : plan.entries) total += entry.size;
    const auto files = static_cast<std::int64_t>(plan.entries.size());
    {
        // Set together under the lock, so a progress payload can't pair the new file count with
        // the old byte total.
        std::lock_guard guard(state_.lock);
        state_.files_total = files;
        state_.bytes_total = total;
        state_.files_skipped = plan.skipped;
    }

    // 9-10.
    if (plan.workspace_skipped > 0)
        log("Skipped " + std::to_string(plan.workspace_skipped) + " Google Workspace file(s) that can't be exported",
            "warning");
    if (plan.entries.empty()) {
        // Files set aside (Workspace files that can't be exported, shortcuts to files out of
        // reach) are not on disk: saying everything is already downloaded would be false.
        const std::int64_t set_aside = plan.skipped - plan.present;
        // With 5 skipped and 3 of them present, 2 were set aside; if workspace_skipped is 1, the
        // remaining 1 is reported below as a shortcut out of reach.
        if (set_aside <= 0) {
            finish(true, plan.present > 0 ? "Everything is already downloaded" : "No files to download");
            return;
        }
        std::string message = plan.present > 0 ? "Everything else is already downloaded; " : "Nothing could be downloaded: ";
        const std::int64_t unreachable = set_aside - plan.workspace_skipped;
        if (plan.workspace_skipped > 0)
            message += std::to_string(plan.workspace_skipped) + " Google Workspace file(s) can't be exported";
        if (plan.workspace_skipped > 0 && unreachable > 0) message += ", ";
        if (unreachable > 0) message += std::to_string(unreachable) + " shortcut(s) lead to files out of reach";
        // Nothing was fetched, yet the job counts as a success if at least one file was already on
        // disk.
        finish(plan.present > 0, message);
        return;
    }

    // 11.
    log("Found " + std::to_string(files) + " file(s) (" + core::format_bytes(static_cast<double>(total)) + ")");
    std::string subtitle = core::files_text(files) + BULLET + core::friendly_size(static_cast<double>(total));
    if (plan.skipped > 0) subtitle += BULLET + std::to_string(plan.skipped) + " already downloaded";
    // Forced, so the totals and the subtitle replace the scanning text at once instead of waiting
    // for the interval.
    emit_progress(true, {{"subtitle", subtitle}});

    // 12-13.
    const int workers = settings.concurrent_downloads ? core::clamp_workers(settings.max_concurrent_downloads, 3) : 1;
    transfer_all(plan.entries, workers);

    // 14. Summary.
    const double elapsed = active_clock_.elapsed();
    std::int64_t done_bytes = 0, moved = 0, done = 0, skipped = 0, failed = 0, verified = 0;
    std::optional<FatalStop> fatal;
    bool verify = true;
    {
        std::lock_guard guard(state_.lock);
        done_bytes = state_.bytes_done;
        moved = state_.bytes_moved;
        done = state_.files_done;
        skipped = state_.files_skipped;
        failed = state_.files_failed;
        verified = state_.files_verified;
        fatal = state_.fatal;
        verify = state_.verify;
    }
    // A fatal stop takes precedence: when both are set, the job is recorded as failed and the page
    // gets the reason for the stop.
    const bool cancelled = state_.cancelled && !fatal;
    // Some failures don't fail the job: 1 done and 2 failed is "completed", 0 done and 2 failed is
    // "failed". With neither done nor failed files it is "completed" too.
    const std::string status = fatal       ? "failed"
                               : cancelled ? "cancelled"
                               : (done == 0 && failed > 0) ? "failed"
                                                            : "completed";

    // 15. History.
    HistoryRecord record;
    record.name = name;
    record.size = done_bytes;
    record.files = done;
    record.status = status;
    // Speed uses the bytes received in this run, while the record's size also includes resumed
    // ones. With 100 bytes resumed and 400 received in 8 seconds, the size is 500 and the average
    // 50 bytes per second. The test avoids a division by zero.
    record.average_speed = elapsed > 0 ? static_cast<double>(moved) / elapsed : 0.0;
    record.local_path = path_text(plan.root);
    record.drive_id = id;
    record.skipped = skipped;
    record.failed = failed;
    record.verified = verified;
    // A history that can't be written only leaves a warning, so the page still gets its final
    // message.
    try {
        ports_.history.add(record);
    } catch (const std::exception& error) {
        log_.warning(std::string("Could not record the download in the history: ") + error.what());
    }

    // 16-18.
    if (fatal) {
        // Sent before finish(), so the page has the title and the explanation when the completion
        // message arrives.
        ports_.page.emit("onTransferStopped", Json::array({DIRECTION, fatal->title, fatal->message}));
        finish(false, fatal->title + " - stopped after " + std::to_string(done) + " file(s)");
        return;
    }
    if (cancelled) {
        finish(false, "Download cancelled (partial files are kept and will resume next time)");
        return;
    }
    std::string message = "Downloaded " + std::to_string(done) + " file(s)";
    // With 5 done and 3 verified the text is "Downloaded 5 file(s) (3 verified with Google
    // Drive)"; with 5 verified it says all. With none verified, nothing is said about it.
    if (verify && done > 0 && verified > 0)
        message += verified == done ? ", all verified with Google Drive"
                                    : " (" + std::to_string(verified) + " verified with Google Drive)";
    if (skipped > 0) message += ", " + std::to_string(skipped) + " skipped";
    if (failed > 0) message += ", " + std::to_string(failed) + " failed";
    finish(status == "completed", message);
}

}  // namespace carrowen::download
