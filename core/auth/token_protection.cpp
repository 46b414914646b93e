/*
 * Seals text with AES-256-GCM under a key kept in a secret store, and opens it again. protect_text
 * and unprotect_text both get the key from store_key, which caches it beside the installed store
 * behind one mutex. Only sealing may create a key; opening works with what the store holds. Both
 * build the same additional data from the scheme, so an envelope opens only with the same key, the
 * same store mechanism and unchanged contents. Failures are thrown when sealing, but logged and
 * returned as nullopt when opening.
 */
#include "core/auth/token_protection.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "app_logger/logger.h"
#include "core/auth/base64.h"

namespace carrowen::core::auth {
namespace {

constexpr size_t KEY_BYTES = 32;
constexpr size_t NONCE_BYTES = 12;
constexpr size_t TAG_BYTES = 16;
// The store's mechanism name is appended, so the scheme also tells which kind of store holds the
// key.
constexpr const char* SCHEME_PREFIX = "aes-256-gcm+";

struct StoreState {
    std::mutex lock;
    std::shared_ptr<platform::SecretStore> store;
    std::string cached_key;  // read once per store: the keychain may be slow to ask
};

StoreState& state() {
    static StoreState s;
    return s;
}

// Frees the context on each way out, including early returns. A failed allocation leaves ctx null,
// which the "c.ctx &&" tests catch and EVP_CIPHER_CTX_free accepts.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    CipherContext() = default;
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Must give the same bytes when sealing and when opening: a mechanism "x" gives
// "carrowen-protected:1:aes-256-gcm+x". Changing the layout would make envelopes already written
// unreadable.
std::string additional_data(const std::string& scheme) {
    return std::string(PROTECTED_FORMAT) + ":" + std::to_string(PROTECTED_VERSION) + ":" + scheme;
}

std::string random_bytes(size_t count) {
    std::string out(count, '\0');
    if (RAND_bytes(bytes(out), static_cast<int>(count)) != 1)
        throw ProtectionError("No random numbers available to protect the sign-in");
    return out;
}

// The key of the installed store: nullopt when it has none. `create` makes one if absent.
std::optional<std::string> store_key(bool create, std::shared_ptr<platform::SecretStore>& used) {
    StoreState& s = state();
    // Held through the read and write of the store, so two first saves at once cannot create two
    // different keys.
    std::lock_guard guard(s.lock);
    // Set even when no key is returned, so that unprotect_text can tell a missing store from a
    // missing key.
    used = s.store;
    if (!s.store) {
        if (create) throw ProtectionError("No secure storage is set up to protect the sign-in");
        return std::nullopt;
    }
    if (!s.cached_key.empty()) return s.cached_key;
    try {
        std::optional<std::string> stored;
        try {
            stored = s.store->read(TOKEN_KEY_NAME);
        } catch (const platform::UnreadableSecretError& error) {
            // A key sealed for another user or computer (a copied profile) opens nothing
            // here and never will: it counts as absent, so the next save replaces it.
            if (create)
                app_logger::get_logger("auth").warning(std::string("The saved sign-in key cannot be read here (") +
                                                       error.what() + "); a new key replaces it");
        }
        if (stored) {
            // Text that is not Base64, or a key of another length than 32 bytes, is treated like
            // an absent key.
            if (auto key = base64_decode(*stored); key && key->size() == KEY_BYTES) {
                s.cached_key = *key;
                return s.cached_key;
            }
        }
        // Opening stops here: a fresh key could not open an existing envelope and would only
        // replace what the store holds.
        if (!create) return std::nullopt;
        // A missing or damaged key can open nothing; a new one protects the next save.
        std::string key = random_bytes(KEY_BYTES);
        // Stored before it is cached. If the write fails, cached_key stays empty and nothing gets
        // sealed under a key that would be lost at exit.
        s.store->write(TOKEN_KEY_NAME, base64_encode(key));
        s.cached_key = key;
        return s.cached_key;
    } catch (const platform::SecretStoreError& error) {
        throw ProtectionError(error.what());
    }
}

}  // namespace

void set_secret_store(std::shared_ptr<platform::SecretStore> store) {
    StoreState& s = state();
    std::lock_guard guard(s.lock);
    s.store = std::move(store);
    // The cached key belongs to the previous store; kept, it would seal data that the new store's
    // key cannot open.
    s.cached_key.clear();
}

std::shared_ptr<platform::SecretStore> secret_store() {
    StoreState& s = state();
    std::lock_guard guard(s.lock);
    return s.store;
}

std::string protect_text(const std::string& plain) {
    std::shared_ptr<platform::SecretStore> store;
    // Dereferencing holds because store_key(true, ...) either returns a key or throws, and it
    // throws when there is no store, so store is set below.
    const std::string key = *store_key(true, store);
    const std::string scheme = SCHEME_PREFIX + store->mechanism();
    const std::string aad = additional_data(scheme);
    // Drawn anew for each call: GCM loses its protection if a nonce is used twice with the same
    // key.
    const std::string nonce = random_bytes(NONCE_BYTES);

    CipherContext c;
    // GCM ciphertext is as long as the plain text, and the tag goes behind it: 100 bytes of text
    // need 116.
    std::string sealed(plain.size() + TAG_BYTES, '\0');
    int length = 0;
    int total = 0;
    // The order matters: cipher first, then nonce length, then key and nonce, then the additional
    // data (null output), then the text. The first failing step skips the rest.
    bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NONCE_BYTES), nullptr) == 1 &&
              EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
              EVP_EncryptUpdate(c.ctx, nullptr, &length, bytes(aad), static_cast<int>(aad.size())) == 1 &&
              EVP_EncryptUpdate(c.ctx, bytes(sealed), &length, bytes(plain), static_cast<int>(plain.size())) == 1;
    total = length;
    ok = ok && EVP_EncryptFinal_ex(c.ctx, bytes(sealed) + total, &length) == 1;
    total += length;
    // The tag exists only after EVP_EncryptFinal_ex has finished the message.
    ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG_BYTES),
                                   bytes(sealed) + total) == 1;
    if (!ok) throw ProtectionError("Could not encrypt the sign-in");
    sealed.resize(static_cast<size_t>(total) + TAG_BYTES);

    nlohmann::ordered_json envelope = {{"format", PROTECTED_FORMAT},
                                       {"version", PROTECTED_VERSION},
                                       {"scheme", scheme},
                                       {"nonce", base64_encode(nonce)},
                                       {"data", base64_encode(sealed)}};
    return envelope.dump(4);
}

