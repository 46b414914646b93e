#include "app/qt/mac_title_bar.h"

namespace carrowen::app {

// Only macOS keeps a framed window whose title bar the page runs under.
void use_mac_unified_title_bar(QWidget*) {}

}  // namespace carrowen::app
