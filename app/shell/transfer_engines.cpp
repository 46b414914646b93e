/*
 * Treats the download and upload engines as one, allowing for either being absent.
 */
#include "app/shell/transfer_engines.h"

namespace carrowen::app {

bool TransferEngines::any_active() const {
    return (download && download->is_active()) || (upload && upload->is_active());
}

void TransferEngines::cancel_all(bool only_active) const {
    for (const auto& engine : {download, upload}) {
        // With only_active false, idle engines are cancelled too.
        if (engine && (!only_active || engine->is_active())) engine->cancel();
    }
}

WindowProgress TransferEngines::progress() const {
    // A missing engine contributes an empty meter, so the other's progress still shows.
    const TransferMeter up = upload ? upload->meter() : TransferMeter{};
    const TransferMeter down = download ? download->meter() : TransferMeter{};
    return window_progress(up, down);
}

}  // namespace carrowen::app
