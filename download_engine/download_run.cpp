// The job thread's work from the source to the final message.

#include "download_engine/download_run.h"

#include <cstdio>

#include "app_logger/scrubbing.h"
#include "base/clock.h"
#include "base/path_text.h"
#include "core/drive/drive_constants.h"
#include "core/drive/drive_ids.h"
#include "core/transfer/clamp_workers.h"
#include "core/transfer/patient_request.h"
#include "core/transfer/transfer_text.h"
#include "core/transfer/worker_suggestion.h"
#include "download_engine/safe_names.h"

namespace carrowen::download {

namespace {

// Carries a download from the Drive link to the closing message, on the job's thread. run()
// resolves the source, scans it into a Plan, asks about files of a different size, sets the totals
// and hands the entries to the workers; end() then writes the history and closes the job. The
// steps change one Plan in turn, so their order matters: the totals and end_without_files() count
// on decide_mismatched() having moved the undecided files into entries or kept. An exception from
// resolving or scanning is not caught here and reaches the handler given at launch.
constexpr const char* BULLET = " \xE2\x80\xA2 ";

}  // namespace

// The settings are read once here and kept for the whole run.
DownloadRun::DownloadRun(DownloadEngine& engine)
    : engine_(engine),
      job_(engine.job()),
      ports_(engine.ports()),
      log_(engine.program_log()),
      resume_(engine.snapshot().resume),
      settings_(DownloadSettings::from_json(ports_.settings.section())),
      verify_(ports_.settings.verify_files()) {
    // With overwriting on, a resumed job would fetch the files it had already finished again. Off,
    // add_file() compares sizes and keeps them.
    if (resume_) settings_.overwrite_files = false;
}

void DownloadRun::decide_mismatched(Plan& plan) {
    if (plan.mismatched.empty()) return;
    const std::size_t n = plan.mismatched.size();
    const std::string question =
        n == 1 ? "\"" + plan.mismatched.front().name +
                     "\" already exists with a different size. Download it again and overwrite it?"
               : std::to_string(n) +
                     " files already exist in the destination with a different size. Download them again and "
                     "overwrite them?";
    // Keeping is the default: a resumed job does not ask, and a question that fails leaves this
    // false, so no file is replaced without a yes.
    bool overwrite = false;
    if (!resume_) {
        try {
            // Blocks the job's thread until the answer comes; the stop token lets a cancel end the
            // wait.
            overwrite = ports_.page.confirm(question, job_.stop_token());
        } catch (const std::exception& error) {
            log_.warning(std::string("The overwrite question failed: ") + error.what());
        }
    }
    // A cancel closes the question unanswered: nothing was chosen, and the job ends as cancelled.
    if (job_.is_cancelled()) return;
    log_.info(std::to_string(n) + " existing file(s) with a different size: user chose " +
              (overwrite ? "overwrite" : "keep"));
    // Must come before the moves below, which empty the entries' paths and names.
    for (const PlanEntry& entry : plan.mismatched) {
        const std::string path = path_text(entry.path);
        app_logger::sensitive({path, entry.name});
        std::error_code error;
        // Read for the log alone; a size that cannot be read shows as a question mark.
        const auto local = std::filesystem::file_size(entry.path, error);
        log_.debug("Size differs: " + path + " (Drive " + std::to_string(entry.size) + " bytes, local " +
                   (error ? std::string("?") : std::to_string(local)) + " bytes)");
    }
    if (overwrite) {
        for (PlanEntry& entry : plan.mismatched) plan.entries.push_back(std::move(entry));
    } else {
        // Both counters rise together, so the number set aside stays right: with 2 unexportable
        // files and 3 kept ones, skipped goes from 2 to 5 and present from 0 to 3, and the
        // difference is still 2.
        plan.skipped += static_cast<std::int64_t>(n);
        plan.present += static_cast<std::int64_t>(n);
        for (PlanEntry& entry : plan.mismatched)
            plan.kept.push_back({std::move(entry), "kept the file already on this computer, of another size"});
        job_.log("Kept " + std::to_string(n) + " existing file(s) with a different size", "warning");
    }
    plan.mismatched.clear();
}

// Finishes the job and answers true if nothing is left to fetch; run() must then return without
// calling end().
bool DownloadRun::end_without_files(const Plan& plan) {
    if (!plan.entries.empty()) return false;
    // Files set aside (Workspace files that can't be exported, shortcuts to files out of
    // reach) are not on disk: saying everything is already downloaded would be false.
    const std::int64_t set_aside = plan.skipped - plan.present;
    if (set_aside <= 0) {
        job_.finish(true, plan.present > 0 ? "Everything is already downloaded" : "No files to download");
        return true;
    }
    std::string message = plan.present > 0 ? "Everything else is already downloaded; " : "Nothing could be downloaded: ";
    // Unexportable files and unreachable shortcuts are the two things that raise skipped but not
    // present. With skipped 5, present 2 and workspace_skipped 1, set_aside is 3 and 2 shortcuts
    // remain.
    const std::int64_t unreachable = set_aside - plan.workspace_skipped;
    if (plan.workspace_skipped > 0)
        message += std::to_string(plan.workspace_skipped) + " Google Workspace file(s) can't be exported";
    if (plan.workspace_skipped > 0 && unreachable > 0) message += ", ";
    if (unreachable > 0) message += std::to_string(unreachable) + " shortcut(s) lead to files out of reach";
    // Counts as a success if at least some of the files are on this computer.
    job_.finish(plan.present > 0, message);
    return true;
}

void DownloadRun::run(const std::string& source, const std::string& dest_folder) {
    auto& drive = ports_.drive.drive();
    // One passing trouble among thousands of listings ends nothing.
    const PlanRequest ask = [this](const std::function<Json()>& request) {
        return core::ask_patiently(job_, request);
    };
    const Json meta = get_meta(drive, core::drive::parse_drive_id(source), ask);
    std::string name = meta.value("name", std::string());
    if (name.empty()) name = "Download";
    const std::string id = meta.value("id", std::string());
    const std::string mime = meta.value("mimeType", std::string());
    const bool is_folder = mime == core::drive::FOLDER_MIME;
    // The sanitized name is registered as well, because local paths contain that form and not
    // Drive's.
    app_logger::sensitive({name, id, sanitize(name), dest_folder}, true);
    log_.info("Source resolved: '" + name + "' id=" + id + " type=" + mime + " size=" +
              (is_folder ? std::string("folder") : core::format_bytes(static_cast<double>(size_of(meta)))));

    job_.send_payload({{"title", "Downloading: " + name},
                       {"subtitle", "Scanning Google Drive..."},
                       {"progress", 0},
                       {"fileProgress", "0 / 0 files"},
                       {"transferredSize", "0 B"}});

    // Checked before the scan so that a single file gets a message naming the setting. Inside a
    // folder such files are just counted as skipped.
    if (!is_folder && core::drive::is_workspace_mime(mime) &&
        (!settings_.export_workspace_files || !export_format_for(mime))) {
        job_.finish(false, "\"" + name +
                               "\" is a Google Workspace file that can't be downloaded (turn on \"Export Google "
                               "Docs, Sheets and Slides\" in Settings)");
        return;
    }

    const double scan_start = clock::now();
    // A real run: the folders are made during the scan, before the user is asked about anything.
    Plan plan = build_plan(drive, meta, path_from_text(dest_folder), settings_, true,
                           [this] { return job_.is_cancelled(); }, ask);
    std::int64_t planned_bytes = 0, exports = 0;
    for (const PlanEntry& entry : plan.entries) {
        planned_bytes += entry.size;
        if (entry.export_format) ++exports;
    }
    log_.info("Scan took " + core::fixed_text(clock::now() - scan_start, 1) + "s: " + std::to_string(plan.entries.size()) +
              " to download (" + core::format_bytes(static_cast<double>(planned_bytes)) + "), " +
              std::to_string(plan.mismatched.size()) + " exist with a different size, " + std::to_string(plan.skipped) +
              " skipped (" + std::to_string(plan.workspace_skipped) + " Google files that can't be exported), " +
              std::to_string(exports) + " to export, saving under " + path_text(plan.root));
    // A cancelled scan returns the part of the plan it had reached, which must not be taken for
    // the whole.
    if (job_.is_cancelled()) {
        job_.finish(false, "Download cancelled");
        return;
    }

    decide_mismatched(plan);
    // A cancel during the question leaves plan.mismatched undecided, so the run must end before
    // the totals are set.
    if (job_.is_cancelled()) {
        job_.finish(false, "Download cancelled");
        return;
    }
    // Summed again because an overwrite answer has added entries since the scan's figures were
    // logged.
    std::int64_t total = 0;
    for (const PlanEntry& entry : plan.entries) total += entry.size;
    const auto files = static_cast<std::int64_t>(plan.entries.size());
    job_.set_totals(files, total);
    job_.set_skipped(plan.skipped);

    // Logged before the early end below, so that a job with nothing to fetch also shows it.
    if (plan.workspace_skipped > 0)
        job_.log("Skipped " + std::to_string(plan.workspace_skipped) +
                     " Google Workspace file(s) that can't be exported",
                 "warning");
    if (end_without_files(plan)) return;

    job_.log("Found " + std::to_string(files) + " file(s) (" + core::format_bytes(static_cast<double>(total)) + ")");
    std::string subtitle = core::files_text(files) + BULLET + core::friendly_size(static_cast<double>(total));
    if (plan.skipped > 0) subtitle += BULLET + std::to_string(plan.skipped) + " already downloaded";
    job_.emit_progress(true, {{"subtitle", subtitle}});

    // The parent is taken so that report paths begin with the downloaded folder: for root /dl/Trip
    // this is /dl, and /dl/Trip/a.jpg is reported as Trip/a.jpg. It must be set before the first
    // report_row() call.
    root_ = plan.root.parent_path();
    for (const KeptFile& kept : plan.kept) {
        core::ReportRow row = report_row(kept.entry, core::FileOutcome::skipped);
        row.drive_md5 = kept.entry.md5;
        row.reason = kept.reason;
        job_.report_file(std::move(row));
    }
    const int workers =
        settings_.concurrent_downloads ? core::clamp_workers(settings_.max_concurrent_downloads, 3) : 1;
    job_.suggest_workers(core::suggested_workers(plan.entries.size(), total, workers));
    // Each index stands for one entry, so no two workers write to the same one. plan.entries must
    // not grow meanwhile, as that could move the entries the workers refer to.
    job_.for_each(plan.entries.size(), workers, "download-pool-" + job_.snapshot().transfer_id.value_or("-") + "-",
                  [&](std::size_t index) { download_entry(plan.entries[index]); });
    end(name, id, plan);
}

core::ReportRow DownloadRun::report_row(const PlanEntry& entry, core::FileOutcome outcome) const {
    core::ReportRow row;
    row.local_path = path_text(entry.path);
    // The folders as they are named here, the file as Drive names it.
    std::filesystem::path drive = entry.path.parent_path().lexically_relative(root_);
    // A file directly in root_ gives "." and unrelated paths give an empty result; in both cases
    // the name stands alone.
    drive = drive.empty() || drive == "." ? path_from_text(entry.name) : drive / path_from_text(entry.name);
    // Joined by hand so that the separator is a slash on Windows too.
    for (const std::filesystem::path& part : drive) row.drive_path += (row.drive_path.empty() ? "" : "/") + path_text(part);
    row.drive_id = entry.id;
    row.size = entry.size;
    row.outcome = outcome;
    return row;
}

void DownloadRun::end(const std::string& name, const std::string& drive_id, const Plan& plan) {
    // Taken once, so that the history, the message and end_job() all work from the same figures.
    const core::JobOutcome outcome = job_.outcome();
    const core::JobSnapshot& state = outcome.state;
    const core::JobCounts& counts = state.counts;

    core::HistoryEntry record;
    record.direction = std::string(DIRECTION);
    record.name = name;
    record.size = state.bytes_done;
    record.files_count = counts.files_done;
    record.status = outcome.status;
    // A job with no measured time gets speed 0 instead of a division by zero.
    record.avg_speed = outcome.elapsed > 0 ? static_cast<double>(state.bytes_moved) / outcome.elapsed : 0.0;
    if (!plan.root.empty()) record.local_path = path_text(plan.root);
    if (!drive_id.empty()) record.drive_id = drive_id;
    record.skipped = counts.files_skipped;
    record.failed = counts.files_failed;
    record.verified = counts.files_verified;
    job_.record_history(&ports_.history, record);

    std::string message = "Downloaded " + std::to_string(counts.files_done) + " file(s)";
    // With 5 files done, 5 verified reads "all verified" and 3 reads "(3 verified with Google
    // Drive)". If none was verified the message does not mention it.
    if (verify_ && counts.files_done > 0 && counts.files_verified > 0)
        message += counts.files_verified == counts.files_done
                       ? ", all verified with Google Drive"
                       : " (" + std::to_string(counts.files_verified) + " verified with Google Drive)";
    if (counts.files_skipped > 0) message += ", " + std::to_string(counts.files_skipped) + " skipped";
    if (counts.files_failed > 0) message += ", " + std::to_string(counts.files_failed) + " failed";
    job_.end_job(outcome, message);
}

}  // namespace carrowen::download
