/*
 * Checks that a device id is made, saved in the data folder and read back, and that the MAC
 * address and device name have the expected form. The id cases each run in a fresh temporary
 * folder: a file is planted or left out, the id is asked for, and then both the returned id and
 * the file's bytes are compared. No network and no client object take part.
 */
#include "server_client/device_identity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "tests/support/temp_home.h"

namespace carrowen::server_client {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DeviceId, NewIdsAreFourteenHexDigitsOfAVersionFourUuid) {
    // A UUID without its dashes has the version as its 13th digit, so a fourteen-digit id is
    // twelve hex digits, a "4" and one more.
    const std::regex form("[0-9a-f]{12}4[0-9a-f]");
    for (int i = 0; i < 50; ++i) {
        const std::string id = new_device_id();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
    }
    EXPECT_NE(new_device_id(), new_device_id());
}

TEST(DeviceId, AFileOfFourteenCharactersIsKeptAnythingElseReplaced) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file
        std::optional<std::string> kept;     // none: a new id is made and saved
    };
    const Case cases[] = {
        {"fourteen with a line break", "abcdefABCDEF12\n", "abcdefABCDEF12"},
        {"fourteen of any characters", "ab-cd_ef gh.i!", "ab-cd_ef gh.i!"},
        {"thirteen", "abcdef1234567", std::nullopt},
        {"fifteen", "abcdef123456789", std::nullopt},
        {"empty", "", std::nullopt},
        {"missing", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const auto path = dir.path() / DEVICE_ID_FILE;
        if (c.content) std::ofstream(path, std::ios::binary) << *c.content;
        const std::string id = get_device_id(dir.path());
        if (c.kept) {
            EXPECT_EQ(id, *c.kept);
            // Compared with the planted bytes, not with the id: in the line-break case the id has
            // 14 characters while the file keeps its 15.
            EXPECT_EQ(file_text(path), *c.content) << "a good file is left alone";
        } else {
            EXPECT_EQ(id.size(), DEVICE_ID_LENGTH);
            // Both wrong-length contents have '7' at this index, so an id made by cutting the
            // fifteen characters down to fourteen would fail here.
            EXPECT_EQ(id[12], '4');
            EXPECT_EQ(file_text(path), id) << "saved without a line break";
            EXPECT_EQ(get_device_id(dir.path()), id) << "and read back next time";
        }
    }
}

TEST(DeviceId, AnUnwritableFolderStillGivesAnId) {
    testing::TempDir dir;
    const auto blocker = dir.path() / "file";
    std::ofstream(blocker) << "x";
    // The "folder" is a file: nothing can be saved in it.
    const std::string id = get_device_id(blocker);
    EXPECT_EQ(id.size(), DEVICE_ID_LENGTH);
}

TEST(DeviceIdentity, MacAddressHasTheColonForm) {
    EXPECT_TRUE(std::regex_match(get_mac_address(), std::regex("([0-9A-F]{2}:){5}[0-9A-F]{2}")));
    // A machine may give no name; only a name that is there must be non-empty and trimmed.
    if (const auto name = get_device_name()) {
        EXPECT_FALSE(name->empty());
        EXPECT_NE(name->front(), ' ');
        EXPECT_NE(name->back(), ' ');
    }
}

}  // namespace
}  // namespace carrowen::server_client
