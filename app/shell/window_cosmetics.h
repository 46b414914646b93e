#pragma once
// How the frameless main window looks on Windows: the taskbar icon through the window
// handle and Windows 11's rounded corners. Each runs on its own short-lived thread when
// the window is first shown; every failure is quiet (at most a DEBUG line). Elsewhere
// they do nothing.

#include <stop_token>
#include <string>

#include "base/thread_group.h"

namespace carrowen::app {

// Loads the .ico at small and large size and hands both to the window titled APP_NAME.
void set_windows_taskbar_icon(const std::string& icon_path, std::stop_token stop = {});
// Finds the window of this process titled APP_NAME (retrying for about 3 seconds) and
// asks the desktop window manager for rounded corners.
void round_windows_corners(std::stop_token stop = {});
// Starts the icon thread (only when the icon file exists) and the corner thread in
// `group` (the window's), whose stop ends their retries.
void start_windows_cosmetics(ThreadGroup& group, const std::string& icon_path);

}  // namespace carrowen::app
