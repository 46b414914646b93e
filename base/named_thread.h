#pragma once
// Every thread the program starts goes through here: it gets a name (shown in log
// lines) and whatever escapes its body is reported to the uncaught-exception handler
// (installed by the log) and ends only that thread.

#include <exception>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace carrowen {

// Name of the calling thread as the log shows it ("MainThread" for the main thread,
// "Thread-<n>" for threads not started through this helper).
std::string current_thread_name();
void set_current_thread_name(const std::string& name);

// Called on the dying thread with its name and the escaped exception.
using UncaughtHandler = std::function<void(const std::string& thread_name, std::exception_ptr)>;
void set_uncaught_exception_handler(UncaughtHandler handler);

// A joinable thread; destroying the handle asks it to stop and waits for it. Threads
// that share one stop signal belong in a ThreadGroup (base/thread_group.h).
std::jthread start_named_thread(std::string name, std::function<void(std::stop_token)> body);

}  // namespace carrowen
