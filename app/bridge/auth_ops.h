#pragma once
// The Google account as the shell sees it: start-up loading of the saved sign-in and the
// gate the transfer operations pass before they start.

namespace carrowen::app {

// Start-up: loads a saved sign-in if there is one; every failure is swallowed (the page
// asks get_auth_status later). Installs the system browser opener when none is set.
void load_saved_credentials_at_startup();

// True when signed in afterwards: a held or saved sign-in, else the bridge operation
// authenticate (through the logging wrapper, raising onAuthStatusChanged on success).
bool ensure_auth();

}  // namespace carrowen::app
