// The DPAPI store: secrets sealed for this user in files of the data folder, what cannot
// be opened told apart from what is not there, and the sign-in sealed with its key.
#include "platform/secret_store.h"

#include <windows.h>
#include <dpapi.h>

#include <gtest/gtest.h>

#include <thread>

#include "base/named_thread.h"
#include "core/auth/token_file.h"
#include "core/auth/token_protection.h"
#include "tests/support/temp_home.h"

namespace carrowen::platform {
namespace {

namespace fs = std::filesystem;
using carrowen::testing::TempDir;

// Bytes sealed by DPAPI with extra entropy, as another user's or computer's key looks
// here: DPAPI cannot open them without what sealed them.
std::string sealed_elsewhere(const std::string& value) {
    DATA_BLOB input{static_cast<DWORD>(value.size()), reinterpret_cast<BYTE*>(const_cast<char*>(value.data()))};
    const std::string other = "another user's secret";
    DATA_BLOB entropy{static_cast<DWORD>(other.size()), reinterpret_cast<BYTE*>(const_cast<char*>(other.data()))};
    DATA_BLOB output{0, nullptr};
    if (!CryptProtectData(&input, L"Carrowen", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output))
        return {};
    std::string out(reinterpret_cast<const char*>(output.pbData), output.cbData);
    LocalFree(output.pbData);
    return out;
}

TEST(DpapiStore, RoundTripReplaceAndRemoveWithNothingInClear) {
    TempDir dir;
    const fs::path folder = dir.path() / "not yet there";
    auto store = make_system_secret_store(folder);
    EXPECT_EQ(store->mechanism(), "dpapi");
    const std::string value = std::string("binary\0bytes\xff of the key", 25);
    EXPECT_EQ(store->read("key"), std::nullopt);
    store->write("key", value);
    EXPECT_EQ(store->read("key"), value);
    const std::string sealed = carrowen::testing::read_file(folder / "key.dpapi");
    EXPECT_EQ(sealed.find("of the key"), std::string::npos) << "the secret is in the file in clear";
    EXPECT_EQ(sealed.find("binary"), std::string::npos);
    // Another store object (a restart) reads it too; a second write replaces it.
    store->write("key", "second");
    EXPECT_EQ(make_system_secret_store(folder)->read("key"), "second");
    EXPECT_EQ(store->read("other"), std::nullopt);
    store->remove("key");
    EXPECT_EQ(store->read("key"), std::nullopt);
    store->remove("key");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST(DpapiStore, WhatCannotBeOpenedIsToldApartFromWhatIsNotThere) {
    TempDir dir;
    auto store = make_system_secret_store(dir.path());
    const std::string elsewhere = sealed_elsewhere("ZmFrZSBrZXk=");
    ASSERT_FALSE(elsewhere.empty()) << "CryptProtectData failed: " << GetLastError();
    const struct {
        const char* name;
        std::string bytes;
    } unreadable[] = {
        {"sealed for another user", elsewhere},
        {"cut short", elsewhere.substr(0, elsewhere.size() / 2)},
        {"not sealed at all", "ZmFrZSBrZXk="},
        {"empty", ""},
    };
    for (const auto& c : unreadable) {
        carrowen::testing::write_file(dir.path() / "key.dpapi", c.bytes);
        EXPECT_THROW(store->read("key"), UnreadableSecretError) << c.name;
    }

    // A key file another program holds open without sharing is there, just not readable
    // now: reporting it absent would make the caller replace a key that still works.
    store->write("key", "the key");
    const std::wstring path = (dir.path() / "key.dpapi").wstring();
    const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    try {
        const auto got = store->read("key");
        ADD_FAILURE() << "a held key file was read as " << (got ? "\"" + *got + "\"" : "absent");
    } catch (const UnreadableSecretError&) {
        ADD_FAILURE() << "a held key file was called unreadable for good";
    } catch (const SecretStoreError&) {
    }
    CloseHandle(held);
    EXPECT_EQ(store->read("key"), "the key");
}

TEST(DpapiStore, AFolderThatCannotHoldTheFileFailsTheWrite) {
    TempDir dir;
    carrowen::testing::write_file(dir.path() / "a file", "");
    auto store = make_system_secret_store(dir.path() / "a file");
    EXPECT_THROW(store->write("key", "value"), SecretStoreError);
    // A folder where the key file should be.
    fs::create_directories(dir.path() / "folder" / "key.dpapi");
    auto blocked = make_system_secret_store(dir.path() / "folder");
    EXPECT_THROW(blocked->write("key", "value"), SecretStoreError);
    EXPECT_FALSE(fs::exists(dir.path() / "folder" / "key.dpapi.tmp"));
}

// Bridge threads come and go; each asks the same store, and DPAPI works for each.
TEST(DpapiStore, UsableFromShortLivedThreads) {
    TempDir dir;
    std::shared_ptr<SecretStore> store = make_system_secret_store(dir.path());
    for (int round = 0; round < 3; ++round) {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 3; ++i) {
            threads.push_back(start_named_thread("bridge-" + std::to_string(i), [&store, i](std::stop_token) {
                const std::string name = "key-" + std::to_string(i);
                store->write(name, "value " + std::to_string(i));
                EXPECT_EQ(store->read(name), "value " + std::to_string(i));
            }));
        }
    }
}

TEST(DpapiStore, TheSignInIsSealedWithTheStoredKey) {
    TempDir dir;
    core::auth::set_secret_store(make_system_secret_store(dir.path() / "keys"));
    const auto path = dir.path() / "token.json";
    const nlohmann::ordered_json record = {{"token", "ya29.dpapi-test"}, {"refresh_token", "1//dpapi"}};
    core::auth::write_token_record(path, record);
    EXPECT_EQ(carrowen::testing::read_file(path).find("ya29"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir.path() / "keys" / (std::string(core::auth::TOKEN_KEY_NAME) + ".dpapi")));
    // A fresh store object (as after a restart) finds the key again.
    core::auth::set_secret_store(make_system_secret_store(dir.path() / "keys"));
    EXPECT_EQ(core::auth::read_token_record(path), nlohmann::json(record));
    core::auth::set_secret_store(nullptr);
}

}  // namespace
}  // namespace carrowen::platform
