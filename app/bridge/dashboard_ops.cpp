// The dashboard's one operation: whether the device is blocked. Quiet: the page may ask
// as often as it likes.
#include "app/bridge/handlers.h"
#include "app/shell/dashboard.h"

namespace carrowen::app::handlers {

Json get_block_status(const Args&) {
    const auto client = dashboard_client();
    return client && client->get_block_status();
}

}  // namespace carrowen::app::handlers
