#pragma once
// The program's side of the page: the window holder, page events (js_call) and the
// page's blocking yes/no question (js_confirm).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge/bridge_error.h"
#include "app/bridge/window_port.h"

namespace carrowen::app {

// Stores the main window for page events and dialogs; null until start-up stores it.
void set_window(std::shared_ptr<WindowPort> window);
std::shared_ptr<WindowPort> get_window();

// JSON text with every character outside ASCII written as a \u escape (bad UTF-8 is
// replaced rather than thrown on).
std::string ascii_json(const Json& value);
// "window.<name> && window.<name>(<args joined by ', '>)": an event the page does not
// define is skipped without an error.
std::string page_event_script(std::string_view name, const std::vector<Json>& args);

// Raises the page event `name` and waits until the page has run it. Without a window the
// event is lost; a failure is logged at DEBUG on the root logger and otherwise ignored.
void js_call_args(std::string_view name, const std::vector<Json>& args);

template <typename... A>
void js_call(std::string_view name, const A&... args) {
    js_call_args(name, std::vector<Json>{Json(args)...});
}

// Asks the page's window.confirm(message) and waits for the answer; false when there is
// no window or the question cannot be shown. Blocks: never call it on the window's thread.
bool js_confirm(const std::string& message);

}  // namespace carrowen::app
