#pragma once
// Waiting until the main program has ended.

#include <stop_token>
#include <string>

namespace carrowen::updater {

inline constexpr int PROCESS_WAIT_SECONDS = 30;

// True when a process other than this one is named `name` (ignoring case). Processes
// that end meanwhile or may not be inspected are skipped. Per system.
bool process_running(const std::string& name);

// Looks up to `timeout` times, one second apart, for a process named `name`; true as soon
// as there is none, false when the last look still finds one (or `stop` was requested).
bool wait_for_process_exit(const std::string& name, int timeout = PROCESS_WAIT_SECONDS,
                           std::stop_token stop = {});

// Case-insensitive equality of ASCII names.
bool same_process_name(std::string_view a, std::string_view b);

}  // namespace carrowen::updater
