#pragma once
// File-system errors that stop the whole job: every other file would fail the same way.

#include <filesystem>
#include <optional>
#include <system_error>

#include "download_engine/job_state.h"

namespace carrowen::download {

bool is_disk_full(const std::error_code& code);
bool is_no_permission(const std::error_code& code);

// The stop's title and message for `folder`, or none for an error of one file.
std::optional<FatalStop> fatal_reason(const std::error_code& code, const std::string& folder);

}  // namespace carrowen::download
