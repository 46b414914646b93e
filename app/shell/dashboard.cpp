/*
 * Owns the one dashboard client and links it to the engines, the page and the shell's shut-down.
 * make_dashboard_client must run before start_dashboard_client, which does nothing while no client
 * is stored. The stored pointer is shared state under g_lock; callers get their own copy of it and
 * use the client without the lock.
 */
#include "app/shell/dashboard.h"

#include <mutex>

#include "app/bridge/page_events.h"
#include "app/shell/close_logic.h"
#include "app_config/app_config.h"
#include "app_logger/diagnostics_provider.h"
#include "app_logger/logger.h"

namespace carrowen::app {
namespace {

std::mutex g_lock;
std::shared_ptr<server_client::ServerClient> g_client;

}  // namespace

void install_diagnostics(diagnostics::Sources sources) {
    diagnostics::set_sources(std::move(sources));
    // The snapshot is taken when the provider is called, not here, so each log gets current
    // values.
    app_logger::set_diagnostics_provider([] { return diagnostics::snapshot("remote log request"); });
}

void on_block_status_changed(bool blocked) {
    app_logger::get_logger("update").warning(std::string("Device block status changed: ") +
                                              (blocked ? "BLOCKED" : "UNBLOCKED"));
    // The false argument cancels both engines, even one that does not report itself active. This
    // happens before the page is told.
    if (blocked) transfer_engines().cancel_all(false);
    js_call("onBlockStatusChanged", blocked);
}

std::shared_ptr<server_client::ServerClient> make_dashboard_client(
    std::optional<server_client::Endpoints> endpoints) {
    // Given endpoints are enough to make a client even when the app id is empty.
    if (app_config::DASHBOARD_APP_ID().empty() && !endpoints) {
        app_logger::get_logger().warning(
            "DASHBOARD_APP_ID is not set - dashboard status, logs and updates are disabled");
        return nullptr;
    }
    auto client = std::make_shared<server_client::ServerClient>(app_config::APP_VERSION, std::nullopt,
                                                                std::move(endpoints));
    client->set_block_callback(on_block_status_changed);
    {
        std::lock_guard guard(g_lock);
        g_client = client;
    }
    // The weak pointer keeps the registered stop from prolonging the client's life; once the
    // client is gone, the stop does nothing.
    set_dashboard_stop([weak = std::weak_ptr(client)] {
        if (const auto held = weak.lock()) held->stop();
    });
    return client;
}

void start_dashboard_client() {
    if (const auto client = dashboard_client()) client->start();
}

std::shared_ptr<server_client::ServerClient> dashboard_client() {
    std::lock_guard guard(g_lock);
    return g_client;
}

bool device_blocked() {
    const auto client = dashboard_client();
    return client && client->get_block_status();
}

std::string blocked_start_error(const std::string& noun) {
    return "This device is blocked by Carrowen\u2019s maker. No " + noun + " can start until the block is lifted.";
}

void reset_dashboard_client_for_tests() {
    std::shared_ptr<server_client::ServerClient> client;
    {
        std::lock_guard guard(g_lock);
        // Moving the pointer out leaves g_client null, and stop() then runs without g_lock, so a
        // concurrent dashboard_client() gets null instead of waiting.
        client = std::move(g_client);
    }
    if (client) client->stop();
    set_dashboard_stop({});
}

}  // namespace carrowen::app
