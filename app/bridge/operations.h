#pragma once
// The page's operations: the one table every page call goes through.

#include <stop_token>
#include <string_view>
#include <vector>

#include "app/bridge/operation_table.h"

namespace carrowen::app {

// The program's operation table (operations.cpp).
const OperationTable& operation_table();

// Runs the operation `name` with `args`, a JSON array of positional arguments, through
// the logging wrapper, and gives its JSON result (null for an operation that returns
// nothing). `stop` is raised when the program closes during the call. Throws for an unknown name, a wrong number or kind of arguments, and an
// unexpected failure inside the operation: each is logged and should fail the page's call.
Json call_operation(std::string_view name, const Json& args, std::stop_token stop = {});

// All operation names, sorted.
std::vector<std::string_view> operation_names();

// For the page's generated API: [{"name", "params": [...], "required": n}, ...], sorted.
Json operation_manifest();

}  // namespace carrowen::app
