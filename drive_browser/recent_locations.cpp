/*
 * Keeps a short list of picked locations inside the shared configuration. Reading hands back a
 * copy of the stored array, while adding rebuilds the array within one configuration change and
 * returns the result.
 */
#include "drive_browser/recent_locations.h"

#include <string>

#include "core/stores/config_store.h"

namespace carrowen::core::drive_browser {
namespace {

Json stored_list(const Json& config) {
    const auto found = config.find(RECENT_KEY);
    return found != config.end() && found->is_array() ? *found : Json::array();
}

std::string id_of(const Json& item) {
    if (!item.is_object()) return {};
    const auto found = item.find("id");
    return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
}

Json field(const Json& item, const char* key) {
    const auto found = item.find(key);
    return found != item.end() ? *found : Json(nullptr);
}

}  // namespace

Json get_recent_locations() { return stored_list(get_config()); }

Json add_recent_location(const Json& item) {
    const std::string id = id_of(item);
    if (id.empty()) return get_recent_locations();

    // Other keys of the picked record are dropped, and a missing one of these four is stored as
    // null.
    const Json entry = {{"id", id}, {"name", field(item, "name")}, {"type", field(item, "type")},
                        {"path", field(item, "path")}};
    Json updated = Json::array();
    // One read-modify-write, so two quick picks cannot lose each other's entry.
    modify_config([&](Json& config) {
        updated.push_back(entry);
        for (const auto& old : stored_list(config)) {
            // With a limit of 8 and eight other entries stored, the new one and the first seven
            // stay and the oldest falls off.
            if (updated.size() >= RECENT_LIMIT) break;
            // Malformed old entries have an empty id, which never equals the non-empty new one, so
            // they are kept.
            if (id_of(old) != id) updated.push_back(old);
        }
        config[RECENT_KEY] = updated;
    });
    return updated;
}

}  // namespace carrowen::core::drive_browser
