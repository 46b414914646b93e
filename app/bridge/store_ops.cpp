// The page's access to the settings, configuration and history stores.
#include "app/bridge/handlers.h"
#include "core/stores/config_store.h"
#include "core/stores/history_store.h"
#include "core/stores/settings_store.h"
#include "core/stores/store_errors.h"

namespace carrowen::app::handlers {

Json get_config(const Args&) { return core::get_config(); }

// A value that is neither a record nor null fails the call (the store rejects it), and so
// does a write that did not reach the disk: the page must not believe it was kept.
Json save_config(const Args& args) {
    bool written = false;
    core::update_config(args.value(0), &written);
    if (!written) throw core::StoreWriteError("Carrowen could not save this on your computer; the log says why.");
    return true;
}

Json get_settings(const Args&) { return core::get_settings(); }

Json save_settings(const Args& args) {
    bool written = false;
    Json saved = core::save_settings(args.value(0), &written);
    if (!written) throw core::StoreWriteError("Carrowen could not save the settings on your computer; the log says why.");
    return saved;
}

Json get_history(const Args&) { return core::get_history(); }

// False when the history could not be written, so the page does not show it as cleared.
Json clear_history(const Args& args) { return core::clear_history(args.value(0)); }

Json get_stats(const Args&) { return core::get_stats(); }

}  // namespace carrowen::app::handlers
