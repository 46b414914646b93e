#pragma once
// The operating system's per-user secret storage behind a plain interface, so the
// shared core (which never includes Qt or Windows headers) can keep a key there.
// Linux and macOS: the keychain / Secret Service through QtKeychain. Windows: a file
// protected with DPAPI for the current user.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/errors.h"

namespace carrowen::platform {

// The store cannot be reached or refused the request. The message is for the log and
// the user; it never holds the secret.
class SecretStoreError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "SecretStoreError"; }
};

// A secret is stored under the name but cannot be opened here: it was protected for
// another user or on another computer (a profile copied over), or it is damaged. It can
// never be read back, so a caller may replace it.
class UnreadableSecretError : public SecretStoreError {
public:
    using SecretStoreError::SecretStoreError;
    const char* kind() const noexcept override { return "UnreadableSecretError"; }
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Short name of the mechanism ("keychain", "dpapi"); written beside protected data
    // so a reader can tell which store holds its key.
    virtual std::string mechanism() const = 0;

    // The secret stored under `name`, or nullopt when there is none.
    // Throws UnreadableSecretError when one is stored that cannot be opened, and
    // SecretStoreError when the store cannot be asked.
    virtual std::optional<std::string> read(const std::string& name) = 0;

    // Stores `value` under `name`, replacing an earlier one. Throws SecretStoreError when
    // it cannot; it never falls back to storing the value in clear.
    virtual void write(const std::string& name, const std::string& value) = 0;

    // Removes the secret; nothing happens when there is none.
    virtual void remove(const std::string& name) = 0;
};

// Service name under which the keychain entries of the program are kept.
inline constexpr const char* SECRET_SERVICE_NAME = "Carrowen";

// The system store of this platform. `data_folder` is where the Windows store keeps its
// protected files (the keychain stores ignore it). On Linux and macOS a QCoreApplication
// must exist before the first read or write; the store may then be used from any thread.
std::unique_ptr<SecretStore> make_system_secret_store(const std::filesystem::path& data_folder);

}  // namespace carrowen::platform
