#pragma once
// The function that builds the diagnostics snapshot text for remote log requests.

#include <functional>
#include <string>

namespace carrowen::app_logger {

using DiagnosticsProvider = std::function<std::string()>;
void set_diagnostics_provider(DiagnosticsProvider provider);
DiagnosticsProvider diagnostics_provider();

}  // namespace carrowen::app_logger
