#include <array>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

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

struct CarryOver {
    bool ignore_case;
    std::vector<std::string> problems;

    void note(const fs::path& relative, const char* what, const std::error_code& ec) {
        // The error's own text only: a filesystem_error's would name the user's folders.
        problems.push_back("Could not carry over " + path_text(relative) + " from the previous data folder (" +
                           what + "): " + ec.message());
    }

    void copy_file(const fs::path& from, const fs::path& to, const fs::path& relative) {
        std::error_code ec;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::error_code ignored;
            fs::remove(to, ignored);  // a cut-off settings or history file would read as damaged
            note(relative, "copy", ec);
            return;
        }
        const auto when = fs::last_write_time(from, ec);
        if (!ec) fs::last_write_time(to, when, ec);
        if (ec) note(relative, "file time", ec);
        const auto permissions = fs::status(from, ec).permissions();
        if (!ec) fs::permissions(to, permissions, ec);
        if (ec) note(relative, "permissions", ec);
    }

    // Copies `from` into `to`, keeping file times; a failure costs only what it touches.
    void copy_tree(const fs::path& from, const fs::path& to, const fs::path& relative) {
        std::error_code ec;
        fs::create_directories(to, ec);
        if (ec) return note(relative, "create folder", ec);
        fs::directory_iterator it(from, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path name = it->path().filename();
            if (excluded(path_text(name), ignore_case)) continue;
            const fs::path target = to / name;
            std::error_code kind;
            if (it->is_directory(kind)) {
                copy_tree(it->path(), target, relative / name);
                // Copying into the folder changed its time, so it is set afterwards. Windows
                // refuses std::filesystem a folder's time ("Permission denied"); a folder's
                // time is not worth a file of its contents.
                std::error_code ignored;
                const auto when = fs::last_write_time(it->path(), ignored);
                if (!ignored) fs::last_write_time(target, when, ignored);
            } else if (it->is_regular_file(kind)) {
                copy_file(it->path(), target, relative / name);
            }
        }
        if (ec) note(relative.empty() ? fs::path(".") : relative, "list folder", ec);
    }
};

}  // namespace

std::vector<std::string> carry_over_previous_name() {
    std::error_code ec;
    const fs::path target = get_config_dir();
    const fs::path previous = get_previous_config_dir();
    if (fs::exists(target, ec) || !fs::is_directory(previous, ec)) return {};
    CarryOver run{system_rule() == SystemRule::Windows, {}};
    try {
        run.copy_tree(previous, target, {});
    } catch (const std::exception& e) {
        // Out of memory and the like; what was copied stays and the caller creates the folder.
        run.problems.push_back(std::string("Carrying over the previous data folder stopped: ") + e.what());
    }
    return std::move(run.problems);
}

}  // namespace carrowen::platform_paths
