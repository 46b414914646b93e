#pragma once
// Constants of the Google account and the per-build OAuth client record
// (oauth_client.json), looked for in the resource folder first, then the data folder.

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace carrowen::core::auth {

inline constexpr const char* OAUTH_CLIENT_FILE = "oauth_client.json";
inline constexpr const char* API_NAME = "drive";
inline constexpr const char* API_VERSION = "v3";
inline constexpr std::array<const char*, 2> SCOPES = {
    "https://www.googleapis.com/auth/drive.readonly",
    "https://www.googleapis.com/auth/drive.file",
};
inline constexpr const char* TOKEN_FILE_NAME = "token.json";

// The program's resource folder (the folder holding web/ and oauth_client.json). The
// Qt side sets it at start-up; the core never works it out itself. Empty until set.
void set_resource_folder(const std::filesystem::path& folder);
std::filesystem::path resource_folder();

// `name` joined to the resource folder.
std::filesystem::path resource_path(const std::string& name);

// token.json in the data folder.
std::filesystem::path token_file();

// The client record normalised to {"installed": {...}}, or nullopt. A file that is
// missing, unreadable, not an object, or without a non-empty client_id and
// client_secret (in "installed", or else "web") counts as missing.
std::optional<nlohmann::json> client_config_or_none();

// True when `granted` holds both entries of SCOPES.
bool has_all_scopes(const std::vector<std::string>& granted);

// The scope texts joined as Python writes a list: ['a', 'b'] (how the log shows them).
std::string scope_list_text(const std::vector<std::string>& scopes);

}  // namespace carrowen::core::auth
