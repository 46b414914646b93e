// Carrowen's entry point: brings the process up in a fixed order (data folder, log,
// first-run import, saved sign-in, dashboard), shows the one main window and runs its
// event loop on the main thread until the window is gone.

#include <QApplication>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app_config/app_config.h"
#include "app/bridge/auth_ops.h"
#include "app/bridge/operations.h"
#include "app/bridge/transfer_services.h"
#include "app/shell/close_logic.h"
#include "app/shell/dashboard.h"
#include "app/shell/keep_awake.h"
#include "app/shell/setting_switch.h"
#include "app/shell/shell.h"
#include "app/shell/update_handover.h"
#include "app/shell/update_loop.h"
#include "app/qt/app_scheme.h"
#include "app/qt/desktop_notifier.h"
#include "app/qt/main_window.h"
#include "app/qt/qt_log_bridge.h"
#include "app/qt/qt_window_port.h"
#include "app/qt/resource_folder.h"
#include "app/qt/window_progress_watcher.h"
#include "app_logger/logger.h"
#include "base/clock.h"
#include "base/path_text.h"
#include "platform/secret_store.h"
#include "platform/sleep_inhibitor.h"
#include "core/auth/client_config.h"
#include "core/auth/token_protection.h"
#include "core/data_folder.h"
#include "core/stores/legacy_import.h"

#include <QtGlobal>

namespace {

using namespace carrowen;

bool has_debug_switch(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--debug") return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Data folder (with the first-run carry-over) before the log, which lives in it.
    try {
        core::APPDATA_DIR();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Carrowen cannot start: %s\n", e.what());
        return 1;
    }
    auto& root = app_logger::get_logger();
    app::register_app_scheme();  // before the QApplication exists
    QApplication application(argc, argv);
    application.setApplicationName(app_config::APP_NAME);
    application.setApplicationVersion(app_config::APP_VERSION);
    // Matches the window to the installed carrowen.desktop (the launcher's icon and progress).
    QGuiApplication::setDesktopFileName(QStringLiteral("carrowen"));
    app::route_qt_messages_to_log();

    const std::string settings_problem = app_config::load_build_settings(app::resource_folder());
    if (!settings_problem.empty()) root.warning(settings_problem);
    clock::set_time_scale(app_config::build_settings().time_scale);

    root.info(std::string("========== Application starting - ") + app_config::APP_NAME + " " +
              app_config::APP_VERSION + " ==========");
    app_logger::get_logger("api");
    app_logger::get_logger("ui");
    app_logger::get_logger("update");

    app::set_app_identity();
    core::migrate_legacy_data();

    // Every remote log starts with a live snapshot.
    diagnostics::Sources sources;
    sources.upload_state = app::upload_state;
    sources.download_state = app::download_state;
    sources.window_libraries = [] {
        return diagnostics::Libraries{{"Qt", qVersion()}, {"Qt WebEngine", QT_VERSION_STR}};
    };
    sources.frozen = CARROWEN_PACKAGED;  // release packages are built without the test hooks
    app::install_diagnostics(std::move(sources));

    // The saved sign-in: its client file beside the program, its key in the system's
    // secret store. A failure leaves the program signed out.
    core::auth::set_resource_folder(app::resource_folder());
    core::auth::set_secret_store(std::shared_ptr<platform::SecretStore>(
        platform::make_system_secret_store(core::APPDATA_DIR())));
    app::load_saved_credentials_at_startup();
    // A running transfer keeps the computer from idle sleep unless the person turned it off.
    app::install_keep_awake(std::make_shared<app::KeepAwake>(
        [] {
            return platform::inhibit_idle_sleep(
                {app_config::APP_NAME, "A transfer to or from Google Drive is running", {}});
        },
        [] { return app::general_switch_on("keepAwake"); }));
    // Both engines live inside main: every job thread is joined before it returns.
    std::optional<app::TransferServices> transfers;
    transfers.emplace();
    root.info("\n" + diagnostics::snapshot("startup"));

    // Without a dashboard app id nothing is made and nothing is sent, and no update is
    // looked for. A forced update left by an earlier run is handed over before any window.
    if (app::make_dashboard_client()) {
        if (app::check_pending_update(app_config::APP_VERSION) == app::StartupUpdate::handed_over) return 0;
        app::start_dashboard_client();
        app::start_update_loop({app_config::APP_VERSION, std::nullopt});
    }

    const auto web_root = app::get_resource_path("web");
    const bool debug = has_debug_switch(argc, argv);
    app::MainWindowOptions options;
    options.title = QString::fromUtf8(app_config::APP_NAME);
    options.background = QColor(QString::fromStdString(app::window_background()));
    options.developer_tools = debug;
#ifdef __APPLE__
    options.frameless = false;
#endif
#ifdef _WIN32
    const auto icon = app::get_resource_path("ICON.ico");
    if (std::filesystem::exists(icon)) options.icon_path = QString::fromStdString(path_text(icon));
#endif

    auto* profile = QWebEngineProfile::defaultProfile();
    profile->installUrlSchemeHandler(app::APP_SCHEME,
                                     new app::AppSchemeHandler(web_root, &application));

    app::MainWindow window(options);
    auto port = std::make_shared<app::QtWindowPort>(&window);
    app::set_window(port);
    window.on_closing = [port] {
        const bool allow = app::on_closing(*port);
        if (allow) port->mark_closing();
        return allow;
    };
    window.on_files_dropped = [&window](const std::vector<std::string>& paths) {
        app::handle_drop_in_background(window.background_threads(), paths);
    };
    // The listener is removed after the loop below, before the notifier goes.
    app::DesktopNotifier notifier(&window);
    app::set_page_event_listener([target = QPointer<app::DesktopNotifier>(&notifier)](
                                     std::string_view name, const std::vector<app::Json>& args) {
        app::DesktopNotifier::page_event(target, name, args);
    });
    window.load_page(QUrl(QString::fromUtf8(app::APP_PAGE_URL)));
    app::WindowProgressWatcher progress_watcher(&window, [] { return app::transfer_engines().progress(); });

    root.info("Starting webview...");
    window.show();
    application.exec();

    root.info("Application shutting down");
    // No answer comes from the page any more: whatever still waits for it (a page event,
    // a js_confirm, a dialog) gives up now rather than hold up the joins below.
    port->mark_closing();
    app::set_page_event_listener({});
    app::stop_dashboard_client();
    app::stop_update_loop();
    // The computer may sleep again, even if a job has not wound down yet.
    app::install_keep_awake(nullptr);
    // Closing cancelled the jobs; their threads end now, while the window still exists for
    // whatever they were telling the page (which gives up at once).
    transfers.reset();
    // Leaving main destroys the window: first its own threads (drop, cosmetics), then its
    // bridge object's call threads are stopped and joined, before the application goes.
    return 0;
}
