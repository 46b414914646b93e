#include <array>
#include <string_view>
#include <system_error>

#include "base/path_text.h"
#include "platform_paths/platform_paths.h"

namespace carrowen::platform_paths {
namespace {

// The sign-in belongs to the earlier product's OAuth client, and the log, open uploads
// and pending update are tied to that installation: they stay behind.
constexpr std::array<std::string_view, 5> EXCLUDED = {"token.json", "app.log*",
                                                      "upload_sessions.json",
                                                      "pending_update.json", "*.tmp"};

bool excluded(const std::string& name, bool ignore_case) {
    for (auto pattern : EXCLUDED) {
        if (wildcard_match(pattern, name, ignore_case)) return true;
    }
    return false;
}

// Copies `from` into `to`, keeping file times. Throws on the first failure, leaving
// what was copied so far.
void copy_tree(const fs::path& from, const fs::path& to, bool ignore_case) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        const std::string name = path_text(entry.path().filename());
        if (excluded(name, ignore_case)) continue;
        const fs::path target = to / entry.path().filename();
        if (entry.is_directory()) {
            copy_tree(entry.path(), target, ignore_case);
            fs::last_write_time(target, fs::last_write_time(entry.path()));
        } else if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
            fs::last_write_time(target, fs::last_write_time(entry.path()));
            fs::permissions(target, fs::status(entry.path()).permissions());
        }
    }
}

}  // namespace

void carry_over_previous_name() {
    std::error_code ec;
    const fs::path target = get_config_dir();
    const fs::path previous = get_previous_config_dir();
    if (fs::exists(target, ec) || !fs::is_directory(previous, ec)) return;
    try {
        copy_tree(previous, target, system_rule() == SystemRule::Windows);
    } catch (...) {
        // No log exists yet; whatever was copied stays and the caller creates the folder.
    }
}

}  // namespace carrowen::platform_paths
