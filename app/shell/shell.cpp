/*
 * Hands a drop's paths to a background thread, which owns them from then on.
 */
#include "app/shell/shell.h"

#include <utility>

namespace carrowen::app {

void handle_drop_in_background(ThreadGroup& group, std::vector<std::string> paths) {
    group.start("drop", [paths = std::move(paths)](std::stop_token) { on_files_dropped(paths); });
}

}  // namespace carrowen::app
