#include "updater_logic/update_staging.h"

#include <openssl/rand.h>

#include <cstdio>

#include "app_config/app_config.h"
#include "base/path_text.h"
#include "core/data_folder.h"
#include "updater_logic/update_errors.h"

namespace carrowen::updater_logic {
namespace {

std::string random_folder_name() {
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw UpdateStoreError("No random bytes for a staging folder");
    std::string name;
    char pair[3];
    for (const unsigned char b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(b));
        name += pair;
    }
    return name;
}

fs::path data_folder() { return path_from_text(core::APPDATA_DIR()); }

// `inner` lies below `outer`, both resolved as far as they exist.
bool lies_below(const fs::path& inner, const fs::path& outer) {
    std::error_code error;
    const fs::path a = fs::weakly_canonical(inner, error);
    if (error) return false;
    const fs::path b = fs::weakly_canonical(outer, error);
    if (error) return false;
    const auto [end, rest] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return end == b.end() && rest != a.end();
}

}  // namespace

UpdateFileKind system_update_file_kind() {
#ifdef _WIN32
    return UpdateFileKind::installer;
#else
    return UpdateFileKind::archive;
#endif
}

std::string staged_file_name(UpdateFileKind kind) {
    return std::string(app_config::APP_NAME) + (kind == UpdateFileKind::installer ? "-update.exe" : "-update.zip");
}

fs::path updates_folder() { return data_folder() / "updates"; }

fs::path new_staging_folder() {
    std::error_code error;
    fs::create_directories(updates_folder(), error);
    if (error) throw UpdateStoreError("Couldn't create " + path_text(updates_folder()) + ": " + error.message());
    for (int tries = 0; tries < 8; ++tries) {
        const fs::path folder = updates_folder() / random_folder_name();
        // create_directory is false when it exists already: never reuse a folder.
        if (!fs::create_directory(folder, error)) {
            if (error) throw UpdateStoreError("Couldn't create " + path_text(folder) + ": " + error.message());
            continue;
        }
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
        if (error) {
            fs::remove(folder, error);
            throw UpdateStoreError("Couldn't make " + path_text(folder) + " private");
        }
        return folder;
    }
    throw UpdateStoreError("Couldn't find a fresh staging folder name");
}

bool is_staged(const fs::path& path) {
    return lies_below(path, updates_folder()) && lies_below(path.parent_path(), updates_folder());
}

void remove_old_downloads(const fs::path& keep, const fs::path& old_file) {
    std::error_code error;
    const fs::path kept_folder = keep.empty() ? fs::path() : fs::weakly_canonical(keep.parent_path(), error);
    for (fs::directory_iterator it(updates_folder(), error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (!kept_folder.empty() && fs::weakly_canonical(it->path(), ignored) == kept_folder) continue;
        fs::remove_all(it->path(), ignored);
    }
    if (old_file.empty()) return;
    std::error_code ignored;
    const fs::path resolved = fs::weakly_canonical(old_file, ignored);
    if (ignored || !fs::is_regular_file(resolved, ignored)) return;
    // Only what an update download can have been: the program's own files live there too.
    const std::string extension = resolved.extension().string();
    const bool download = extension == ".exe" || extension == ".zip" || extension == ".dmg" || extension == ".pkg";
    if (download && resolved.parent_path() == fs::weakly_canonical(data_folder(), ignored)) fs::remove(resolved, ignored);
}

}  // namespace carrowen::updater_logic
