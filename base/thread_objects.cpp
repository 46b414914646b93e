#include "base/thread_objects.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace carrowen::thread_objects {
namespace {

using Objects = std::vector<std::pair<Key, std::shared_ptr<void>>>;

// One thread's objects. Its lock is taken by the thread itself and by forget().
struct Holder {
    std::mutex lock;
    Objects objects;  // in the order of their making
    bool ending = false;  // its objects are being ended: a new object goes to a new holder
};

// The calling thread's holder is kept in the system's own per-thread slot, not in a
// thread_local: MinGW's emulated thread_locals may already be freed when the system ends
// the thread (winpthreads frees them before the thread's fiber-local callbacks run).
// Set once exit() runs: what then still ends (libraries' own state among it) is left to
// the process's end.
std::atomic<bool> g_exiting{false};

void end_holder(Holder* holder);
void run_steps();

Holder* current_holder();

void end_system_thread(void* value) {
    if (!value || g_exiting) return;
    end_holder(static_cast<Holder*>(value));
    // Windows calls a slot's callback once per thread: what the ending made meanwhile, in a
    // fresh holder, is ended here (bounded, as in end_current_thread).
    for (int round = 0; round < 4 && current_holder(); ++round) end_holder(current_holder());
    run_steps();
}

#ifdef _WIN32
// A fiber-local slot's callback runs as the system ends the thread, whichever way it ends.
void NTAPI on_system_thread_end(void* value) { end_system_thread(value); }
#else
void on_system_thread_end(void* value) { end_system_thread(value); }
#endif

struct Registry {
    std::mutex lock;  // taken before a holder's lock, never after
    std::unordered_map<Holder*, std::unique_ptr<Holder>> holders;
    std::vector<void (*)()> steps;
#ifdef _WIN32
    DWORD slot = FlsAlloc(&on_system_thread_end);
#else
    pthread_key_t slot{};
#endif

    Registry() {
#ifndef _WIN32
        pthread_key_create(&slot, &on_system_thread_end);
#endif
        std::atexit([] { g_exiting = true; });
    }

    void set_system_slot(Holder* holder) {
#ifdef _WIN32
        FlsSetValue(slot, holder);
#else
        pthread_setspecific(slot, holder);
#endif
    }
    Holder* system_slot() const {
#ifdef _WIN32
        return static_cast<Holder*>(FlsGetValue(slot));
#else
        return static_cast<Holder*>(pthread_getspecific(slot));
#endif
    }
};

// Never destroyed: threads, and static objects' destructors, may still end objects or make
// them while the process exits.
Registry& registry() {
    static Registry& r = *std::make_unique<Registry>().release();
    return r;
}

Holder* current_holder() { return registry().system_slot(); }

void run_steps() {
    std::vector<void (*)()> steps;
    {
        std::lock_guard guard(registry().lock);
        steps = registry().steps;
    }
    for (auto step : steps) step();
}

// Ends a holder's objects outside every lock, last made first. An object that makes
// another while it ends gets a fresh holder, which the caller ends in its turn.
void end_holder(Holder* holder) {
    if (g_exiting) return;
    Registry& r = registry();
    if (r.system_slot() == holder) r.set_system_slot(nullptr);
    std::unique_ptr<Holder> owned;
    {
        std::lock_guard guard(r.lock);
        const auto found = r.holders.find(holder);
        if (found == r.holders.end()) return;
        owned = std::move(found->second);
        r.holders.erase(found);
    }
    {
        std::lock_guard guard(owned->lock);
        owned->ending = true;
    }
    while (!owned->objects.empty()) owned->objects.pop_back();
}

}  // namespace

namespace detail {

void* find(Key key) {
    Holder* holder = registry().system_slot();
    if (!holder) return nullptr;
    std::lock_guard guard(holder->lock);
    if (holder->ending) return nullptr;
    for (const auto& [k, object] : holder->objects) {
        if (k == key) return object.get();
    }
    return nullptr;
}

void* insert(Key key, std::shared_ptr<void> object) {
    Registry& r = registry();
    Holder* holder = r.system_slot();
    if (holder) {
        std::lock_guard guard(holder->lock);
        if (!holder->ending) {
            for (const auto& [k, existing] : holder->objects) {
                if (k == key) return existing.get();  // made meanwhile by the making of `object`
            }
            holder->objects.emplace_back(key, std::move(object));
            return holder->objects.back().second.get();
        }
    }
    auto made = std::make_unique<Holder>();
    holder = made.get();
    void* const result = object.get();
    holder->objects.emplace_back(key, std::move(object));
    {
        std::lock_guard guard(r.lock);
        r.holders.emplace(holder, std::move(made));
    }
    r.set_system_slot(holder);
    return result;
}

}  // namespace detail

void forget(Key key) {
    Objects ending;
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        for (auto& [raw, holder] : r.holders) {
            std::lock_guard own(holder->lock);
            auto& objects = holder->objects;
            const auto kept = std::stable_partition(objects.begin(), objects.end(),
                                                    [&](const auto& entry) { return entry.first != key; });
            std::move(kept, objects.end(), std::back_inserter(ending));
            objects.erase(kept, objects.end());
        }
    }
    while (!ending.empty()) ending.pop_back();  // outside the locks: an object may send as it ends
}

void end_current_thread() {
    // Bounded: an object that makes another as it ends is rare, and one that always does
    // must not keep the thread from ending.
    Registry& r = registry();
    for (int round = 0; round < 4 && r.system_slot(); ++round) end_holder(r.system_slot());
    if (!r.system_slot() && !g_exiting) run_steps();
}

void at_thread_end(void (*step)()) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (std::find(r.steps.begin(), r.steps.end(), step) == r.steps.end()) r.steps.push_back(step);
}

std::size_t live_count() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    std::size_t count = 0;
    for (auto& [raw, holder] : r.holders) {
        std::lock_guard own(holder->lock);
        count += holder->objects.size();
    }
    return count;
}

}  // namespace carrowen::thread_objects
