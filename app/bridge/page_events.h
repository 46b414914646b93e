#pragma once
// The program's side of the page: the window holder, page events (js_call) and the
// page's blocking yes/no question (js_confirm).

#include <functional>
#include <memory>
#include <stop_token>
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

// Longest a page event waits for a busy page (a question dialog open, the window's thread
// stuck, a reload) before it is dropped: page events must never stall a transfer.
inline constexpr double PAGE_EVENT_WAIT_SECONDS = 2.0;

// Raises the page event `name` and waits until the page has run it, at most
// PAGE_EVENT_WAIT_SECONDS; an event not run by then is dropped with a WARNING. While the
// page has not answered since, later events are handed over without waiting. Without a
// window the event is lost; a failure is logged at DEBUG on the root logger and otherwise
// ignored. On the window's own thread it never waits.
void js_call_args(std::string_view name, const std::vector<Json>& args);

// Sees every page event before the page does, on the thread that raises it (for the
// desktop notifications); it must return at once. Empty removes it.
using PageEventListener = std::function<void(std::string_view name, const std::vector<Json>& args)>;
void set_page_event_listener(PageEventListener listener);

template <typename... A>
void js_call(std::string_view name, const A&... args) {
    js_call_args(name, std::vector<Json>{Json(args)...});
}

// Asks the page's window.confirm(message) and waits for the person's answer, however long;
// false when there is no window, the question cannot be shown, the window closes or
// `stop` is requested first. Blocks: never call it on the window's thread (it answers
// false there).
bool js_confirm(const std::string& message, std::stop_token stop = {});

}  // namespace carrowen::app
