#include "app/shell/app_identity.h"

namespace carrowen::app {

// Only Windows has a taskbar identity to set.
void set_app_identity() {}

}  // namespace carrowen::app
