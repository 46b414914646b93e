/*
 * Holds one process-wide callback behind a mutex; a new one replaces the old, and readers get a
 * copy they can call without the lock.
 */
#include "app_logger/diagnostics_provider.h"

#include <mutex>

namespace carrowen::app_logger {
namespace {
std::mutex g_lock;
DiagnosticsProvider g_provider;
}  // namespace

void set_diagnostics_provider(DiagnosticsProvider provider) {
    std::lock_guard guard(g_lock);
    g_provider = std::move(provider);
}

DiagnosticsProvider diagnostics_provider() {
    std::lock_guard guard(g_lock);
    return g_provider;
}

}  // namespace carrowen::app_logger
