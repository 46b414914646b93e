#pragma once
// Where the program keeps its own files: one data folder per user, plus the folders of
// the product's earlier name and of the maker's two older programs, which are only read.
// Also finds the running program itself for the update hand-over.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace carrowen::platform_paths {

namespace fs = std::filesystem;

inline constexpr const char* CONFIG_DIR_NAME = "Carrowen";
inline constexpr const char* PREVIOUS_CONFIG_DIR_NAME = "Wendmere";
inline constexpr std::array<const char*, 2> LEGACY_CONFIG_DIR_NAMES = {"Tallowin", "Brennick"};

// Which base-folder rule applies. Linux follows the macOS rule; tests select the
// Windows rule explicitly.
enum class SystemRule { Windows, Mac };
SystemRule system_rule();
void set_system_rule(std::optional<SystemRule> rule);  // nullopt: the real system's rule

// Windows: %APPDATA% (the home folder when unset); others: ~/Library/Application Support.
fs::path config_base_dir();

fs::path get_config_dir();           // does not create it
fs::path get_previous_config_dir();  // may not exist
fs::path get_legacy_config_dir(const char* name);
fs::path get_pending_update_path();  // creates the data folder first
fs::path get_log_file_path();        // creates the data folder first

// Windows: the running executable; other systems: none.
std::optional<fs::path> get_exe_path();
// macOS: the running application bundle; other systems: none.
std::optional<fs::path> get_app_bundle_path();
// The innermost ".app" folder at or above each starting point, tried in order.
std::optional<fs::path> find_app_bundle(const std::initializer_list<fs::path>& starting_points);

// First-run copy of the previous product folder into the data folder; never fails
// outwardly. A file that cannot be carried over is left out and the others still come;
// gives one line for the log per such problem (the log does not exist yet while it runs).
std::vector<std::string> carry_over_previous_name();

// Shell-style wildcard match ('*' and '?'), optionally ignoring ASCII case.
bool wildcard_match(std::string_view pattern, std::string_view name, bool ignore_case);

}  // namespace carrowen::platform_paths
