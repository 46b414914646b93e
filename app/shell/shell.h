#pragma once
// What the program's entry point and the Qt window need from the Qt-free shell, in one
// place: the window holder, the window's closing and drop handlers, its first colour, the
// Windows taskbar identity and the dashboard client's stop.

#include <string>
#include <vector>

#include "app/bridge/page_events.h"
#include "app/shell/app_identity.h"
#include "app/shell/close_logic.h"
#include "app/shell/file_drop.h"
#include "app/shell/window_background.h"
#include "base/thread_group.h"

namespace carrowen::app {

// Runs on_files_dropped on a thread "drop" of `group` (the window's): raising the page
// event waits for the page, which must not hold up the window's own thread.
void handle_drop_in_background(ThreadGroup& group, std::vector<std::string> paths);

}  // namespace carrowen::app
