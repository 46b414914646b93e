/*
 * Clears extended attributes from a copied bundle, then sets execute rights on its programs and on
 * those of applications nested two levels down. Each step is best effort: failures are dropped and
 * the caller gets no result.
 */
#include "updater/mac_bundle_prep.h"

#include "platform/process_launch.h"

namespace carrowen::updater {

namespace fs = std::filesystem;

namespace {

constexpr double XATTR_TIMEOUT_SECONDS = 120.0;
constexpr auto EXECUTABLE = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;

void make_executable(const fs::path& macos_folder) {
    std::error_code error;
    // A missing folder sets the error at once, so the loop body never runs.
    for (fs::directory_iterator it(macos_folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // Replaces the whole mode with 0755 rather than adding bits; one failure does not stop the
        // others.
        if (it->is_regular_file(ignored)) fs::permissions(it->path(), EXECUTABLE, ignored);
    }
}

void for_each_folder(const fs::path& folder, const auto& visit) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // is_directory follows links, so linked folders are excluded separately.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) visit(it->path());
    }
}

}  // namespace

void prepare_mac_bundle(const fs::path& app) {
    platform::run_capture({"xattr", "-rc", app.string()}, XATTR_TIMEOUT_SECONDS);
    const fs::path contents = app / "Contents";
    make_executable(contents / "MacOS");
    for_each_folder(contents, [](const fs::path& section) {
        for_each_folder(section, [](const fs::path& nested) {
            if (nested.extension() == ".app") make_executable(nested / "Contents" / "MacOS");
        });
    });
}

}  // namespace carrowen::updater
