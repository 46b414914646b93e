#pragma once
// The script that hands one status to the page.

#include <string>

#include "updater/update_status.h"

namespace carrowen::updater {

// Calls the page's onUpdateStatus(status, detail, progress, state) when the page defines
// it; the texts go in as JSON strings, so nothing in them can end the call early, and a
// failing page function raises nothing.
std::string on_update_status_script(const UpdateStatus& status);

}  // namespace carrowen::updater
