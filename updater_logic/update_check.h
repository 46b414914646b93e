#pragma once
// Asking the maker's dashboard whether a newer version exists for this system.

#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

namespace carrowen::updater_logic {

inline constexpr int CHECK_TIMEOUT_SECONDS = 10;

// "windows" on Windows, "mac" everywhere else (the dashboard knows these two).
std::string get_platform_string();

// The system's own name, as the pending record stores it: "Windows", "Darwin" or "Linux".
std::string system_name();

struct UpdateEndpoints {
    std::string server_url;  // ends in /api
    std::string app_id;      // empty: no check at all
};
UpdateEndpoints endpoints_from_build_settings();

// GET <server_url>/updates/<app id>?current_version=..&platform=..[&device_id=..]. The whole
// answer object when it offers an update (`update_available` is true), else nullopt:
// another status, no offer, a network failure or a body that is not a JSON object (these
// two also print "Error checking for updates: <error>" on standard output).
std::optional<nlohmann::json> check_for_update(const std::string& current_version,
                                               const std::optional<std::string>& device_id,
                                               const std::optional<UpdateEndpoints>& endpoints = std::nullopt,
                                               std::stop_token stop = {});

}  // namespace carrowen::updater_logic
