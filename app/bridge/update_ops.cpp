// The page's answer to an offered update.
#include "app/bridge/handlers.h"
#include "app/shell/update_handover.h"
#include "app_logger/logger.h"
#include "updater_logic/pending_update.h"

namespace carrowen::app::handlers {

// Answers true on every path that returns: declined, applied, or nothing pending yet. The last is
// told apart only by the warning in the log.
Json handle_optional_update(const Args& args) {
    if (!args.boolean(0)) return true;
    if (updater_logic::load_pending_update()) {
        apply_pending_update();
    } else {
        app_logger::get_logger().warning("Optional update not yet downloaded");
    }
    return true;
}

}  // namespace carrowen::app::handlers
