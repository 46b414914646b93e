#pragma once
// The program's upload engine: made once with the real ports (page events, the Drive
// account, the data folder, the system trash) and registered with the shell, so closing
// the window asks and signing out refuses while an upload runs.

#include "upload_engine/upload_engine.h"

namespace carrowen::app {

// The engine, made on first use.
upload::UploadEngine& upload_engine();

// Start-up: makes the engine and registers it with the shell.
void start_upload_engine();

}  // namespace carrowen::app
