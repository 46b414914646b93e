#pragma once
// The code-signature checks a new application folder must pass before it is installed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace carrowen::updater {

namespace fs = std::filesystem;

// The team identifier in `codesign -dv` error output: the text after the first "=" of the
// first line starting with "TeamIdentifier=", trimmed; none when empty or "not set".
std::optional<std::string> parse_team_id(std::string_view codesign_output);

// The application's Apple team identifier, or none when unsigned or ad-hoc signed.
std::optional<std::string> team_id(const fs::path& app);

// True when `codesign --verify --deep --strict` accepts the new folder and, when the
// installed copy carries a team identifier, the new one carries the same. Logs why not.
bool verify_mac_bundle(const fs::path& new_app, const fs::path& installed_app);

}  // namespace carrowen::updater
