#pragma once
// The update loop: every 30 seconds, asks the dashboard for a newer version; an optional
// one is downloaded and offered to the page, a forced one is counted down and handed over.
// A build for another system than Windows or macOS only tells the page that a new
// version exists and where to get it: it never downloads or runs an update.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "updater_logic/update_check.h"

namespace carrowen::app {

inline constexpr double FIRST_CHECK_DELAY_SECONDS = 2.0;
inline constexpr double CHECK_INTERVAL_SECONDS = 30.0;
inline constexpr int FORCED_COUNTDOWN_SECONDS = 5;

struct UpdateLoopOptions {
    std::string app_version;
    std::optional<updater_logic::UpdateEndpoints> endpoints;  // default: the build settings
};

// One cycle; false once the program was handed over (the loop then ends).
bool check_for_updates_once(const UpdateLoopOptions& options, std::stop_token stop = {});

// The file of the offer in the data folder (reusing the pending one of the same version),
// with a fresh pending record; nullopt when it could not be had.
std::optional<std::string> download_update_if_needed(const nlohmann::json& update_info,
                                                     std::stop_token stop = {});

// Starts the loop on its own thread "update-loop" (nothing when it runs already).
void start_update_loop(UpdateLoopOptions options);
// Ends the loop and waits for it: a wait or a download under way is cut short.
void stop_update_loop();

}  // namespace carrowen::app
