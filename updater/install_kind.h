#pragma once
// Which kind of installation the updater replaces: an application folder (macOS, and the
// Linux build, which follows the macOS layout) or a single executable (Windows).

#include <filesystem>

namespace carrowen::updater {

namespace fs = std::filesystem;

enum class InstallKind { AppBundle, Executable };

#ifdef _WIN32
inline constexpr InstallKind SYSTEM_INSTALL_KIND = InstallKind::Executable;
#else
inline constexpr InstallKind SYSTEM_INSTALL_KIND = InstallKind::AppBundle;
#endif

// The installed path with ".old" added to its name: where the installed copy waits
// while the new one takes its place.
fs::path backup_path_for(const fs::path& installed);
// The installed path with ".new" added to its name: where the new copy is assembled in
// full before it takes the installed copy's place.
fs::path staging_path_for(const fs::path& installed);

}  // namespace carrowen::updater
