// Starting a job and the page's control operations.

#include <cmath>
#include <filesystem>
#include <utility>

#include "app_logger/scrubbing.h"
#include "base/path_text.h"
#include "core/drive/drive_ids.h"
#include "core/drive/drive_reachable.h"
#include "core/transfer/transfer_text.h"
#include "upload_engine/upload_engine.h"

namespace carrowen::upload {

namespace fs = std::filesystem;

namespace {

// The callbacks built here outlive this call, so they capture the drive reference and the settings
// pointer themselves, not the ports parameter.
core::JobSettings job_settings(UploadPorts& ports, std::function<std::string()> describe_extra) {
    core::JobSettings settings;
    settings.direction = std::string(DIRECTION);
    settings.id_prefix = "U";
    settings.speed_window = SPEED_WINDOW_SECONDS;
    settings.cancelled_message = "Upload cancelled";
    settings.active_record = [](const ActiveFile& file) {
        return Json{{"id", file.id}, {"name", file.name}, {"size", file.size}, {"total", file.total}, {"done", file.done}};
    };
    settings.describe_extra = std::move(describe_extra);
    settings.hold_while_running = ports.hold_while_running;
    // The client is fetched inside the probe, not captured, because each thread that asks gets its
    // own.
    settings.network_probe = [&drive = ports.drive] { return core::drive::drive_answers(drive.drive()); };
    // Read from the settings at each call, so a changed value is seen without rebuilding the job;
    // without a settings port there is no value.
    settings.network_patience = [stored = ports.settings]() -> std::optional<double> {
        return stored ? stored->network_patience() : std::nullopt;
    };
    settings.bandwidth_rule = [stored = ports.settings]() -> core::BandwidthRule {
        return stored ? stored->bandwidth() : core::BandwidthRule{};
    };
    return settings;
}

}  // namespace

// job_ must be declared before gate_, which takes a reference to its messages. The two callbacks
// cross over (job_ reads the gate's remaining wait, gate_ resets the job's meter), so neither may
// run before both members exist.
UploadEngine::UploadEngine(UploadPorts ports, JobBody body)
    : ports_(std::move(ports)),
      body_(std::move(body)),
      job_(job_settings(ports_, [this] { return limit_wait_text(); }), ports_.page, app_logger::get_logger("upload")),
      gate_(job_.messages(), [this] { job_.reset_meter(); }) {}

std::string UploadEngine::limit_wait_text() const {
    // Asked once and kept, so a deadline passing between the test and the use cannot matter. With
    // 89.6 seconds left the text ends in "90s"; with no wait in force it is empty.
    const auto left = gate_.remaining();
    return left ? " | waiting for Drive rate limit " + std::to_string(std::llround(*left)) + "s" : std::string();
}

// The cancel comes first because join() only waits; without it, destruction would last as long as
// the running job.
UploadEngine::~UploadEngine() {
    cancel();
    join();
}

Json UploadEngine::start(const std::string& local_path, const std::string& drive_folder, bool resume_job) {
    if (job_.is_active()) return {{"error", "An upload is already in progress"}};
    std::error_code error;
    if (local_path.empty() || !fs::exists(path_from_text(local_path), error))
        return {{"error", "Not found on this computer: " + local_path}};
    const std::string folder_id = core::drive::parse_drive_id(drive_folder);
    if (folder_id.empty()) return {{"error", "Choose a Google Drive folder to upload into"}};
    // The check at the top is only an early answer; begin() decides when two starts arrive
    // together. The prompt and the gate are reset after it, so a refused start leaves the running
    // job's notice and limit wait alone.
    if (!job_.begin(resume_job)) return {{"error", "An upload is already in progress"}};
    set_duplicate_prompt(nullptr);
    gate_.reset();

    const core::TransferLog& log = job_.program_log();
    const fs::path path = path_from_text(local_path).lexically_normal();
    std::string base = path_text(path.filename());
    // For "/data/photos/" the normalised path has an empty filename, so the name comes from the
    // parent path "/data/photos" and is "photos".
    if (base.empty()) base = path_text(path.parent_path().filename());  // a trailing separator
    // The path, names and folder id are registered before the first log line that contains them.
    app_logger::sensitive({local_path, base, drive_folder, folder_id}, true);
    const bool is_file = fs::is_regular_file(path, error);
    log.info("Starting upload: " + local_path + " (" + (is_file ? "file" : "folder") + ") -> Drive folder " +
             folder_id + " (from '" + drive_folder + "')");
    log.info("Upload settings: " + settings_section().dump() + (resume_job ? " | resuming an interrupted transfer" : ""));

    // The strings are captured by value because the job goes on after start() has returned and its
    // arguments are gone.
    job_.launch([this, local_path, folder_id] { if (body_) body_(*this, local_path, folder_id); },
                [this](std::exception_ptr escaped) {
                    std::string text = "Error: unknown error";
                    try {
                        // Rethrowing is how the text is got out of the exception pointer; anything
                        // not derived from std::exception keeps the "unknown error" text.
                        std::rethrow_exception(escaped);
                    } catch (const std::exception& escaped_error) {
                        text = std::string("Error: ") + escaped_error.what();
                        job_.program_log().exception("Upload job failed");
                    } catch (...) {
                    }
                    job_.log(text, "error");
                    return text;
                });
    return {{"success", true}};
}

bool UploadEngine::cancel() {
    // The job is cancelled before the prompt is looked up. settle_duplicates stores its prompt
    // before testing for a cancel again, so one side or the other sets the signal.
    job_.cancel();
    // Also stopped by the job's stop signal; set so that a notice shown now stays answered.
    if (const auto prompt = duplicate_prompt()) prompt->set();
    return true;
}

bool UploadEngine::ack_duplicate_prompt() {
    if (const auto prompt = duplicate_prompt()) prompt->set();
    return true;
}

// Returns a shared copy, so the caller can still set the signal after the job thread has cleared
// the member.
std::shared_ptr<OneShotSignal> UploadEngine::duplicate_prompt() const {
    std::lock_guard guard(prompt_lock_);
    return duplicate_prompt_;
}

void UploadEngine::set_duplicate_prompt(std::shared_ptr<OneShotSignal> prompt) {
    std::lock_guard guard(prompt_lock_);
    duplicate_prompt_ = std::move(prompt);
}

// The zeros are the starting values of the display: for 12 files the progress text is "0 / 12
// files".
void UploadEngine::send_title(const std::string& name, std::int64_t files, std::int64_t bytes) {
    job_.send_payload({
        {"title", "Uploading: " + name},
        {"subtitle", core::files_text(files) + " \xE2\x80\xA2 " + core::friendly_size(static_cast<double>(bytes))},
        {"progress", 0},
        {"fileProgress", "0 / " + std::to_string(files) + " files"},
        {"transferredSize", "0 B"},
        {"speed", "0 Mbps"},
        {"timeRemaining", "Calculating..."},
    });
}

}  // namespace carrowen::upload
