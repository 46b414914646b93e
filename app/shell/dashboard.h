#pragma once
// The program's dashboard client and the diagnostics provider: started from main when the
// build has a dashboard app id, stopped at shut-down, and asked by the bridge for the
// device's block state.

#include <memory>

#include "diagnostics/diagnostics.h"
#include "server_client/server_client.h"

namespace carrowen::app {

// The snapshot's sources (the engines' descriptions, the window's libraries) and the
// provider that puts a fresh snapshot at the top of every remote log.
void install_diagnostics(diagnostics::Sources sources);

// The block handler: logs the change on the update area, cancels both engines when
// blocked (download, then upload) and raises onBlockStatusChanged.
void on_block_status_changed(bool blocked);

// With a dashboard app id: makes the client, gives it the block handler, registers its
// stop with the shell; nothing is sent until start_dashboard_client. Without one: logs
// the WARNING that the dashboard is off and returns null. `endpoints` are for tests.
std::shared_ptr<server_client::ServerClient> make_dashboard_client(
    std::optional<server_client::Endpoints> endpoints = std::nullopt);
void start_dashboard_client();

// Whether the dashboard has blocked this device; false without a dashboard. No transfer
// starts while it is: the page says so, and the program refuses it all the same.
bool device_blocked();
// The refusal of a transfer start while blocked, for "upload" or "download".
std::string blocked_start_error(const std::string& noun);

// The client made at start-up, or null (no dashboard, or not made yet).
std::shared_ptr<server_client::ServerClient> dashboard_client();
// Forgets the client (tests); stops it first.
void reset_dashboard_client_for_tests();

}  // namespace carrowen::app
