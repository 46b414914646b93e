#pragma once
// One lock per store, held across a whole read-modify-write so that two updates of the
// same store never lose one of them. Order: the configuration lock may be held while the
// settings or history lock is taken (the legacy import), never the other way round; the
// file lock of save_json comes last of all.

#include <mutex>

namespace carrowen::core {

std::mutex& settings_store_lock();
std::mutex& config_store_lock();
std::mutex& history_store_lock();

}  // namespace carrowen::core
