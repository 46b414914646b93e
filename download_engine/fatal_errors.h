#pragma once
// File-system errors that stop the whole job: every other file would fail the same way.

#include <filesystem>
#include <optional>
#include <system_error>

#include "core/transfer/transfer_job.h"

namespace carrowen::download {

using core::FatalStop;

bool is_disk_full(const std::error_code& code);
bool is_no_permission(const std::error_code& code);

// The stop's title and message for `folder`, or none for an error of one file.
std::optional<FatalStop> fatal_reason(const std::error_code& code, const std::string& folder);

}  // namespace carrowen::download
