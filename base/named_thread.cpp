#include "base/named_thread.h"

#include <pthread.h>

#include <atomic>
#include <mutex>

namespace carrowen {
namespace {

thread_local std::string t_name;
std::atomic<int> g_unnamed_counter{0};
const std::thread::id g_main_thread_id = std::this_thread::get_id();

std::mutex g_handler_lock;
UncaughtHandler g_handler;

void report_uncaught(const std::string& name, std::exception_ptr error) {
    UncaughtHandler handler;
    {
        std::lock_guard guard(g_handler_lock);
        handler = g_handler;
    }
    if (!handler) return;
    try {
        handler(name, error);
    } catch (...) {
        // Reporting must never take the thread's failure any further.
    }
}

// Runs `body` as the named thread: sets the name, catches what escapes.
template <typename Body>
void run_named(const std::string& name, Body&& body) {
    set_current_thread_name(name);
    try {
        body();
    } catch (...) {
        report_uncaught(name, std::current_exception());
    }
}

}  // namespace

std::string current_thread_name() {
    if (t_name.empty()) {
        if (std::this_thread::get_id() == g_main_thread_id) {
            t_name = "MainThread";
        } else {
            t_name = "Thread-" + std::to_string(++g_unnamed_counter);
        }
    }
    return t_name;
}

void set_current_thread_name(const std::string& name) {
    t_name = name;
    // The kernel keeps at most 15 characters; debuggers show this short form.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void set_uncaught_exception_handler(UncaughtHandler handler) {
    std::lock_guard guard(g_handler_lock);
    g_handler = std::move(handler);
}

std::jthread start_named_thread(std::string name, std::function<void(std::stop_token)> body) {
    return std::jthread([name = std::move(name), body = std::move(body)](std::stop_token stop) {
        run_named(name, [&] { body(stop); });
    });
}

void start_detached_thread(std::string name, std::function<void()> body) {
    std::thread([name = std::move(name), body = std::move(body)] { run_named(name, body); })
        .detach();
}

}  // namespace carrowen
