/*
 * Turns dropped paths into a list of typed items for the page and raises one event for the whole
 * drop. Paths that fail the check are skipped one by one, so they do not spoil the rest.
 */
#include "app/shell/file_drop.h"
#include "base/path_text.h"

#include <exception>
#include <filesystem>

#include "app/bridge/desktop_open.h"
#include "app/bridge/page_events.h"
#include "app_logger/exception_text.h"
#include "app_logger/logger.h"

namespace carrowen::app {

namespace fs = std::filesystem;

Json usable_drop_items(const std::vector<std::string>& paths) {
    Json items = Json::array();
    for (const auto& path : paths) {
        if (path.empty()) continue;
        std::error_code ec;
        // status follows links: a link to a folder becomes "folder", and a link whose target is
        // missing is left out.
        const auto status = fs::status(path_from_text(path), ec);
        if (ec || !fs::exists(status)) continue;
        items.push_back({{"path", path}, {"type", fs::is_directory(status) ? "folder" : "file"}});
    }
    return items;
}

void on_files_dropped(const std::vector<std::string>& paths) {
    auto& log = app_logger::get_logger("ui");
    try {
        const Json items = usable_drop_items(paths);
        log.info("Dropped on the window: " + std::to_string(items.size()) + " of " +
                 std::to_string(paths.size()) + " item(s) usable");
        if (!items.empty()) js_call("onFilesDropped", items);
    } catch (...) {
        // Only the kind of exception is logged, since a filesystem error's text can contain the
        // dropped path.
        log.warning("Drop handling failed: " +
                    app_logger::exception_kind(std::current_exception()));
    }
}

}  // namespace carrowen::app
