#pragma once
// A regular "still running" line in the log while a transfer runs.

#include <functional>
#include <optional>
#include <string>

#include "core/transfer/transfer_log.h"

namespace carrowen::core {

// Starts a detached thread "heartbeat-<transfer_id>" that every `interval_seconds` of clock
// time logs "Heartbeat: <describe()>" at info, and ends at the first wake-up at which
// `current_id` no longer answers `transfer_id`. The thread keeps copies of `log` and of
// both functions, so whatever the functions capture must outlive the transfer (capture
// by value or shared pointer).
void start_heartbeat(const TransferLog& log, const std::string& transfer_id,
                     std::function<std::optional<std::string>()> current_id,
                     std::function<std::string()> describe, double interval_seconds = 15.0);

}  // namespace carrowen::core
