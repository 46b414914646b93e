#pragma once
// An in-memory secret store for tests: can be told to refuse every request, as a
// system without a keychain service does.

#include <map>
#include <mutex>

#include "platform/secret_store.h"

namespace carrowen::core::auth::test {

class FakeSecretStore : public platform::SecretStore {
public:
    std::string mechanism() const override { return "keychain"; }
    std::optional<std::string> read(const std::string& name) override {
        std::lock_guard guard(lock_);
        if (unavailable) throw platform::SecretStoreError("no keychain service is available");
        ++reads;
        const auto it = values_.find(name);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    void write(const std::string& name, const std::string& value) override {
        std::lock_guard guard(lock_);
        if (unavailable) throw platform::SecretStoreError("no keychain service is available");
        values_[name] = value;
    }
    void remove(const std::string& name) override {
        std::lock_guard guard(lock_);
        values_.erase(name);
    }
    std::optional<std::string> peek(const std::string& name) {
        std::lock_guard guard(lock_);
        const auto it = values_.find(name);
        return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

    bool unavailable = false;
    int reads = 0;

private:
    std::mutex lock_;
    std::map<std::string, std::string> values_;
};

}  // namespace carrowen::core::auth::test
