#pragma once
// The program's download engine: made once with the real ports (page events and
// questions, the Drive account, the history, the settings) and registered with the shell,
// so closing the window asks and signing out refuses while a download runs.

#include "download_engine/download_engine.h"

namespace carrowen::app {

// The engine, made on first use.
download::DownloadEngine& download_engine();

// Start-up: makes the engine and registers it with the shell.
void start_download_engine();

}  // namespace carrowen::app
