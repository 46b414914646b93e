// One plan entry with its bookkeeping: counters, the page's file list, the second try
// after a checksum mismatch, and the fatal stop on a full disk or a denied write.

#include <cstdio>
#include <system_error>

#include "app_logger/scrubbing.h"
#include "base/clock.h"
#include "core/transfer/transfer_text.h"
#include "download_engine/download_engine.h"
#include "download_engine/fatal_errors.h"
#include "base/path_text.h"

namespace carrowen::download {

namespace {

// Takes one planned file from its first row on the page to its final status. download_entry waits
// out a pause, registers the file as active, then exports or fetches it, with one more fetch if
// the checksum did not match. Failures derived from std::exception are turned into a false result,
// so one bad file does not end the others, except that a fatal disk error cancels the whole job.
// Pool threads share the counters and the active list, which are changed under state_.lock.
std::string one_decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

bool DownloadEngine::download_entry(PlanEntry& entry) {
    // A file refused here or after the pause leaves no row and no count behind.
    if (state_.cancelled) return false;
    if (!wait_if_paused()) return false;

    // The local path is the key that ties together the page row, the byte count and the active
    // entry removed at the end.
    const std::string key = path_text(entry.path);
    const std::string folder = path_text(entry.path.parent_path());
    app_logger::sensitive({entry.name, key, entry.id, folder, path_text(entry.path.filename())});

    const int id = file_event(key, "sending", entry.name, entry.size);
    {
        std::lock_guard guard(state_.lock);
        // Counts files begun, whatever their outcome; a second try does not count again.
        ++state_.files_processed;
        state_.active.emplace_back(
            key, ActiveFile{id, entry.name, entry.size, 0,
                            entry.size > 0 ? core::format_bytes(static_cast<double>(entry.size)) : "-"});
    }
    log("Downloading: " + entry.name);
    log_.debug("File start: Drive " + entry.id + " -> " + key + " (" +
               core::format_bytes(static_cast<double>(entry.size)) +
               (entry.export_format ? ", export as " + entry.export_format->extension : "") + ")");
    emit_progress(true, {{"currentFile", entry.name}});
    const double started = clock::now();

    bool ok = false;
    try {
        ok = entry.export_format ? export_file(entry) : fetch_file(entry);
        // verified has three states: an empty one means no checksum verdict and does not lead
        // here. There is no loop, so a second mismatch leaves the file failed.
        if (!ok && entry.verified == false && !state_.cancelled) {
            file_event(key, "sending");
            log(entry.name + " didn't match the copy on Google Drive - downloading it again", "warning");
            entry.verified.reset();
            // Takes the first try's bytes back off the total. Otherwise a 500 MB file fetched
            // twice would add 1000 MB.
            add_bytes(-entry.size, false);
            file_done_bytes(key, 0);
            ok = fetch_file(entry);
        }
        if (ok && entry.verified == true) {
            std::lock_guard guard(state_.lock);
            ++state_.files_verified;
        }
    } catch (const std::system_error& error) {
        // Filesystem exceptions derive from std::system_error and arrive here too. An error
        // without a fatal reason costs just this file.
        if (const auto reason = fatal_reason(error.code(), folder)) {
            // True for the thread that stored the reason first, so the stop is logged once.
            if (fatal_stop(reason->title, reason->message))
                log_.error("Stopping download: " + reason->title + " (" + error.what() + ")");
        } else {
            log_.exception("Download failed for " + key + ": " + error.what());
        }
        ok = false;
    } catch (const std::exception& error) {
        log_.exception("Download failed for " + key + ": " + error.what());
        ok = false;
    }

    bool fatal = false;
    {
        std::lock_guard guard(state_.lock);
        // Copied under the lock because fatal_stop may be writing it on another thread.
        fatal = state_.fatal.has_value();
    }
    const bool cancelled = state_.cancelled;
    // A fatal stop sets cancelled as well, so fatal is needed to tell the cases apart: a user's
    // cancel shows "stopped", a full disk "failed". A good file without a checksum verdict shows
    // "done".
    file_event(key, ok ? (entry.verified == true ? "verified" : "done") : (cancelled && !fatal ? "stopped" : "failed"));
    {
        std::lock_guard guard(state_.lock);
        std::erase_if(state_.active, [&](const auto& item) { return item.first == key; });
        // A file cut off by a cancel or a fatal stop counts as neither done nor failed.
        if (ok) ++state_.files_done;
        else if (!cancelled) ++state_.files_failed;
    }
    if (ok) {
        // Measured from before the first try, so a repeated fetch and any pause are included.
        const double seconds = clock::now() - started;
        log("Completed: " + entry.name + " in " + one_decimal(seconds) + "s (" +
                (entry.size == 0 ? std::string("exported") : core::mbps_text(static_cast<double>(entry.size), seconds)) +
                ")",
            "success");
    } else if (!cancelled) {
        log("Failed: " + entry.name, "error");
    }
    emit_progress(true);
    return ok;
}

}  // namespace carrowen::download
