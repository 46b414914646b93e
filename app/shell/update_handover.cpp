/*
 * Carries a downloaded update from its pending record to a running installer or updater, and
 * tidies up once that version is installed. At start-up check_pending_update clears a record that
 * is no longer newer and passes a forced one to apply_pending_update, which checks version and
 * attempt counts before choosing the Windows or macOS branch. Both branches save a raised count to
 * the record before starting anything and close the program only after the start succeeded. System
 * access in these branches goes through an UpdatePorts copy; the ports and the set of refused
 * versions are shared state, each behind its own mutex.
 */
#include "app/shell/update_handover.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>

#include "app/bridge/page_events.h"
#include "app/shell/close_logic.h"
#include "app_config/app_config.h"
#include "app_logger/logger.h"
#include "app_logger/outside_text.h"
#include "base/clock.h"
#include "base/path_text.h"
#include "core/data_folder.h"
#include "platform/process_launch.h"
#include "platform_paths/platform_paths.h"
#include "updater_logic/pending_update.h"
#include "updater_logic/update_staging.h"
#include "updater_logic/version_compare.h"

namespace carrowen::app {
namespace {

namespace ul = updater_logic;

app_logger::Logger& log() { return app_logger::get_logger("update"); }

// Versions come from the server (through the record): quoted and escaped in the log.
std::string shown(const std::string& version) { return app_logger::outside_text(version); }

std::mutex g_ports_lock;
std::optional<UpdatePorts> g_ports;

std::mutex g_refused_lock;
std::set<std::string> g_refused;  // versions whose installer was refused this run

// Called only when the Windows branch turns down the installer itself, not when starting it fails,
// so a version that merely failed to start is not held back by refused_this_run.
void note_refused(const std::string& version) {
    std::lock_guard guard(g_refused_lock);
    g_refused.insert(version);
}

UpdateSystem native_system() {
#if defined(_WIN32)
    return UpdateSystem::windows;
#elif defined(__APPLE__)
    return UpdateSystem::mac;
#else
    return UpdateSystem::other;
#endif
}

// Creating a file says more than permission bits (ACLs, read-only mounts, root).
bool can_create_in(const fs::path& folder) {
    // The probe has a fixed name and is opened with trunc, so one left behind by an earlier run is
    // reused instead of making the check fail.
    const fs::path probe = folder / ".carrowen-write-check";
    {
        // The inner block closes the stream before the removal below, because Windows does not
        // delete a file that is still open.
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        if (!out) return false;
    }
    std::error_code ignored;
    fs::remove(probe, ignored);
    return true;
}

// Gives the started installer or updater a moment before the window goes. At start-up there may be
// no window yet; then nothing is closed here, and the handed_over result is what tells the caller
// to end.
void close_after_handover() {
    clock::sleep_for(HANDOVER_PAUSE_SECONDS);
    if (get_window()) close_window();
}

// Order matters here: find the file, check its folder, hold it, compare signatures, count the
// attempt, start, release, close. Each early return leaves the program running, and the hold ends
// with the local pointer.
HandoverResult apply_on_windows(const UpdatePorts& ports, ul::PendingRecord record) {
    const std::string version = ul::pending_version(record);
    const auto installer = ul::pending_file(record);
    std::error_code error;
    // The error_code overload keeps an unreadable path from throwing; it counts as a missing
    // installer. The record is dropped, since it points at nothing that can run, but the version
    // is not noted as refused.
    if (!installer || !fs::is_regular_file(*installer, error)) {
        log().warning("Update installer not found at " + (installer ? path_text(*installer) : std::string("<none>")));
        ul::clear_pending_update();
        return HandoverResult::refused;
    }
    const std::string name = path_text(installer->filename());
    auto refuse = [&](const std::string& why) {
        log().error("Update installer " + name + " refused: " + why);
        // Noting the version and clearing the record go together: clearing stops a retry of this
        // file, noting lets refused_this_run report the version until the program restarts.
        note_refused(version);
        ul::clear_pending_update();
        return HandoverResult::refused;
    };
    // Only a file in a staging folder of ours runs: its folder holds nothing else a
    // started installer could load beside itself.
    if (!ul::is_staged(*installer)) return refuse("it is not in a folder of downloaded updates");
    // Held from before the check until after the start: the file that runs is the one checked.
    std::shared_ptr<platform::HeldFile> held;
    try {
        held = ports.hold_file(*installer);
    } catch (const std::exception& e) {
        return refuse(std::string("it could not be opened for the check: ") + e.what());
    }
    const auto running = ports.exe_path ? ports.exe_path() : std::nullopt;
    platform::CodeSignature own;
    // Stays in place when no executable path is known, so the comparison below receives a
    // signature with a stated problem instead of a blank one.
    own.problem = "the running program was not found";
    if (running) own = ports.check_signature(*running);
    // The installer is examined through the held handle, not by its path, and the result is
    // weighed against the running program's own signature. A returned text is the reason for
    // refusal; no text means go on.
    if (const auto refusal = platform::installer_refusal(ports.check_held_signature(*held), own)) return refuse(*refusal);
    log().info("Running update installer " + name + " and closing application...");
    try {
        // Counted before the start, so an attempt that ends badly still uses up one try. With 1
        // stored, the log has said "attempt 2" and 2 is saved here.
        record["attempts"] = ul::pending_attempts(record) + 1;
        // Thrown into the catch below on purpose: an attempt that cannot be counted must not
        // start, or the limit would never be reached. The record is kept in that case.
        if (!ul::write_pending_update(record)) throw std::runtime_error("the attempt could not be counted");
        std::vector<std::string> argv = {path_text(*installer)};
        argv.insert(argv.end(), INSTALLER_ARGUMENTS.begin(), INSTALLER_ARGUMENTS.end());
        ports.start_detached(argv);
    } catch (const std::exception& e) {
        log().error(std::string("Error launching update installer: ") + e.what());
        return HandoverResult::refused;
    }
    // Only now, after start_detached has returned, may the file be let go; releasing it earlier
    // would allow a swap between check and start.
    held.reset();
    ports.close_program();
    return HandoverResult::handed_over;
}

// Nothing is counted until the bundle, the updater and the folder's write access are all
// confirmed, so a copy opened from a disk image does not use up hand-overs.
HandoverResult apply_on_mac(const UpdatePorts& ports, ul::PendingRecord record) {
    const auto bundle = ports.app_bundle_path ? ports.app_bundle_path() : std::nullopt;
    if (!bundle) {
        log().warning("Could not find app bundle path");
        return HandoverResult::refused;
    }
    const auto places = updater_places(*bundle);
    std::optional<fs::path> updater;
    // The first existing directory wins, so the order given by updater_places is the order of
    // preference. An application bundle is itself a directory, hence is_directory.
    for (const auto& place : places) {
        std::error_code error;
        if (fs::is_directory(place, error)) {
            updater = place;
            break;
        }
    }
    if (!updater) {
        log().warning("Updater not found. Checked: " + path_text(places.front()));
        return HandoverResult::refused;
    }
    const std::string bundle_text = path_text(*bundle);
    if (runs_from_temporary_place(bundle_text)) {
        log().warning("Can't update an app running from " + bundle_text + " (DMG or quarantined copy)");
        js_call("onUpdateFailed", std::string("Move ") + app_config::APP_NAME +
                                      " into your Applications folder, then open it from there to install updates.");
        return HandoverResult::refused;
    }
    const std::string folder = path_text(bundle->parent_path());
    // The folder tested is the one that holds the bundle: for /Applications/X.app the probe is
    // written to /Applications.
    if (!ports.can_write_folder(bundle->parent_path())) {
        log().warning("No write access to " + folder);
        js_call("onUpdateFailed", "This Mac account can't change " + folder + ", so " + app_config::APP_NAME +
                                      " can't update itself. Install the new version from the DMG, or update "
                                      "while signed in as an administrator.");
        return HandoverResult::refused;
    }
    // The updater counts its own attempts, but one that dies before it does would be
    // handed a forced record again at every start; so the hand-overs are counted here too,
    // under their own key, so that the two counts do not halve the limit.
    record["handovers"] = ul::pending_handovers(record) + 1;
    if (!ul::write_pending_update(record)) {
        log().error("Error launching updater: the hand-over could not be counted");
        return HandoverResult::refused;
    }
    log().info("Launching updater.app from " + path_text(*updater) + " and closing application...");
    // `open` returns once the updater is started, so its status tells whether it was.
    const auto status = ports.run_command({"open", path_text(*updater)});
    // An empty status means `open` never started, a non-zero one that it reported failure. Either
    // way the program stays open, and the hand-over already counted stays counted.
    if (!status || *status != 0) {
        log().error("Error launching updater: " +
                    (status ? "open ended with status " + std::to_string(*status) : std::string("open could not be started")));
        return HandoverResult::refused;
    }
    ports.close_program();
    return HandoverResult::handed_over;
}

}  // namespace

bool refused_this_run(const std::string& version) {
    std::lock_guard guard(g_refused_lock);
    return g_refused.contains(version);
}

void forget_refused_updates() {
    std::lock_guard guard(g_refused_lock);
    g_refused.clear();
}

UpdatePorts system_update_ports() {
    UpdatePorts ports;
    ports.system = native_system();
    ports.exe_path = [] { return platform_paths::get_exe_path(); };
    ports.app_bundle_path = [] { return platform_paths::get_app_bundle_path(); };
    ports.check_signature = platform::check_code_signature;
    ports.hold_file = [](const fs::path& file) { return std::make_shared<platform::HeldFile>(file); };
    ports.check_held_signature = platform::check_held_signature;
    ports.start_detached = platform::start_detached;
    ports.run_command = platform::run_and_wait;
    ports.can_write_folder = can_create_in;
    ports.close_program = close_after_handover;
    // Development builds only (a packaged build never reads the setting): the macOS
    // hand-over on this system, so the real program can be tested end to end with a
    // stand-in `open` and a test bundle.
    const auto settings = app_config::build_settings();
    // Only the system and, when given, the bundle path change; the other functions remain the real
    // ones. The lambda owns its copy of the path because settings ends with this function.
    if (settings.update_system == "mac") {
        ports.system = UpdateSystem::mac;
        if (!settings.app_bundle_path.empty()) {
            ports.app_bundle_path = [bundle = path_from_text(settings.app_bundle_path)]() -> std::optional<fs::path> {
                return bundle;
            };
        }
    }
    return ports;
}

void set_update_ports(std::optional<UpdatePorts> ports) {
    std::lock_guard guard(g_ports_lock);
    g_ports = std::move(ports);
}

UpdatePorts update_ports() {
    {
        std::lock_guard guard(g_ports_lock);
        // Callers get a copy, so replacing the ports during a hand-over does not affect the one
        // under way.
        if (g_ports) return *g_ports;
    }
    return system_update_ports();
}

std::optional<std::string> main_path_str() {
    const auto ports = update_ports();
    std::optional<fs::path> path;
    if (ports.system == UpdateSystem::windows && ports.exe_path) path = ports.exe_path();
    if (ports.system == UpdateSystem::mac && ports.app_bundle_path) path = ports.app_bundle_path();
    if (!path) return std::nullopt;
    return path_text(*path);
}

// Lists four candidates without looking at the disk; apply_on_mac picks among them and logs the
// front one, so the list must not be empty. For /Applications/X.app the last is
// /Applications/updater.app.
std::vector<fs::path> updater_places(const fs::path& bundle) {
    return {bundle / "Contents" / "Helpers" / "updater.app", bundle / "Contents" / "Resources" / "updater.app",
            bundle / "Contents" / "MacOS" / "updater.app", bundle.parent_path() / "updater.app"};
}

bool runs_from_temporary_place(const std::string& bundle_path) {
    // The translocation folder may sit anywhere in the path, but /Volumes/ counts only at the
    // start: /Volumes/Disk/X.app matches, /Users/me/Volumes/X.app does not.
    return bundle_path.find("/AppTranslocation/") != std::string::npos || bundle_path.starts_with("/Volumes/");
}

HandoverResult apply_pending_update() {
    auto record = ul::load_pending_update();
    if (!record) return HandoverResult::refused;
    const std::string version = ul::pending_version(*record);
    const int attempts = ul::pending_attempts(*record);
    log().info("Applying pending update: " + shown(version) + " (attempt " + std::to_string(attempts + 1) + ")");
    // Never older: a genuinely signed old build is still an old build.
    if (ul::compare_versions(version.empty() ? "0" : version, app_config::APP_VERSION) <= 0) {
        log().warning("Pending update " + shown(version) + " is not newer than " + app_config::APP_VERSION +
                      " - not installing it");
        return HandoverResult::refused;
    }
    // Either count alone is enough to stop. The Windows branch raises attempts, the macOS branch
    // raises handovers, and the record is left in place here.
    if (attempts >= ul::MAX_UPDATE_ATTEMPTS || ul::pending_handovers(*record) >= ul::MAX_UPDATE_ATTEMPTS) {
        log().error("Update " + shown(version) + " failed 3 times - not trying again until a new version is released");
        js_call("onUpdateFailed", "Version " + version +
                                      " couldn't be installed automatically. Please install it from the installer / DMG.");
        return HandoverResult::refused;
    }
    const auto ports = update_ports();
    switch (ports.system) {
        case UpdateSystem::windows:
            return apply_on_windows(ports, std::move(*record));
        case UpdateSystem::mac:
            return apply_on_mac(ports, std::move(*record));
        case UpdateSystem::other:
            break;
    }
    return HandoverResult::not_here;
}

StartupUpdate check_pending_update(const std::string& app_version) {
    auto record = ul::load_pending_update();
    if (record) {
        std::string version = ul::pending_version(*record);
        // A record without a version is treated as 0, so it ranks below a real release and is
        // cleared rather than offered.
        if (version.empty()) version = "0";
        if (ul::compare_versions(version, app_version) <= 0) {
            log().info("Clearing installed pending update " + shown(version));
            if (const auto file = ul::pending_file(*record)) {
                try {
                    std::error_code missing;
                    if (fs::is_regular_file(*file, missing)) {
                        // Both paths are made canonical first, so that links and ".." cannot make
                        // a file elsewhere look as if it lay in the data folder.
                        const fs::path resolved = fs::canonical(*file);
                        const fs::path folder = fs::canonical(path_from_text(core::APPDATA_DIR()));
                        // Compares whole path components, not text. With folder /data/app, the
                        // file /data/app/updates/x.exe uses up the folder's parts and has some
                        // left, so it is removed; /data/app2/x.exe differs at app2 and is kept.
                        const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), resolved.begin(), resolved.end());
                        if (end == folder.end() && rest != resolved.end()) {
                            fs::remove(resolved);
                            log().info("Removed the downloaded update file (" + path_text(resolved.filename()) + ")");
                            // Its staging folder goes with it.
                            if (ul::is_staged(resolved)) fs::remove_all(resolved.parent_path());
                        }
                    }
                } catch (const std::exception& e) {
                    // A failed removal is only logged; the record is still cleared below, so
                    // start-up does not repeat this.
                    log().warning(std::string("Couldn't remove the downloaded update file: ") + e.what());
                }
            }
            ul::clear_pending_update();
            // From here on the start-up counts as having no update: the clean-up below gets an
            // empty path to keep, and the function returns none.
            record.reset();
        }
    }
    // Staging folders nothing refers to any more (an install the updater finished, a
    // download cut off by the end of the program) go; the pending one stays.
    ul::remove_old_downloads(record ? ul::pending_file(*record).value_or(fs::path()) : fs::path());
    if (!record) return StartupUpdate::none;
    log().info("Pending update found: " + shown(ul::pending_version(*record)));
    // An unforced record is never applied here. A forced one that could not be handed over falls
    // through to pending, and the program starts as usual.
    if (ul::pending_is_forced(*record) && apply_pending_update() == HandoverResult::handed_over)
        return StartupUpdate::handed_over;
    return StartupUpdate::pending;
}

}  // namespace carrowen::app
