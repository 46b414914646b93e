#pragma once
// Objects that belong to one thread and end with it: a thread's HTTP sessions, its
// pattern-matching state, its Drive clients.
//
// Not a thread_local with a destructor: with MinGW's emulated TLS on winpthreads, such a
// destructor runs after the memory of the thread's variables was freed (GCC PR 80816). A
// thread's objects live on the heap, found through the system's own per-thread slot, and end
//  - when a thread started by start_named_thread returns from its body, on that thread;
//  - for any other thread, when the system ends it (a thread-exit callback of the system);
//  - for the objects of an owner that ends before the thread does, when it calls forget().
// Each thread's objects end in the reverse order of their making; then the steps given to
// at_thread_end run (for libraries that keep per-thread state of their own).
//
// Thread rule: get() gives the calling thread's object and is used by that thread only.
// forget() may be called from any thread once no thread uses the objects under its key.

#include <cstddef>
#include <memory>
#include <utility>

namespace carrowen::thread_objects {

// Tells one kind of object from another: the address of something that lives as long as
// the objects are wanted (a static, or the owner that calls forget() as it ends).
using Key = const void*;

namespace detail {
void* find(Key key);
void* insert(Key key, std::shared_ptr<void> object);
}  // namespace detail

// The calling thread's object under `key`, made from `args` on this thread's first call.
template <typename T, typename... Args>
T& get(Key key, Args&&... args) {
    if (void* found = detail::find(key)) return *static_cast<T*>(found);
    // Made outside every lock: making it may log, and so use objects of its own.
    auto made = std::make_shared<T>(std::forward<Args>(args)...);
    return *static_cast<T*>(detail::insert(key, std::move(made)));
}

// Ends the objects of every thread under `key`, on the calling thread.
void forget(Key key);

// Ends the calling thread's objects now, then runs the at_thread_end steps.
void end_current_thread();

// Adds a step that runs on each ending thread after its objects ended; the same step is
// added once however often it is given.
void at_thread_end(void (*step)());

// Objects alive in all threads together.
std::size_t live_count();

}  // namespace carrowen::thread_objects
