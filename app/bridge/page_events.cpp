/*
 * Carries events and yes/no questions from the program's threads to the page as script text, and
 * brings the page's answers back. An event goes to the listener first and then to the window,
 * where the sender waits a limited time for the answer unless it is on the window's own thread or
 * the page is already overdue. A question waits without a time limit, until an answer or a stop.
 * Window and listener are shared by all threads and copied out under one lock before they are
 * used.
 */
#include "app/bridge/page_events.h"

#include "core/transfer/transfer_text.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>

#include "app_logger/exception_text.h"
#include "app_logger/logger.h"
#include "base/clock.h"

namespace carrowen::app {
namespace {

// Shared pointers let a thread that is in the middle of a call keep its window or listener alive
// while another thread replaces it.
struct WindowHolder {
    std::mutex lock;
    std::shared_ptr<WindowPort> window;
    std::shared_ptr<const PageEventListener> listener;
};

WindowHolder& holder() {
    static WindowHolder h;
    return h;
}

// Set when an event was dropped for want of an answer, cleared by the page's next answer:
// while the page is stuck, events are handed over without holding up their threads.
std::atomic<bool> g_page_overdue{false};

// The page's answer to one script, filled in by whichever thread the port answers on.
struct Reply {
    std::mutex lock;
    std::condition_variable_any arrived;
    // Empty means no answer yet, which is different from an answer saying that the script did not
    // run.
    std::optional<ScriptOutcome> outcome;
};

// Hands `script` over and waits for the answer up to `limit` real seconds (< 0: for as
// long as it takes) or until `stop`. No lock of the caller's is held here.
std::optional<ScriptOutcome> ask_page(WindowPort& window, const std::string& script, double limit,
                                      std::stop_token stop) {
    // Shared with the callback, because an answer may arrive after this function has given up and
    // returned.
    auto reply = std::make_shared<Reply>();
    std::stop_source abandon;
    window.run_script(
        script,
        [reply](const ScriptOutcome& outcome) {
            // Done even for a late answer that nobody waits for any more; this is how an overdue
            // page counts as responsive again.
            if (outcome.ran) g_page_overdue = false;
            std::lock_guard guard(reply->lock);
            // The first answer wins; a repeated one changes nothing.
            if (!reply->outcome) reply->outcome = outcome;
            reply->arrived.notify_all();
        },
        abandon.get_token());
    // Locked only after run_script returns: the callback takes the same lock, so a port that
    // answers during the call would otherwise deadlock.
    std::unique_lock guard(reply->lock);
    clock::wait_real(reply->arrived, guard, limit, stop, [&] { return reply->outcome.has_value(); });
    // Tells the port through its token that the answer is no longer wanted.
    if (!reply->outcome) abandon.request_stop();
    return reply->outcome;
}

void log_event_failure(std::string_view name, const std::string& error) {
    app_logger::get_logger().debug("Page event " + std::string(name) + " failed: " + error);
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

// With the name onSignInWaiting and one null this gives window.onSignInWaiting &&
// window.onSignInWaiting(null). The first half makes the event do nothing on a page that has not
// defined the function. The name is inserted as it stands and must be a plain identifier.
std::string page_event_script(std::string_view name, const std::vector<Json>& args) {
    std::string joined;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += ascii_json(args[i]);
    }
    const std::string fn = "window." + std::string(name);
    return fn + " && " + fn + "(" + joined + ")";
}

void set_page_event_listener(PageEventListener listener) {
    // An empty function is stored as a null pointer, which removes the listener.
    auto shared = listener ? std::make_shared<const PageEventListener>(std::move(listener)) : nullptr;
    std::lock_guard guard(holder().lock);
    holder().listener = std::move(shared);
}

void js_call_args(std::string_view name, const std::vector<Json>& args) {
    // Copied so that it runs without the lock; a listener that sends an event or replaces itself
    // would otherwise block on it.
    std::shared_ptr<const PageEventListener> listener;
    {
        std::lock_guard guard(holder().lock);
        listener = holder().listener;
    }
    if (listener) {
        try {
            (*listener)(name, args);
        } catch (...) {
            log_event_failure(name, app_logger::exception_message(std::current_exception()));
        }
    }
    const auto window = get_window();
    if (!window) return;
    try {
        const std::string script = page_event_script(name, args);
        if (window->on_window_thread() || g_page_overdue) {
            // The callback owns a copy of the name, since it may run after the caller's text is
            // gone.
            window->run_script(script, [event = std::string(name)](const ScriptOutcome& outcome) {
                if (outcome.ran) g_page_overdue = false;
                else log_event_failure(event, outcome.error);
            });
            return;
        }
        const auto outcome = ask_page(*window, script, PAGE_EVENT_WAIT_SECONDS, {});
        if (!outcome) {
            // Later events skip the wait until some script is answered, so a stuck page costs one
            // full wait and not one per event.
            g_page_overdue = true;
            app_logger::get_logger().warning("Page event " + std::string(name) +
                                             " dropped: the page did not answer within " +
                                             core::fixed_text(PAGE_EVENT_WAIT_SECONDS, 1) + " s");
        } else if (!outcome->ran) {
            log_event_failure(name, outcome->error);
        }
    } catch (...) {
        log_event_failure(name, app_logger::exception_message(std::current_exception()));
    }
}

// False covers a refusal as well as a missing window, a stop or a failure, so callers can treat
// true as a definite yes.
bool js_confirm(const std::string& message, std::stop_token stop) {
    const auto window = get_window();
    if (!window) return false;
    auto& root = app_logger::get_logger();
    try {
        if (window->on_window_thread()) {
            root.warning("Could not show confirmation dialog: the window's own thread cannot wait for it");
            return false;
        }
        const auto outcome = ask_page(*window, "window.confirm(" + ascii_json(message) + ")", -1, stop);
        if (!outcome) {
            root.debug("Confirmation dialog abandoned: stopping");
            return false;
        }
        if (!outcome->ran) {
            root.warning("Could not show confirmation dialog: " + outcome->error);
            return false;
        }
        return outcome->truthy;
    } catch (...) {
        root.warning("Could not show confirmation dialog: " +
                     app_logger::exception_message(std::current_exception()));
        return false;
    }
}

}  // namespace carrowen::app
