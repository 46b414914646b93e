#include "app/shell/shell.h"

#include <utility>

#include "base/named_thread.h"

namespace carrowen::app {

void handle_drop_in_background(std::vector<std::string> paths) {
    start_detached_thread("drop", [paths = std::move(paths)] { on_files_dropped(paths); });
}

}  // namespace carrowen::app
