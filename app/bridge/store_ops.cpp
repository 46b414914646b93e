// The page's access to the settings, configuration and history stores.
#include "app/bridge/handlers.h"
#include "core/stores/config_store.h"
#include "core/stores/history_store.h"
#include "core/stores/settings_store.h"

namespace carrowen::app::handlers {

Json get_config(const Args&) { return core::get_config(); }

// A value that is neither a record nor null fails the call (the store rejects it).
Json save_config(const Args& args) {
    core::update_config(args.value(0));
    return true;
}

Json get_settings(const Args&) { return core::get_settings(); }

Json save_settings(const Args& args) { return core::save_settings(args.value(0)); }

Json get_history(const Args&) { return core::get_history(); }

// False when the history could not be written, so the page does not show it as cleared.
Json clear_history(const Args& args) { return core::clear_history(args.value(0)); }

Json get_stats(const Args&) { return core::get_stats(); }

}  // namespace carrowen::app::handlers
