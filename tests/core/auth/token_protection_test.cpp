/*
 * Checks how text is sealed into a JSON envelope with a key held in the secret store, and how the
 * token file is written and read on top of that. The fixture installs a FakeSecretStore through
 * set_secret_store(), which is shared state outside the fixture; a first save into the empty store
 * creates the key there. Calling set_secret_store() again, even with the same store, drops the
 * cached key, and tests use this to imitate a new run. Sealing reports trouble by throwing
 * ProtectionError, whereas opening returns an empty optional and reading the file returns an empty
 * object.
 */
#include "core/auth/token_protection.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/auth/base64.h"
#include "core/auth/token_file.h"
#include "tests/core/auth/fake_secret_store.h"
#include "tests/support/temp_home.h"

namespace carrowen::core::auth {
namespace {

using test::FakeSecretStore;

// The word "secret" occurs in field names and in all three values, so one search for it shows
// whether any of them leaked into an envelope.
const std::string SECRET_JSON =
    R"({"token":"ya29.secret-access","refresh_token":"1//secret-refresh-0123456789abcdef","client_secret":"GOCSPX-topsecret"})";

class TokenProtection : public ::testing::Test {
protected:
    TokenProtection() { set_secret_store(store_); }
    // The store is taken out again so that the next test cannot reach this one's key.
    ~TokenProtection() override { set_secret_store(nullptr); }
    std::shared_ptr<FakeSecretStore> store_ = std::make_shared<FakeSecretStore>();
    carrowen::testing::TempDir dir_;
};

TEST_F(TokenProtection, RoundTripKeepsTheTextAndHidesIt) {
    const std::string envelope = protect_text(SECRET_JSON);
    EXPECT_EQ(envelope.find("secret"), std::string::npos);
    EXPECT_EQ(envelope.find("ya29"), std::string::npos);
    const auto parsed = nlohmann::json::parse(envelope);
    EXPECT_EQ(parsed["format"], "carrowen-protected");
    EXPECT_EQ(parsed["version"], 1);
    // The part after the plus sign matches what the fake's mechanism() returns.
    EXPECT_EQ(parsed["scheme"], "aes-256-gcm+keychain");
    EXPECT_EQ(base64_decode(parsed["nonce"].get<std::string>())->size(), 12u);
    EXPECT_TRUE(is_protected_envelope(envelope));
    EXPECT_EQ(unprotect_text(envelope), SECRET_JSON);
    // The key is 256 random bits kept in the store, not in the file.
    EXPECT_EQ(base64_decode(*store_->peek(TOKEN_KEY_NAME))->size(), 32u);
}

TEST_F(TokenProtection, EachSaveUsesAFreshNonce) {
    // Both saves use the same text and the same stored key, so only the nonce can make the data
    // differ. AES-GCM loses its protection when a nonce is repeated under one key.
    const auto a = nlohmann::json::parse(protect_text(SECRET_JSON));
    const auto b = nlohmann::json::parse(protect_text(SECRET_JSON));
    EXPECT_NE(a["nonce"], b["nonce"]);
    EXPECT_NE(a["data"], b["data"]);
}

// Any change to the envelope makes it unreadable, never something else.
TEST_F(TokenProtection, ChangedEnvelopesAreUnreadable) {
    const auto good = nlohmann::json::parse(protect_text(SECRET_JSON));
    // Changes a single bit of the decoded bytes and encodes them again. The result is still valid
    // base64, so the refusal has to come from the authentication check and not from decoding.
    const auto flip_first_byte = [](const std::string& b64) {
        std::string raw = *base64_decode(b64);
        raw[0] = static_cast<char>(raw[0] ^ 1);
        return base64_encode(raw);
    };
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> change;
    };
    // The rows cover altered bytes, altered labels and missing parts. Ten bytes are fewer than the
    // 16 of a full GCM tag, so that row also tests data too short to split into text and tag.
    const std::vector<Case> cases = {
        {"data byte", [&](auto& e) { e["data"] = flip_first_byte(e["data"]); }},
        {"nonce byte", [&](auto& e) { e["nonce"] = flip_first_byte(e["nonce"]); }},
        {"tag cut off", [](auto& e) { e["data"] = base64_encode(base64_decode(e["data"].template get<std::string>())->substr(0, 10)); }},
        {"scheme", [](auto& e) { e["scheme"] = "aes-256-gcm+dpapi"; }},
        {"version", [](auto& e) { e["version"] = 2; }},
        {"not base64", [](auto& e) { e["data"] = "@@@"; }},
        {"no nonce", [](auto& e) { e.erase("nonce"); }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row keeps the changes from adding up.
        auto envelope = good;
        c.change(envelope);
        EXPECT_FALSE(unprotect_text(envelope.dump()).has_value()) << c.what;
    }
}

TEST_F(TokenProtection, AnotherKeyCannotOpenIt) {
    const std::string envelope = protect_text(SECRET_JSON);
    // The new store is empty, so there is no key at all to try; the second half repeats the check
    // with no store installed.
    set_secret_store(std::make_shared<FakeSecretStore>());  // another user, another computer
    EXPECT_FALSE(unprotect_text(envelope).has_value());
    set_secret_store(nullptr);
    EXPECT_FALSE(unprotect_text(envelope).has_value());
}

TEST_F(TokenProtection, NoUsableStoreMeansNoSave) {
    store_->unavailable = true;
    EXPECT_THROW(protect_text(SECRET_JSON), ProtectionError);
    set_secret_store(nullptr);
    EXPECT_THROW(protect_text(SECRET_JSON), ProtectionError);

    const auto path = dir_.path() / "token.json";
    // The error must reach the caller, with no fallback to writing the tokens unsealed.
    EXPECT_THROW(write_token_record(path, nlohmann::ordered_json::parse(SECRET_JSON)), ProtectionError);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A key sealed for another user or computer (a copied profile) can never be opened: the
// next save replaces it instead of failing every time.
TEST_F(TokenProtection, UnreadableKeyIsReplacedOnSave) {
    const std::string old_envelope = protect_text(SECRET_JSON);
    const std::string old_key = *store_->peek(TOKEN_KEY_NAME);
    set_secret_store(store_);  // forget the cached key, as a new run does
    // The mark makes read() throw UnreadableSecretError while the value stays in the map, where
    // peek() still finds it.
    store_->sealed_elsewhere.insert(TOKEN_KEY_NAME);

    EXPECT_FALSE(unprotect_text(old_envelope).has_value());
    EXPECT_EQ(store_->peek(TOKEN_KEY_NAME), old_key);  // reading alone changes nothing

    const auto path = dir_.path() / "token.json";
    write_token_record(path, nlohmann::ordered_json::parse(SECRET_JSON));
    // The save went through write(), which stores the new key and also clears the mark in the
    // fake, so the key can be read from now on.
    EXPECT_NE(store_->peek(TOKEN_KEY_NAME), old_key);
    // The cache is dropped once more, so the read below depends on the key that reached the store,
    // not on one left in memory.
    set_secret_store(store_);
    EXPECT_EQ(read_token_record(path), nlohmann::json::parse(SECRET_JSON));
}

TEST_F(TokenProtection, TokenFileIsWrittenSealedAndReadBack) {
    const auto path = dir_.path() / "token.json";
    write_token_record(path, nlohmann::ordered_json::parse(SECRET_JSON));
    const std::string on_disk = carrowen::testing::read_file(path);
    EXPECT_TRUE(is_protected_envelope(on_disk));
    EXPECT_EQ(on_disk.find("secret"), std::string::npos);
    EXPECT_EQ(read_token_record(path), nlohmann::json::parse(SECRET_JSON));
    // No temporary file may stay beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

TEST_F(TokenProtection, TokenFileReadTable) {
    const auto path = dir_.path() / "token.json";
    struct Case {
        const char* what;
        std::optional<std::string> content;  // nullopt: no file
        nlohmann::json expected;
    };
    const std::vector<Case> cases = {
        {"plain JSON of earlier versions", SECRET_JSON, nlohmann::json::parse(SECRET_JSON)},
        {"absent", std::nullopt, nlohmann::json::object()},
        {"not JSON", std::string("{not json"), nlohmann::json::object()},
        {"JSON list", std::string("[1,2]"), nlohmann::json::object()},
        {"damaged envelope", std::string(R"({"format":"carrowen-protected","version":1})"), nlohmann::json::object()},
    };
    for (const auto& c : cases) {
        // Removing the file first is what makes the "absent" row absent, since the row before it
        // wrote one.
        std::filesystem::remove(path);
        if (c.content) carrowen::testing::write_file(path, *c.content);
        // Unusable content gives an empty object, not an exception. The damaged envelope is valid
        // JSON, yet it must not be returned as if it were a plain record.
        EXPECT_EQ(read_token_record(path), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace carrowen::core::auth
