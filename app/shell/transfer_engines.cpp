#include "app/shell/transfer_engines.h"

namespace carrowen::app {

bool TransferEngines::any_active() const {
    return (download && download->is_active()) || (upload && upload->is_active());
}

void TransferEngines::cancel_all(bool only_active) const {
    for (const auto& engine : {download, upload}) {
        if (engine && (!only_active || engine->is_active())) engine->cancel();
    }
}

}  // namespace carrowen::app
