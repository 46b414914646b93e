#include "app/shell/close_logic.h"

#include <cstdlib>
#include <exception>
#include <mutex>

#include "app/bridge/page_events.h"
#include "app_logger/exception_text.h"
#include "app_logger/logger.h"

namespace carrowen::app {
namespace {

struct ShellParts {
    std::mutex lock;
    TransferEngines engines;
    std::function<void()> dashboard_stop;
};

ShellParts& parts() {
    static ShellParts p;
    return p;
}

std::function<void()> dashboard_stop() {
    std::lock_guard guard(parts().lock);
    return parts().dashboard_stop;
}

std::string current_error_text() {
    return app_logger::exception_message(std::current_exception());
}

}  // namespace

CloseState& close_state() {
    static CloseState state;
    return state;
}

void set_transfer_engines(TransferEngines engines) {
    std::lock_guard guard(parts().lock);
    parts().engines = std::move(engines);
}

TransferEngines transfer_engines() {
    std::lock_guard guard(parts().lock);
    return parts().engines;
}

void set_dashboard_stop(std::function<void()> stop) {
    std::lock_guard guard(parts().lock);
    parts().dashboard_stop = std::move(stop);
}

void stop_dashboard_client() {
    const auto stop = dashboard_stop();
    if (!stop) return;
    try {
        stop();
    } catch (...) {
        app_logger::get_logger().error("Error stopping server client: " + current_error_text());
    }
}

bool on_closing(WindowPort& window) {
    try {
        const TransferEngines engines = transfer_engines();
        if (!engines.any_active() || close_state().confirmed) return true;
        if (!window.ask_yes_no(CLOSE_QUESTION_TITLE, CLOSE_QUESTION_TEXT)) return false;
        close_state().confirmed = true;
        engines.cancel_all(false);
        return true;
    } catch (...) {
        // The window's event handler must not see an exception; a broken question should
        // not trap the user in the program either.
        app_logger::get_logger().log(app_logger::Level::Error,
                                     "Close handling failed: " + current_error_text(),
                                     std::current_exception());
        return true;
    }
}

void close_window() {
    // First, so that the closing event raised by the destruction lets it through.
    close_state().confirmed = true;
    transfer_engines().cancel_all(true);

    const auto window = get_window();
    if (!window) return;
    stop_dashboard_client();
    try {
        window->destroy();
    } catch (...) {
        app_logger::get_logger().error("Error destroying window: " + current_error_text());
#ifdef __APPLE__
        // A window that cannot be destroyed on macOS would leave the process running
        // without any way to quit it.
        std::_Exit(0);
#endif
    }
}

}  // namespace carrowen::app
