/*
 * Finds the OAuth client record and the places of the program's files, and checks and prints scope
 * lists. The resource folder is shared state behind a mutex, so it may be set and read from
 * different threads; until it is set, the client record is looked for in the data folder alone. A
 * record passes through one reader that either gives a normalised object or nothing, so callers
 * need not tell a missing file from a bad one.
 */
#include "core/auth/client_config.h"

#include <algorithm>
#include <mutex>

#include "core/auth/file_text.h"
#include "core/data_folder.h"
#include "base/path_text.h"

namespace carrowen::core::auth {
namespace {

struct Folder {
    std::mutex lock;
    std::filesystem::path path;
};

Folder& folder_state() {
    static Folder f;
    return f;
}

std::optional<nlohmann::json> read_client_file(const std::filesystem::path& path) {
    const auto text = read_file_bytes(path);
    if (!text) return std::nullopt;
    // With exceptions switched off, broken JSON comes back as a discarded value, which the object
    // test below refuses.
    const auto record = nlohmann::json::parse(*text, nullptr, false);
    if (!record.is_object()) return std::nullopt;
    for (const char* member : {"installed", "web"}) {
        const auto it = record.find(member);
        if (it == record.end()) continue;
        // The first member present decides; "web" only stands in for a missing "installed".
        if (!it->is_object()) return std::nullopt;
        const auto non_empty = [&](const char* key) {
            const auto value = it->find(key);
            return value != it->end() && value->is_string() && !value->get<std::string>().empty();
        };
        if (!non_empty("client_id") || !non_empty("client_secret")) return std::nullopt;
        // The result is keyed "installed" even when the record came from "web", so callers deal
        // with a single shape.
        return nlohmann::json{{"installed", *it}};
    }
    return std::nullopt;
}

}  // namespace

void set_resource_folder(const std::filesystem::path& folder) {
    std::lock_guard guard(folder_state().lock);
    folder_state().path = folder;
}

std::filesystem::path resource_folder() {
    std::lock_guard guard(folder_state().lock);
    return folder_state().path;
}

std::filesystem::path resource_path(const std::string& name) { return resource_folder() / name; }

std::filesystem::path token_file() { return path_from_text(APPDATA_DIR()) / TOKEN_FILE_NAME; }

std::optional<nlohmann::json> client_config_or_none() {
    const auto folder = resource_folder();
    if (!folder.empty()) {
        // An unusable file here does not end the search; the data folder gets its turn.
        if (auto record = read_client_file(folder / OAUTH_CLIENT_FILE)) return record;
    }
    // An exception while the data folder is worked out counts as having no client record.
    try {
        return read_client_file(path_from_text(APPDATA_DIR()) / OAUTH_CLIENT_FILE);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool has_all_scopes(const std::vector<std::string>& granted) {
    // Order and additional granted scopes do not matter; one missing entry gives false.
    return std::all_of(SCOPES.begin(), SCOPES.end(), [&](const char* scope) {
        return std::find(granted.begin(), granted.end(), scope) != granted.end();
    });
}

std::string scope_list_text(const std::vector<std::string>& scopes) {
    std::string out = "[";
    // The separator goes before each entry but the first, so an empty list gives "[]".
    for (size_t i = 0; i < scopes.size(); ++i) out += (i ? ", '" : "'") + scopes[i] + "'";
    return out + "]";
}

}  // namespace carrowen::core::auth
