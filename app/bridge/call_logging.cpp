/*
 * Runs a call between two readings of the clock and decides from its name, duration and outcome
 * which log lines it leaves. The two name lists act separately: one silences the debug line, the
 * other the slow-call warning. Logging does not alter the outcome, since the result is returned
 * and an exception passed on.
 */
#include "app/bridge/call_logging.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "app/bridge/value_shape.h"
#include "app_logger/logger.h"
#include "base/clock.h"
#include "core/transfer/transfer_text.h"

namespace carrowen::app {
namespace {

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool is_quiet_call(std::string_view name) { return listed(QUIET_API_CALLS, name); }
bool is_interactive_call(std::string_view name) { return listed(INTERACTIVE_API_CALLS, name); }

Json run_logged(std::string_view name, const Json& args, const std::function<Json()>& run) {
    auto& log = app_logger::get_logger("api");
    const double start = clock::now();
    Json result;
    try {
        result = run();
    } catch (...) {
        const double elapsed = clock::now() - start;
        log.log(app_logger::Level::Error,
                std::string(name) + "(" + args_shape(args) + ") raised after " + core::fixed_text(elapsed, 2) +
                    "s",
                std::current_exception());
        // Rethrows the same exception, so the caller still sees its original type.
        throw;
    }
    const double elapsed = clock::now() - start;
    if (!is_quiet_call(name)) {
        // The cast cuts off the fraction: 0.0129 s is logged as 12 ms.
        const auto ms = static_cast<long long>(elapsed * 1000.0);
        log.debug(std::string(name) + "(" + args_shape(args) + ") -> " + short_shape(result) +
                  " [" + std::to_string(ms) + " ms]");
    }
    // A quiet call is still reported here when it is slow. Exactly 5.0 s gives no warning.
    if (elapsed > SLOW_CALL_SECONDS && !is_interactive_call(name)) {
        log.warning("Slow call: " + std::string(name) + " took " + core::fixed_text(elapsed, 1) + "s");
    }
    return result;
}

}  // namespace carrowen::app
