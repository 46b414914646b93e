#pragma once
// Protection of token.json for the current user. The JSON text is sealed with
// AES-256-GCM under a random 256-bit key that lives in the operating system's secret
// store (keychain / Secret Service, or a DPAPI-protected file on Windows), and written
// as a versioned envelope:
//
//   {"format": "carrowen-protected", "version": 1,
//    "scheme": "aes-256-gcm+<store mechanism>",
//    "nonce": <Base64 of 12 random bytes>, "data": <Base64 of ciphertext + 16-byte tag>}
//
// The envelope's format, version and scheme are bound into the tag as additional data,
// so none of them can be changed without the file becoming unreadable.

#include <memory>
#include <optional>
#include <string>

#include "base/errors.h"
#include "platform/secret_store.h"

namespace carrowen::core::auth {

inline constexpr const char* PROTECTED_FORMAT = "carrowen-protected";
inline constexpr int PROTECTED_VERSION = 1;
inline constexpr const char* TOKEN_KEY_NAME = "token-key";  // name of the key in the store

// Saving protected data failed (no secret store, store unavailable). Nothing is written.
class ProtectionError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "ProtectionError"; }
};

// The store that holds the key; the program installs the system store at start-up,
// tests a fake. Null (the default) means no protection is possible: saving fails.
void set_secret_store(std::shared_ptr<platform::SecretStore> store);
std::shared_ptr<platform::SecretStore> secret_store();

// The envelope text for `plain`. Creates the key on first use. Throws ProtectionError
// (with the store's reason) when there is no usable store.
std::string protect_text(const std::string& plain);

// True when `text` is a JSON object with "format" "carrowen-protected".
bool is_protected_envelope(const std::string& text);

// The plain text inside an envelope; nullopt when it cannot be read back (another key,
// another user, a changed byte, an unknown version, no store). Never throws.
std::optional<std::string> unprotect_text(const std::string& envelope);

}  // namespace carrowen::core::auth
