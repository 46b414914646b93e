#include "base/named_thread.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "base/thread_objects.h"

namespace carrowen {
namespace {

// Fixed storage, not a std::string: a thread_local with a destructor is freed too early on
// MinGW (see base/thread_objects.h). Names are short ASCII; a longer one is cut.
constexpr std::size_t NAME_CAPACITY = 96;
thread_local std::array<char, NAME_CAPACITY> t_name{};  // NUL-terminated; empty when unnamed

void store_name(const std::string& name) {
    const std::size_t size = std::min(name.size(), NAME_CAPACITY - 1);
    std::memcpy(t_name.data(), name.data(), size);
    t_name[size] = '\0';
}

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
    // Here, while the thread is whole, rather than from the system's end of the thread.
    thread_objects::end_current_thread();
}

}  // namespace

std::string current_thread_name() {
    if (t_name[0] == '\0') {
        if (std::this_thread::get_id() == g_main_thread_id) {
            store_name("MainThread");
        } else {
            store_name("Thread-" + std::to_string(++g_unnamed_counter));
        }
    }
    return t_name.data();
}

void set_current_thread_name(const std::string& name) {
    store_name(name);
#ifdef _WIN32
    // Debuggers and crash dumps show the description; names are ASCII. Looked up at run
    // time: not every Windows 10 build (nor every SDK's headers) has it.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    const std::wstring wide(name.begin(), name.end());
    if (set_description) set_description(GetCurrentThread(), wide.c_str());
#elif defined(__APPLE__)
    pthread_setname_np(name.substr(0, 63).c_str());  // names only the calling thread
#else
    // The kernel keeps at most 15 characters; debuggers show this short form.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#endif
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

}  // namespace carrowen
