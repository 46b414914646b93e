#pragma once
// Qt-free dispatch of the page's calls: a table from operation name to handler, with the
// parameter names and the defaults of trailing optional arguments. Every call takes one
// path: look up, check the count, fill in defaults, run the handler, all inside the
// logging wrapper, so even a call the page got wrong is logged and fails its promise.

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/bridge/bridge_error.h"

namespace carrowen::app {

struct Operation;

// The positional arguments of one call, defaults filled in, with typed access. A wrong
// kind throws BridgeError naming the operation and parameter (never the value).
class Args {
public:
    Args(const Operation& operation, Json values, std::stop_token stop = {});

    std::size_t size() const { return values_.size(); }
    const Json& value(std::size_t index) const;
    std::string text(std::size_t index) const;
    bool boolean(std::size_t index) const;
    const Json& record(std::size_t index) const;
    const Json& list(std::size_t index) const;
    // Raised when the program closes while the call runs; long waits end on it.
    std::stop_token stop() const { return stop_; }

private:
    [[noreturn]] void wrong_kind(std::size_t index, const char* wanted) const;

    const Operation& operation_;
    Json values_;  // a JSON array
    std::stop_token stop_;
};

using Handler = Json (*)(const Args& args);

struct Operation {
    std::string_view name;
    Handler run = nullptr;
    std::vector<std::string_view> params;  // all parameters, in order
    std::vector<Json> defaults;            // for the last defaults.size() parameters

    std::size_t max_args() const { return params.size(); }
    std::size_t required_args() const { return params.size() - defaults.size(); }
};

class OperationTable {
public:
    // Throws BridgeError on a duplicate name or more defaults than parameters.
    explicit OperationTable(std::vector<Operation> operations);

    // Runs the operation `name` with `args`, a JSON array of positional arguments (null
    // counts as none). Throws BridgeError for an unknown name, a non-list, too many
    // arguments or a missing required one; the handler's own failures pass through.
    Json call(std::string_view name, const Json& args, std::stop_token stop = {}) const;

    const Operation* find(std::string_view name) const;
    const std::vector<Operation>& operations() const { return operations_; }
    std::vector<std::string_view> names() const;  // sorted

private:
    std::vector<Operation> operations_;
    std::unordered_map<std::string_view, std::size_t> index_;
};

}  // namespace carrowen::app
