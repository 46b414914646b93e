/*
 * Takes an operation name and a JSON list from the page and ends in one handler run.
 * OperationTable::call finds the operation, checks the number of arguments, fills in defaults and
 * wraps the values in Args; the handler then checks their kinds through the Args getters. Misuse
 * is raised as BridgeError at either stage. All of it happens inside run_logged, so refused calls
 * are logged and timed like the others.
 */
#include "app/bridge/operation_table.h"

#include <algorithm>
#include <utility>

#include "app/bridge/call_logging.h"

namespace carrowen::app {
namespace {

// The page's words for JSON kinds.
const char* kind_word(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: return "text";
        case Json::value_t::array: return "a list";
        case Json::value_t::object: return "a record";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::null: return "null";
        // The library stores signed, unsigned and floating numbers as separate kinds; is_number
        // gathers them under one word.
        default: return value.is_number() ? "a number" : value.type_name();
    }
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// What the page sees when it calls with too many or too few arguments.
std::string count_text(const Operation& op) {
    // With one required and three possible arguments this reads "1 to 3"; when both counts are 2
    // it reads "2".
    if (op.required_args() == op.max_args()) return std::to_string(op.max_args());
    return std::to_string(op.required_args()) + " to " + std::to_string(op.max_args());
}

}  // namespace

Args::Args(const Operation& operation, Json values, std::stop_token stop)
    : operation_(operation), values_(std::move(values)), stop_(std::move(stop)) {}

// The reference points into values_ and is valid only as long as this Args. Calls through the
// table fill the list up to max_args first, so the exception means a handler asked for an argument
// its operation does not declare.
const Json& Args::value(std::size_t index) const {
    if (index >= values_.size()) {
        throw BridgeError(std::string(operation_.name) + ": no argument " + std::to_string(index));
    }
    return values_[index];
}

// Throws on every path, and the getters depend on that: they read the value straight after the
// check.
void Args::wrong_kind(std::size_t index, const char* wanted) const {
    const std::string param = index < operation_.params.size()
                                  ? quoted(operation_.params[index])
                                  : std::to_string(index);
    throw BridgeError(std::string(operation_.name) + ": argument " + param + " must be " + wanted +
                      ", not " + kind_word(value(index)));
}

std::string Args::text(std::size_t index) const {
    const Json& v = value(index);
    if (!v.is_string()) wrong_kind(index, "text");
    return v.get<std::string>();
}

bool Args::boolean(std::size_t index) const {
    const Json& v = value(index);
    if (!v.is_boolean()) wrong_kind(index, "a boolean");
    return v.get<bool>();
}

const Json& Args::record(std::size_t index) const {
    const Json& v = value(index);
    if (!v.is_object()) wrong_kind(index, "a record");
    return v;
}

const Json& Args::list(std::size_t index) const {
    const Json& v = value(index);
    if (!v.is_array()) wrong_kind(index, "a list");
    return v;
}

// Bad declarations are refused while the table is built, so call can use run and the defaults
// without checking them again.
OperationTable::OperationTable(std::vector<Operation> operations)
    : operations_(std::move(operations)) {
    for (std::size_t i = 0; i < operations_.size(); ++i) {
        const Operation& op = operations_[i];
        if (op.run == nullptr || op.defaults.size() > op.params.size()) {
            throw BridgeError("Badly declared operation: " + std::string(op.name));
        }
        // emplace leaves an existing entry alone and returns false in second, which is how a
        // repeated name shows.
        if (!index_.emplace(op.name, i).second) {
            throw BridgeError("Operation declared twice: " + std::string(op.name));
        }
    }
}

const Operation* OperationTable::find(std::string_view name) const {
    const auto it = index_.find(name);
    // The pointer leads into the table's own vector, so it must not outlive the table.
    return it == index_.end() ? nullptr : &operations_[it->second];
}

std::vector<std::string_view> OperationTable::names() const {
    std::vector<std::string_view> out;
    out.reserve(operations_.size());
    for (const auto& op : operations_) out.push_back(op.name);
    std::sort(out.begin(), out.end());
    return out;
}

Json OperationTable::call(std::string_view name, const Json& args, std::stop_token stop) const {
    return run_logged(name, args, [&]() -> Json {
        const Operation* op = find(name);
        if (op == nullptr) throw BridgeError("Unknown operation: " + std::string(name));
        if (!args.is_null() && !args.is_array()) {
            throw BridgeError(std::string(name) + ": the arguments must be a list");
        }
        // Null counts as an empty list. The copy is needed because defaults are appended below,
        // while the log should show the arguments as the page sent them.
        Json values = args.is_null() ? Json::array() : args;
        if (values.size() > op->max_args()) {
            throw BridgeError(std::string(name) + " takes " + count_text(*op) +
                              " argument(s), " + std::to_string(values.size()) + " given");
        }
        if (values.size() < op->required_args()) {
            // The number of values given is also the index of the first missing parameter: with
            // one of two given, params[1] is named.
            throw BridgeError(std::string(name) + ": missing required argument " +
                              quoted(op->params[values.size()]));
        }
        for (std::size_t i = values.size(); i < op->max_args(); ++i) {
            // Defaults belong to the last parameters. With one required, three possible and two
            // given, i is 2 and defaults[1] fills the third place.
            values.push_back(op->defaults[i - op->required_args()]);
        }
        // The Args is a temporary that lasts until the handler returns, so a handler must copy
        // whatever it keeps for later.
        return op->run(Args(*op, std::move(values), stop));
    });
}

}  // namespace carrowen::app
