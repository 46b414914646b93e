#pragma once
// The wrapper every bridge call passes through: it times the call and logs it to the
// "api" logger by the shapes of its arguments and result (never their content).
//
//   failure:  ERROR   "<name>(<args>) raised after <s.ss>s" with the trace; rethrown
//   success:  DEBUG   "<name>(<args>) -> <result> [<ms> ms]"  (not for quiet operations)
//   > 5 s:    WARNING "Slow call: <name> took <s.s>s"        (not for interactive ones)

#include <array>
#include <functional>
#include <string_view>

#include "app/bridge/bridge_error.h"

namespace carrowen::app {

// Polled by the page; their successful calls would flood the log.
inline constexpr std::array<std::string_view, 4> QUIET_API_CALLS = {
    "get_free_space", "get_block_status", "log_client_events", "get_transfer_status"};
// They wait for the user, so their duration says nothing.
inline constexpr std::array<std::string_view, 4> INTERACTIVE_API_CALLS = {
    "authenticate", "close_window", "browse_local_files", "browse_local_folder"};
inline constexpr double SLOW_CALL_SECONDS = 5.0;

bool is_quiet_call(std::string_view name);
bool is_interactive_call(std::string_view name);

// Runs `run` as the call `name` with the page's arguments `args` (used only for the log).
// Times with carrowen::clock, so tests can move time by hand.
Json run_logged(std::string_view name, const Json& args, const std::function<Json()>& run);

}  // namespace carrowen::app
