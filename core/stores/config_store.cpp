/*
 * Reads and updates one JSON object on disk. Updates go through modify_config, which holds the
 * configuration lock across load, change and save, so two concurrent updates cannot lose each
 * other's keys. get_config does not take that lock.
 */
#include "core/stores/config_store.h"

#include <mutex>
#include <string>

#include "core/stores/store_errors.h"
#include "core/stores/store_locks.h"
#include "core/stores/store_paths.h"

namespace carrowen::core {

Json get_config() {
    return load_json(store_path(CONFIG_FILE), Json::object());
}

Json update_config(const Json& values, bool* written) {
    if (!values.is_null() && !values.is_object()) {
        throw StoreArgumentError(std::string("Configuration values must be an object, not ") +
                                 values.type_name());
    }
    return modify_config([&values](Json& config) {
        if (values.is_null()) return;
        for (const auto& [key, value] : values.items()) config[key] = value;
    }, written);
}

Json modify_config(const std::function<void(Json& config)>& change, bool* written) {
    const auto path = store_path(CONFIG_FILE);
    std::lock_guard store_lock(config_store_lock());
    Json config = load_json(path, Json::object());
    // If `change` throws, the save is skipped: the file keeps its old content and the lock is
    // released.
    change(config);
    const bool saved = save_json(path, config);
    if (written != nullptr) *written = saved;
    return config;
}

}  // namespace carrowen::core
