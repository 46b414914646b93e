#pragma once
// The configuration (config.json): a flat object of remembered places and one-time flags,
// open to keys of the page's own.

#include <functional>

#include "core/stores/json_store.h"

namespace carrowen::core {

// The configuration object (empty when the file is absent or unreadable).
Json get_config();

// Sets each top-level key of `values` (replacing the old value whole), writes the whole
// configuration and returns it. Null counts as empty (the file is still written); any
// other non-object throws StoreArgumentError. When `written` is given it tells whether the
// file was written; otherwise a failed write is only logged.
Json update_config(const Json& values, bool* written = nullptr);

// Runs `change` on the current configuration and writes the result, as one step against
// every other update of the configuration (for updates that depend on the old value, such
// as a list of recent places). Returns the configuration written.
Json modify_config(const std::function<void(Json& config)>& change, bool* written = nullptr);

}  // namespace carrowen::core
