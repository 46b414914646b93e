#include "app/bridge/page_events.h"

#include <exception>
#include <mutex>

#include "app_logger/exception_text.h"
#include "app_logger/logger.h"

namespace carrowen::app {
namespace {

struct WindowHolder {
    std::mutex lock;
    std::shared_ptr<WindowPort> window;
};

WindowHolder& holder() {
    static WindowHolder h;
    return h;
}

}  // namespace

void set_window(std::shared_ptr<WindowPort> window) {
    std::lock_guard guard(holder().lock);
    holder().window = std::move(window);
}

std::shared_ptr<WindowPort> get_window() {
    std::lock_guard guard(holder().lock);
    return holder().window;
}

std::string ascii_json(const Json& value) {
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string page_event_script(std::string_view name, const std::vector<Json>& args) {
    std::string joined;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += ascii_json(args[i]);
    }
    const std::string fn = "window." + std::string(name);
    return fn + " && " + fn + "(" + joined + ")";
}

void js_call_args(std::string_view name, const std::vector<Json>& args) {
    const auto window = get_window();
    if (!window) return;
    try {
        window->evaluate_script(page_event_script(name, args));
    } catch (...) {
        app_logger::get_logger().debug("Page event " + std::string(name) + " failed: " +
                                       app_logger::exception_message(std::current_exception()));
    }
}

bool js_confirm(const std::string& message) {
    const auto window = get_window();
    if (!window) return false;
    try {
        return window->evaluate_truthy("window.confirm(" + ascii_json(message) + ")");
    } catch (...) {
        app_logger::get_logger().warning(
            "Could not show confirmation dialog: " +
            app_logger::exception_message(std::current_exception()));
        return false;
    }
}

}  // namespace carrowen::app
