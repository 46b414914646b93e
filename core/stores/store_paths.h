#pragma once
// The store files of the data folder and where they are.

#include <filesystem>

namespace carrowen::core {

inline constexpr const char* SETTINGS_FILE = "settings.json";
inline constexpr const char* CONFIG_FILE = "config.json";
inline constexpr const char* HISTORY_FILE = "history.json";
inline constexpr int HISTORY_LIMIT = 200;

// `file` inside APPDATA_DIR() (which may throw DataFolderError on its first call).
std::filesystem::path store_path(const char* file);

}  // namespace carrowen::core
