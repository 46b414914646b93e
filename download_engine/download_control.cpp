// Starting a job.

#include <filesystem>
#include <utility>

#include "app_logger/scrubbing.h"
#include "base/path_text.h"
#include "core/drive/drive_ids.h"
#include "core/drive/drive_reachable.h"
#include "download_engine/download_engine.h"
#include "download_engine/download_run.h"
#include "download_engine/friendly_error.h"

namespace carrowen::download {

namespace fs = std::filesystem;

namespace {

// Starts download jobs and takes the engine down again. start() turns away a call that cannot run,
// logs the settings and launches the job body, while whatever escapes the body becomes one
// friendly text. The callbacks set here keep references reaching through the ports, so the
// transfer job gets the engine's own copy of them and not the constructor's argument, which is
// gone after construction.
core::JobSettings job_settings(DownloadPorts& ports) {
    core::JobSettings settings;
    settings.direction = std::string(DIRECTION);
    settings.id_prefix = "D";
    settings.speed_window = SPEED_WINDOW_SECONDS;
    settings.cancelled_message = "Download cancelled (partial files are kept and will resume next time)";
    settings.active_record = [](const ActiveFile& file) {
        return Json{{"id", file.id}, {"name", file.name}, {"total", file.total}, {"done", file.done}, {"size", file.size}};
    };
    settings.hold_while_running = ports.hold_while_running;
    settings.network_probe = [&drive = ports.drive] { return core::drive::drive_answers(drive.drive()); };
    settings.network_patience = [&stored = ports.settings] { return stored.network_patience(); };
    settings.bandwidth_rule = [&stored = ports.settings] { return stored.bandwidth(); };
    return settings;
}

}  // namespace

DownloadEngine::DownloadEngine(DownloadPorts ports, JobBody body)
    : ports_(ports),
      body_(std::move(body)),
      job_(job_settings(ports_), ports_.page, app_logger::get_logger("download")) {}

// Cancelling first gives the join an end to wait for. The job body holds this engine's pointer, so
// its thread must be over before the members go.
DownloadEngine::~DownloadEngine() {
    job_.cancel();
    job_.join();
}

// A success answer means that the job was launched; how it ends is reported by the job itself.
Json DownloadEngine::start(const std::string& source, const std::string& dest_folder, bool resume_job) {
    if (job_.is_active()) return {{"error", "A download is already in progress"}};
    if (source.empty()) return {{"error", "Add a Google Drive link or pick something from Drive"}};
    std::error_code error;
    if (dest_folder.empty() || !fs::is_directory(path_from_text(dest_folder), error))
        return {{"error", "Choose a folder on this computer to save into"}};
    // Two callers can both pass the is_active() check above; begin() has the last word.
    if (!job_.begin(resume_job)) return {{"error", "A download is already in progress"}};

    const core::TransferLog& log = job_.program_log();
    // Registered ahead of the log lines below, which contain the link and the folder.
    app_logger::sensitive({source, core::drive::parse_drive_id(source), dest_folder}, true);
    log.info("Starting download: '" + source + "' -> " + dest_folder);
    std::string listing;
    const Json settings = ports_.settings.section();
    if (settings.is_object())
        for (const auto& [key, value] : settings.items())
            listing += (listing.empty() ? "" : ", ") + key + "=" + value.dump();
    log.info("Download settings: " + listing);

    // The strings are captured by copy because start() returns while the body still uses them.
    job_.launch(
        [this, source, dest_folder] {
            if (body_) body_(*this, source, dest_folder);
            else DownloadRun(*this).run(source, dest_folder);
        },
        [this](std::exception_ptr escaped) {
            const std::string text = friendly_error(escaped);
            try {
                // Rethrown so that the log call runs while the exception is being handled.
                std::rethrow_exception(escaped);
            } catch (...) {
                job_.program_log().exception("Download error: " + text);
            }
            job_.log("Error: " + text, "error");
            return text;
        });
    return {{"success", true}};
}

}  // namespace carrowen::download
