#pragma once
// The updater window's page and colour.

#include <filesystem>
#include <string>
#include <vector>

namespace carrowen::updater {

inline constexpr const char* DARK_BACKGROUND = "#0c1320";
inline constexpr const char* LIGHT_BACKGROUND = "#fbfbfa";

// Dark when `defaults read -g AppleInterfaceStyle` (2 seconds at most) prints "dark" in
// any case; light on any failure, and where the command does not exist.
bool system_is_dark();
inline std::string window_background(bool dark) { return dark ? DARK_BACKGROUND : LIGHT_BACKGROUND; }

// Where updater.html may be, in order: the resource folder's web/ (packaged), web/ beside
// the executable, ../Resources/web/ from the executable's folder (inside a bundle), the
// installed share folder from bin/ and from lib/carrowen/, the main bundle's Resources
// from Contents/Helpers/updater.app, then the page built beside the program's code.
std::vector<std::filesystem::path> web_path_candidates(const std::filesystem::path& exe_dir,
                                                       const std::filesystem::path& resource_dir,
                                                       const std::filesystem::path& built_page_dir);
// The first candidate that exists, else the last.
std::filesystem::path get_web_path(const std::vector<std::filesystem::path>& candidates);

}  // namespace carrowen::updater
