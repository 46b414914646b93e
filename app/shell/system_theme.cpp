#include "app/shell/window_background.h"

namespace carrowen::app {

// No dark-mode probe on this system: the window starts light.
bool system_prefers_dark() { return false; }

}  // namespace carrowen::app
