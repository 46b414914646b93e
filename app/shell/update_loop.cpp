#include "app/shell/update_loop.h"

#include <mutex>

#include "app/bridge/page_events.h"
#include "app/shell/dashboard.h"
#include "app/shell/update_handover.h"
#include "app_config/app_config.h"
#include "app_logger/logger.h"
#include "app_logger/outside_text.h"
#include "base/clock.h"
#include "base/path_text.h"
#include "base/thread_group.h"
#include "core/http/http_client.h"
#include "updater_logic/pending_update.h"
#include "updater_logic/update_download.h"
#include "updater_logic/update_staging.h"
#include "updater_logic/version_compare.h"

namespace carrowen::app {
namespace {

namespace ul = updater_logic;

app_logger::Logger& log() { return app_logger::get_logger("update"); }

// Versions come from the server: quoted and escaped in the log.
std::string shown(const std::string& version) { return app_logger::outside_text(version); }

// A missing key or another JSON type gives empty text, so a badly formed offer does not throw
// here.
std::string text_of(const nlohmann::json& info, const char* key) {
    const auto it = info.find(key);
    return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool is_forced(const nlohmann::json& info) {
    const auto it = info.find("is_forced");
    return it != info.end() && it->is_boolean() && it->get<bool>();
}

std::mutex g_told_lock;
std::string g_told_version;  // the by-hand version last logged, so each is logged once

std::string g_ignored_version;  // the not-newer offer last logged, so each is logged once

bool first_time_ignored(const std::string& version) {
    std::lock_guard guard(g_told_lock);
    if (g_ignored_version == version) return false;
    g_ignored_version = version;
    return true;
}

// This build installs nothing itself: the page hears of the version and where to get it
// after every check (a reloaded page hears it again); the log hears of it once.
void tell_about_manual_update(const nlohmann::json& update_info) {
    const std::string version = text_of(update_info, "version");
    bool first = false;
    {
        std::lock_guard guard(g_told_lock);
        first = g_told_version != version;
        g_told_version = version;
    }
    if (first) log().info("Update " + shown(version) + " available - this system installs new versions by hand");
    nlohmann::json details = {{"manual", true}, {"forced", is_forced(update_info)},
                              {"website", app_config::build_settings().website}};
    js_call("onOptionalUpdateAvailable", version, details);
}

void handle_optional_offer(const nlohmann::json& update_info, std::stop_token stop) {
    const std::string version = text_of(update_info, "version");
    log().info("Optional update available: " + shown(version));
    if (download_update_if_needed(update_info, stop)) js_call("onOptionalUpdateAvailable", version);
}

// True when handed over.
bool handle_forced_update(const nlohmann::json& update_info, std::stop_token stop) {
    const std::string version = text_of(update_info, "version");
    log().info("Forced update required: " + shown(version));
    if (!download_update_if_needed(update_info, stop)) return false;
    try {
        auto record = ul::load_pending_update();
        if (!record) throw std::runtime_error("the pending update record could not be read");
        (*record)["is_forced"] = true;
        if (!ul::write_pending_update(*record)) throw std::runtime_error("the pending update record could not be written");
    } catch (const std::exception& e) {
        log().error(std::string("Error updating pending update with forced flag: ") + e.what());
    }
    for (int seconds = FORCED_COUNTDOWN_SECONDS; seconds >= 1; --seconds) {
        js_call("onForcedUpdateCountdown", version, seconds);
        if (!clock::sleep_for(1.0, stop)) return false;
    }
    return apply_pending_update() == HandoverResult::handed_over;
}

std::mutex g_lock;
std::unique_ptr<ThreadGroup> g_threads;

}  // namespace

std::optional<std::string> download_update_if_needed(const nlohmann::json& update_info, std::stop_token stop) {
    const std::string url = text_of(update_info, "url");
    if (url.empty()) {
        log().error("No download URL in update info");
        return std::nullopt;
    }
    const std::string version = text_of(update_info, "version");
    if (refused_this_run(version)) {
        log().warning("Update " + shown(version) + " was refused already - not downloading it again");
        return std::nullopt;
    }
    if (const auto record = ul::load_pending_update(); record && ul::pending_version(*record) == version) {
        std::error_code error;
        if (const auto file = ul::pending_file(*record); file && fs::exists(*file, error)) return path_text(*file);
    }
    // The address is logged without its query, which may carry a signature.
    log().info("Downloading update from " + core::http::url_for_log(url));
    const auto kind = update_ports().system == UpdateSystem::windows ? ul::UpdateFileKind::installer
                                                                     : ul::UpdateFileKind::archive;
    const auto path = ul::download_update(url, kind, {}, std::move(stop));
    if (!path) {
        log().error("Failed to download update");
        return std::nullopt;
    }
    const auto earlier = ul::load_pending_update();
    ul::save_pending_update(version, *path, std::nullopt, main_path_str());
    // Only the newest download stays, wherever an earlier one was kept.
    ul::remove_old_downloads(*path, earlier ? ul::pending_file(*earlier).value_or(fs::path()) : fs::path());
    return path_text(*path);
}

bool check_for_updates_once(const UpdateLoopOptions& options, std::stop_token stop) {
    try {
        std::optional<std::string> device_id;
        if (const auto client = dashboard_client()) device_id = client->device_id();
        const auto offer = ul::check_for_update(options.app_version, device_id, options.endpoints, stop);
        if (!offer) return true;
        // Never older, forced or not: a genuinely signed old build must not be pushed back.
        if (const std::string version = text_of(*offer, "version");
            ul::compare_versions(version, options.app_version) <= 0) {
            if (first_time_ignored(version)) {
                log().warning("Ignored an update offer of " + shown(version) + ": not newer than " + options.app_version);
            }
            return true;
        }
        if (update_ports().system == UpdateSystem::other) {
            tell_about_manual_update(*offer);
            return true;
        }
        if (is_forced(*offer)) return !handle_forced_update(*offer, stop);
        handle_optional_offer(*offer, stop);
    } catch (const std::exception& e) {
        log().error(std::string("Error checking for updates: ") + e.what());
    }
    return true;
}

void start_update_loop(UpdateLoopOptions options) {
    std::lock_guard guard(g_lock);
    // g_threads stays set even after the loop has ended by itself, so a new start takes effect
    // only after stop_update_loop.
    if (g_threads) return;
    g_threads = std::make_unique<ThreadGroup>();
    // The options are moved into the lambda, since the thread outlives this call.
    g_threads->start("update-loop", [options = std::move(options)](std::stop_token stop) {
        if (!clock::sleep_for(FIRST_CHECK_DELAY_SECONDS, stop)) return;
        while (!stop.stop_requested()) {
            if (!check_for_updates_once(options, stop)) return;
            if (!clock::sleep_for(CHECK_INTERVAL_SECONDS, stop)) return;
        }
    });
}

void stop_update_loop() {
    std::unique_ptr<ThreadGroup> threads;
    {
        std::lock_guard guard(g_lock);
        // Only the pointer is moved under the lock; waiting for the thread while holding it would
        // block other start and stop calls for as long.
        threads = std::move(g_threads);
    }
    // The group's destructor stops and joins the loop, outside the lock.
}

}  // namespace carrowen::app
