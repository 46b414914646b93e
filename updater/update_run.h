#pragma once
// One run of the updater: read and count the pending update, wait for the main program
// to end, swap in the new version, tidy up and start it; or show why not.

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "updater/install_paths.h"
#include "updater/replace_app.h"
#include "updater/update_status.h"

namespace carrowen::updater {

inline constexpr double FAILURE_SHOWN_SECONDS = 8.0;

// What a run talks to. Empty functions do nothing, except `launch`, `wait_for_exit` and
// `replace`, which default to the real operations.
struct UpdaterPorts {
    std::filesystem::path record_path;  // the pending-update record
    InstallContext context;
    // The page's onUpdateStatus; called after every status change.
    std::function<void(const UpdateStatus&)> show;
    // Destroys the window, which ends the program.
    std::function<void()> close_window;
    std::function<void(const std::filesystem::path&)> launch;
    std::function<bool(const std::string& process_name)> wait_for_exit;
    std::function<bool(const std::filesystem::path& installed, const std::filesystem::path& update)> replace;
    std::stop_token stop;
};

class UpdateRun {
public:
    explicit UpdateRun(UpdaterPorts ports);

    // The whole run; never raises.
    void run();
    const UpdateStatus& status() const { return status_; }

private:
    void steps();
    // progress < 0 leaves it unchanged.
    void update_ui(const std::string& status, const std::string& detail, int progress,
                   const std::string& state = "working");
    void fail(const std::string& detail, const std::filesystem::path& reopen = {},
              double wait = FAILURE_SHOWN_SECONDS);
    void launch(const std::filesystem::path& path);
    void close_window();

    UpdaterPorts ports_;
    UpdateStatus status_;
};

// The run with the real operations: record from the data folder, window through `show`
// and `close_window`.
void run_update_process(UpdaterPorts ports);

}  // namespace carrowen::updater
