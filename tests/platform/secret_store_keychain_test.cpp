// The system store against a real Secret Service (a private gnome-keyring-daemon on a
// private D-Bus session, started by run-with-keyring.sh), and without one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "base/named_thread.h"
#include "core/auth/token_file.h"
#include "core/auth/token_protection.h"
#include "platform/secret_store.h"
#include "tests/support/temp_home.h"

namespace carrowen::platform {
namespace {

std::string unique_name(const char* base) { return std::string(base) + "-" + std::to_string(std::random_device{}()); }

bool keyring_expected() { return std::getenv("CARROWEN_TEST_KEYRING") != nullptr; }

TEST(KeychainStore, RoundTripThroughTheSecretService) {
    if (!keyring_expected()) GTEST_SKIP() << "needs the private keyring of run-with-keyring.sh";
    auto store = make_system_secret_store({});
    const std::string name = unique_name("test-key");
    const std::string value = std::string("binary\0bytes\xff", 13);
    EXPECT_EQ(store->read(name), std::nullopt);
    store->write(name, value);
    EXPECT_EQ(store->read(name), value);
    store->write(name, "second");
    EXPECT_EQ(store->read(name), "second");
    store->remove(name);
    EXPECT_EQ(store->read(name), std::nullopt);
    store->remove(name);  // removing what is not there is fine
}

// Bridge threads come and go; each asks the same store.
TEST(KeychainStore, UsableFromShortLivedThreads) {
    if (!keyring_expected()) GTEST_SKIP() << "needs the private keyring of run-with-keyring.sh";
    auto store = make_system_secret_store({});
    const std::string name = unique_name("thread-key");
    for (int round = 0; round < 3; ++round) {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 3; ++i)
            threads.push_back(start_named_thread("bridge-" + std::to_string(i), [&](std::stop_token) {
                store->write(name, "value");
                EXPECT_EQ(store->read(name), "value");
            }));
    }
    store->remove(name);
}

TEST(KeychainStore, TokenFileSealedWithTheKeychainKey) {
    if (!keyring_expected()) GTEST_SKIP() << "needs the private keyring of run-with-keyring.sh";
    carrowen::testing::TempDir dir;
    std::shared_ptr<SecretStore> store = make_system_secret_store({});
    core::auth::set_secret_store(store);
    const auto path = dir.path() / "token.json";
    const nlohmann::ordered_json record = {{"token", "ya29.keyring-test"}, {"refresh_token", "1//keyring"}};
    core::auth::write_token_record(path, record);
    EXPECT_EQ(carrowen::testing::read_file(path).find("ya29"), std::string::npos);
    // A fresh store object (as after a restart) finds the key again.
    core::auth::set_secret_store(make_system_secret_store({}));
    EXPECT_EQ(core::auth::read_token_record(path), nlohmann::json(record));
    store->remove(core::auth::TOKEN_KEY_NAME);
    core::auth::set_secret_store(nullptr);
}

// Run with no reachable session bus: saving must fail with a clear reason, and nothing
// may be written in clear instead.
TEST(KeychainStoreMissing, SavingFailsClearly) {
    if (keyring_expected()) GTEST_SKIP() << "runs without a Secret Service";
    auto store = make_system_secret_store({});
    try {
        store->write(unique_name("absent"), "value");
        FAIL() << "saving without a Secret Service succeeded";
    } catch (const SecretStoreError& error) {
        EXPECT_NE(std::string(error.what()).find("Secret Service"), std::string::npos) << error.what();
    }
    carrowen::testing::TempDir dir;
    core::auth::set_secret_store(std::move(store));
    const auto path = dir.path() / "token.json";
    EXPECT_THROW(core::auth::write_token_record(path, {{"token", "ya29.x"}}), core::auth::ProtectionError);
    EXPECT_FALSE(std::filesystem::exists(path));
    core::auth::set_secret_store(nullptr);
}

}  // namespace
}  // namespace carrowen::platform
