/*
 * Holds each mutex as a function-local static, created thread-safely on first use, whatever the
 * static initialisation order.
 */
#include "core/stores/store_locks.h"

namespace carrowen::core {

std::mutex& settings_store_lock() {
    static std::mutex lock;
    return lock;
}

std::mutex& config_store_lock() {
    static std::mutex lock;
    return lock;
}

std::mutex& history_store_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace carrowen::core
