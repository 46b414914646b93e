#pragma once
// Where a downloaded update waits to be installed: a fresh folder of its own for every
// download, <data folder>/updates/<random>/, readable by this user only, holding the file
// under a name of ours (the server's name for it is never used: a name like "version.dll"
// beside an installer that runs from the same folder would be loaded by it). Only the
// newest download is kept.

#include <filesystem>
#include <string>

namespace carrowen::updater_logic {

namespace fs = std::filesystem;

// What the downloaded file is: the Windows installer, or the macOS archive of the bundle.
enum class UpdateFileKind { installer, archive };

// The kind this system installs (Windows: installer; elsewhere: archive).
UpdateFileKind system_update_file_kind();

// "Carrowen-update.exe" or "Carrowen-update.zip".
std::string staged_file_name(UpdateFileKind kind);

// <data folder>/updates
fs::path updates_folder();

// Makes a new, empty folder under updates_folder() that no other user can enter (POSIX:
// 0700; Windows: the data folder's own per-user permissions). Throws UpdateStoreError.
fs::path new_staging_folder();

// True when `path` lies inside a staging folder (not merely inside updates_folder()).
bool is_staged(const fs::path& path);

// Deletes every staging folder except the one holding `keep` (nothing kept when empty),
// and `old_file` when it is an .exe, .zip, .dmg or .pkg directly in the data folder,
// where earlier versions stored their downloads. Errors are ignored: a file still in use goes at a later clean-up.
void remove_old_downloads(const fs::path& keep, const fs::path& old_file = {});

}  // namespace carrowen::updater_logic
