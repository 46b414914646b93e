#include "app/shell/window_cosmetics.h"

// The window manager does these itself on systems other than Windows.
namespace carrowen::app {

void set_windows_taskbar_icon(const std::string&) {}
void round_windows_corners() {}
void start_windows_cosmetics(const std::string&) {}

}  // namespace carrowen::app