// Text that is not JSON gives a discarded value and so false, without an exception. Only the
// format is looked at; version and contents are left to unprotect_text.
bool is_protected_envelope(const std::string& text) {
    const auto value = nlohmann::json::parse(text, nullptr, false);
    return value.is_object() && value.contains("format") && value["format"] == PROTECTED_FORMAT;
}

std::optional<std::string> unprotect_text(const std::string& envelope_text) {
    auto& log = app_logger::get_logger("auth");
    const auto unreadable = [&log](const std::string& why) -> std::optional<std::string> {
        log.warning("Saved sign-in cannot be read: " + why);
        return std::nullopt;
    };
    // A field of the wrong type, such as a version given as text, makes value() throw; the catch
    // below turns that into an unreadable file.
    try {
        const auto envelope = nlohmann::json::parse(envelope_text, nullptr, false);
        if (!envelope.is_object() || envelope.value("format", "") != PROTECTED_FORMAT)
            return unreadable("not a protected file");
        if (envelope.value("version", 0) != PROTECTED_VERSION) return unreadable("unknown version");
        const std::string scheme = envelope.value("scheme", "");
        const auto nonce = base64_decode(envelope.value("nonce", ""));
        const auto sealed = base64_decode(envelope.value("data", ""));
        // The lower limit keeps the subtraction for text_size from wrapping around. Exactly 16
        // bytes is valid and means an empty text.
        if (!nonce || nonce->size() != NONCE_BYTES || !sealed || sealed->size() < TAG_BYTES)
            return unreadable("damaged file");

        std::shared_ptr<platform::SecretStore> store;
        const auto key = store_key(false, store);
        // Tested before store->mechanism() is called. The scheme comes before the key, so an
        // envelope from another kind of store is reported as such and not as a missing key.
        if (!store) return unreadable("no secure storage is set up");
        if (scheme != SCHEME_PREFIX + store->mechanism()) return unreadable("protected by another scheme");
        if (!key) return unreadable("its key is not in this user's secure storage");

        const std::string aad = additional_data(scheme);
        const size_t text_size = sealed->size() - TAG_BYTES;
        std::string tag = sealed->substr(text_size);
        std::string plain(text_size, '\0');
        CipherContext c;
        int length = 0;
        int total = 0;
        bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NONCE_BYTES), nullptr) == 1 &&
                  EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, bytes(*key), bytes(*nonce)) == 1 &&
                  EVP_DecryptUpdate(c.ctx, nullptr, &length, bytes(aad), static_cast<int>(aad.size())) == 1 &&
                  EVP_DecryptUpdate(c.ctx, bytes(plain), &length, bytes(*sealed), static_cast<int>(text_size)) == 1;
        total = length;
        // The expected tag has to be set before the final call, which compares it and fails if the
        // key, nonce, additional data or ciphertext differs.
        ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG_BYTES), bytes(tag)) == 1;
        ok = ok && EVP_DecryptFinal_ex(c.ctx, bytes(plain) + total, &length) == 1;
        if (!ok) return unreadable("it was protected with another key or has been changed");
        plain.resize(static_cast<size_t>(total + length));
        return plain;
    } catch (const std::exception& error) {
        return unreadable(error.what());
    }
}

}  // namespace carrowen::core::auth
