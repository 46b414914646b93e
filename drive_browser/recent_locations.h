#pragma once
// The Drive locations the user picked lately, newest first, kept in the configuration
// under "recentDriveLocations": records of exactly id, name, type and path.

#include <nlohmann/json.hpp>

namespace carrowen::core::drive_browser {

using Json = nlohmann::ordered_json;

inline constexpr const char* RECENT_KEY = "recentDriveLocations";
inline constexpr std::size_t RECENT_LIMIT = 8;

// The stored list (empty when absent or not a list).
Json get_recent_locations();

// Puts `item` (a picker record, usually with its path) first, drops any older entry of the
// same id and keeps RECENT_LIMIT entries; returns the new list. An item without an id
// changes nothing and gets the stored list back.
Json add_recent_location(const Json& item);

}  // namespace carrowen::core::drive_browser
