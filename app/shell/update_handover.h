#pragma once
// Handing the program over to a downloaded update, and recognising at start-up that it was
// installed. Windows runs the installer silently; macOS starts updater.app with `open`;
// other systems never install an update themselves.
//
// What the hand-over needs from the system is a set of replaceable functions, so that the
// Windows and macOS branches run in tests on any system with stand-ins.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/code_signature.h"

namespace carrowen::app {

namespace fs = std::filesystem;

enum class UpdateSystem { windows, mac, other };

inline constexpr double HANDOVER_PAUSE_SECONDS = 1.0;
inline const std::vector<std::string> INSTALLER_ARGUMENTS = {"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                                             "/CLOSEAPPLICATIONS", "/RELAUNCH=1"};

struct UpdatePorts {
    UpdateSystem system;
    std::function<std::optional<fs::path>()> exe_path;
    std::function<std::optional<fs::path>()> app_bundle_path;
    // The running program's signature.
    std::function<platform::CodeSignature(const fs::path&)> check_signature;
    // Opens the staged installer so that nothing can change, replace or delete it while
    // the handle lives; throws when it cannot.
    std::function<std::shared_ptr<platform::HeldFile>(const fs::path&)> hold_file;
    // The installer's signature, verified through the handle it is held by.
    std::function<platform::CodeSignature(const platform::HeldFile&)> check_held_signature;
    // Starts a program that outlives this one; throws when it cannot.
    std::function<void(const std::vector<std::string>&)> start_detached;
    // Runs a short command (macOS `open`) and gives its exit status; nullopt: not started.
    std::function<std::optional<int>(const std::vector<std::string>&)> run_command;
    std::function<bool(const fs::path&)> can_write_folder;
    // Ends the program once handed over: closes the window when there is one.
    std::function<void()> close_program;
};
// This system's functions.
UpdatePorts system_update_ports();
// Tests replace them; nullopt restores the system's.
void set_update_ports(std::optional<UpdatePorts> ports);
UpdatePorts update_ports();

// The running program as the pending record names it: the executable on Windows, the
// bundle on macOS, nullopt elsewhere.
std::optional<std::string> main_path_str();

// The first of the places updater.app is looked for that is a folder.
std::vector<fs::path> updater_places(const fs::path& bundle);
// A bundle run from a disk image or a quarantined (translocated) copy.
bool runs_from_temporary_place(const std::string& bundle_path);

enum class HandoverResult {
    refused,       // nothing handed over; the program goes on
    handed_over,   // the installer or updater runs; the window is closing
    not_here,      // this system installs updates by hand
};

// Applies the pending record (never older, attempt limit, signature check, installer or
// updater). On Windows the staged installer is held open against changes from before its
// signature is checked until after it has started.
HandoverResult apply_pending_update();

// A version whose installer was refused this run (bad signature, another publisher) is
// not downloaded again until the program restarts: a forced offer would otherwise fetch
// and refuse it every cycle.
bool refused_this_run(const std::string& version);
// Forgets them, as a restart does (tests).
void forget_refused_updates();

enum class StartupUpdate { none, pending, handed_over };

// Start-up: clears a record whose version is installed (and its file, when it lies in
// the data folder); hands a forced one over at once. `app_version` for tests.
StartupUpdate check_pending_update(const std::string& app_version);

}  // namespace carrowen::app
