#pragma once
// A regular "still running" line in the log while a transfer runs.

#include <functional>
#include <optional>
#include <string>

#include "base/thread_group.h"
#include "core/transfer/transfer_log.h"

namespace carrowen::core {

// Starts the thread "heartbeat-<transfer_id>" in `group` (the job's): every
// `interval_seconds` of clock time it logs "Heartbeat: <describe()>" at info. It ends at
// the first wake-up at which `current_id` no longer answers `transfer_id`, or at once
// when the group is stopped. The thread keeps copies of `log` and of both functions;
// what they capture must live as long as the group's threads.
void start_heartbeat(ThreadGroup& group, const TransferLog& log, const std::string& transfer_id,
                     std::function<std::optional<std::string>()> current_id,
                     std::function<std::string()> describe, double interval_seconds = 15.0);

}  // namespace carrowen::core
