#pragma once
// An in-memory secret store for tests: can be told to refuse every request, as a
// system without a keychain service does, or to hold a key it cannot open, as a
// profile copied from another computer does.

#include <map>
#include <set>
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
        if (sealed_elsewhere.count(name))
            throw platform::UnreadableSecretError("Could not read the protected key: Windows error 13");
        const auto it = values_.find(name);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    void write(const std::string& name, const std::string& value) override {
        std::lock_guard guard(lock_);
        if (unavailable) throw platform::SecretStoreError("no keychain service is available");
        values_[name] = value;
        sealed_elsewhere.erase(name);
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
    // Names whose stored secret was sealed for another user or computer.
    std::set<std::string> sealed_elsewhere;
    int reads = 0;

private:
    std::mutex lock_;
    std::map<std::string, std::string> values_;
};

}  // namespace carrowen::core::auth::test
