#pragma once
// The program's identity towards the desktop.

namespace carrowen::app {

// Windows: the taskbar identity APP_USER_MODEL_ID, so the program's own icon groups its
// windows. Elsewhere nothing. Failures are ignored.
void set_app_identity();

}  // namespace carrowen::app
