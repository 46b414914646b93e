#pragma once
// The engine's messages: every one goes to the program log (with the transfer id) and
// the ones meant for the user also to the page's transfer log.

#include <string_view>

#include "core/transfer/job_log.h"
#include "upload_engine/ports.h"

namespace carrowen::upload {

inline constexpr std::string_view DIRECTION = "upload";

using EngineLog = core::JobLog;

}  // namespace carrowen::upload
