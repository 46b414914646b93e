// The dashboard's one operation: whether the device is blocked. Quiet: the page may ask
// as often as it likes.
#include "app/bridge/handlers.h"
#include "app/shell/dashboard.h"

namespace carrowen::app::handlers {

Json get_block_status(const Args&) {
    return device_blocked();
}

}  // namespace carrowen::app::handlers
