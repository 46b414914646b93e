#include "app/shell/window_cosmetics.h"

// The window manager does these itself on systems other than Windows.
namespace carrowen::app {

void set_windows_taskbar_icon(const std::string&, std::stop_token) {}
void round_windows_corners(std::stop_token) {}
void start_windows_cosmetics(ThreadGroup&, const std::string&) {}

}  // namespace carrowen::app
