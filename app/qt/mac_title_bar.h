#pragma once

class QWidget;

namespace carrowen::app {

// macOS: lets the page run up under a transparent title bar, keeping the traffic lights,
// the system corners and the shadow. Posted to the main thread's run loop; elsewhere a
// no-op.
void use_mac_unified_title_bar(QWidget* window);

}  // namespace carrowen::app
