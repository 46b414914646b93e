#include "updater/update_run.h"

#include "app_logger/logger.h"
#include "app_logger/outside_text.h"
#include "base/clock.h"
#include "base/path_text.h"
#include "updater/launch.h"
#include "updater/pending_record.h"
#include "updater/process_wait.h"
#include "updater/swap.h"

namespace carrowen::updater {

namespace fs = std::filesystem;

namespace {

// Gives the file system a moment after the main program's last writes.
constexpr double BEFORE_SWAP_SECONDS = 0.5;
// Used twice: before the launch it keeps the finished state on screen, after it the window stays
// while the application starts.
constexpr double AROUND_LAUNCH_SECONDS = 1.0;

app_logger::Logger& log() { return app_logger::get_logger("updater"); }

// An empty path and a failed lookup both count as absent, so callers may pass an empty path.
bool present(const fs::path& path) {
    std::error_code ignored;
    return !path.empty() && fs::exists(path, ignored);
}

}  // namespace

// Fills in the ports the caller left empty. The defaults copy the kind and stop token at this
// moment, so both must be set before construction; a later change to the ports would not reach
// them.
UpdateRun::UpdateRun(UpdaterPorts ports) : ports_(std::move(ports)) {
    if (!ports_.launch) {
        const auto kind = ports_.context.kind;
        ports_.launch = [kind](const fs::path& path) { launch_app(path, kind); };
    }
    if (!ports_.wait_for_exit) {
        const auto stop = ports_.stop;
        ports_.wait_for_exit = [stop](const std::string& name) {
            return wait_for_process_exit(name, PROCESS_WAIT_SECONDS, stop);
        };
    }
    if (!ports_.replace) {
        ReplaceOptions options;
        options.kind = ports_.context.kind;
        options.stop = ports_.stop;
        ports_.replace = [options](const fs::path& installed, const fs::path& update) {
            return replace_app(installed, update, options);
        };
    }
}

// Last resort for exceptions the steps do not handle: show the crash text, and if even that
// throws, at least close the window.
void UpdateRun::run() {
    try {
        steps();
    } catch (...) {
        log().exception("Updater crashed");
        try {
            fail(texts::CRASHED);
        } catch (...) {
            close_window();
        }
    }
}

void UpdateRun::steps() {
    const fs::path& record_path = ports_.record_path;
    if (!present(record_path)) return fail(texts::NO_RECORD);
    update_ui("Getting ready", "Reading the update", 10);

    nlohmann::ordered_json record;
    try {
        record = read_pending_record(record_path);
    } catch (const RecordUnreadable&) {
        log().exception("The pending update could not be read");
        return fail(texts::UNREADABLE);
    }
    const std::string written = raise_attempts(record_path, record);
    if (!written.empty()) log().warning("Could not count the attempt: " + written);

    const std::string version = record_text(record, "version");
    const std::string update_text = record_text(record, "path");
    const fs::path update = path_from_text(update_text);  // UTF-8 text, not the ANSI code page
    const fs::path installed = current_app_path(record, ports_.context);
    // The version came from the server through the record: quoted and escaped.
    log().info("Updater started: version " + app_logger::outside_text(version) + " from " + update_text + " -> " +
               path_text(installed));

    // A run killed part-way through its swap may have left the installed copy only at
    // its backup path; it goes back before anything else looks at the installed path.
    if (!installed.empty()) {
        try {
            recover_interrupted_swap(installed);
        } catch (const fs::filesystem_error& e) {
            log().warning(std::string("Could not recover an earlier swap: ") + e.what());
        }
    }

    if (update_text.empty() || !present(update)) return fail(texts::NO_UPDATE, installed);
    if (!present(installed)) return fail(texts::NO_INSTALLED);

    const std::string process_name = process_name_for(installed, ports_.context.kind);
    update_ui("Closing Carrowen", "Waiting for Carrowen to close", 20);
    if (!ports_.wait_for_exit(process_name)) return fail(texts::STILL_OPEN);

    log().info(process_name + " has exited, installing");
    update_ui("Installing the new version", "Swapping in the new version", 60);
    clock::sleep_for(BEFORE_SWAP_SECONDS, ports_.stop);
    if (!ports_.replace(installed, update)) return fail(texts::NOT_INSTALLED, installed);

    log().info("Installed version " + app_logger::outside_text(version) + " at " + path_text(installed));
    update_ui("Tidying up", "Almost done", 80);
    std::error_code ignored;
    fs::remove(record_path, ignored);
    // A downloaded folder stays where it was downloaded; only a file is removed.
    if (!fs::is_directory(update, ignored)) fs::remove(update, ignored);

    update_ui("All done", "Opening Carrowen", 100, "done");
    clock::sleep_for(AROUND_LAUNCH_SECONDS, ports_.stop);
    launch(installed);
    clock::sleep_for(AROUND_LAUNCH_SECONDS, ports_.stop);
    close_window();
}

// An empty text or a negative progress keeps the earlier value, while the state is always
// overwritten. fail() passes -1, so a failure at 60 stays at 60 with the state "error".
void UpdateRun::update_ui(const std::string& status, const std::string& detail, int progress,
                          const std::string& state) {
    if (!status.empty()) status_.status = status;
    if (!detail.empty()) status_.detail = detail;
    if (progress >= 0) status_.progress = progress;
    status_.state = state;
    if (!ports_.show) return;
    try {
        ports_.show(status_);
    } catch (...) {
        // The page's progress is a courtesy; the update goes on without it.
    }
}

void UpdateRun::fail(const std::string& detail, const fs::path& reopen, double wait) {
    log().error("Update failed: " + detail);
    update_ui(texts::FAILED, detail, -1, "error");
    if (present(reopen)) {
        log().info("Reopening the existing app " + path_text(reopen));
        launch(reopen);
    }
    clock::sleep_for(wait, ports_.stop);
    close_window();
}

void UpdateRun::launch(const fs::path& path) {
    try {
        ports_.launch(path);
    } catch (...) {
        log().exception("Could not start " + path_text(path));
    }
}

void UpdateRun::close_window() {
    if (ports_.close_window) ports_.close_window();
}

// Returns only when the whole run is over, waits included, so it belongs on a thread other than
// the window's.
void run_update_process(UpdaterPorts ports) {
    UpdateRun run(std::move(ports));
    run.run();
}

}  // namespace carrowen::updater
