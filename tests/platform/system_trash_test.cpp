// The freedesktop.org trash: files move under a name of their own, each with the record
// a file manager needs to put it back.

#include "platform/system_trash.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/temp_home.h"

namespace carrowen::platform {
namespace {

namespace fs = std::filesystem;
using carrowen::testing::read_file;
using carrowen::testing::ScopedHome;
using carrowen::testing::write_file;

class SystemTrash : public ::testing::Test {
protected:
    SystemTrash() {
        // The optional keeps "not set" apart from "set to an empty string". With the variable
        // removed, the trash falls back to its default place under the home folder, which trash()
        // spells out.
        if (const char* data = std::getenv("XDG_DATA_HOME")) saved_ = data;
        ::unsetenv("XDG_DATA_HOME");
    }
    ~SystemTrash() override {
        if (saved_) ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    }
    fs::path trash() const { return home_.path() / ".local" / "share" / "Trash"; }

    std::optional<std::string> saved_;
    ScopedHome home_;
};

TEST_F(SystemTrash, FilesOfTheSameNameKeepTheirOwnRecords) {
    // Both files share a name with a space and a percent sign: the name forces a clash in the
    // trash, and the characters need escaping in the record.
    const fs::path first = home_.path() / "one" / "report 100%.txt";
    const fs::path second = home_.path() / "two" / "report 100%.txt";
    write_file(first, "first");
    write_file(second, "second");

    ASSERT_TRUE(move_to_system_trash(first).ok);
    ASSERT_TRUE(move_to_system_trash(second).ok);

    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(read_file(trash() / "files" / "report 100%.txt"), "first");
    // The number goes before the extension, and the record takes the same stored name plus
    // ".trashinfo"; that pairing links the two.
    EXPECT_EQ(read_file(trash() / "files" / "report 100%.2.txt"), "second");
    const std::string info = read_file(trash() / "info" / "report 100%.2.txt.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=")) << info;
    // Path holds the original name, not the ".2" one, with the space as %20 and the percent sign
    // as %25. The search starts at "/two/" because the home folder's own path varies.
    EXPECT_NE(info.find("/two/report%20100%25.txt\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
}

TEST_F(SystemTrash, MissingFileIsReportedNotRecorded) {
    const auto outcome = move_to_system_trash(home_.path() / "gone.txt");
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.error.empty());
    // A record left without its file would offer a restore that cannot work.
    EXPECT_FALSE(fs::exists(trash() / "info" / "gone.txt.trashinfo"));
}

TEST_F(SystemTrash, DataHomeFromTheEnvironmentIsHonoured) {
    const fs::path data = home_.path() / "data";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const fs::path file = home_.path() / "a.bin";
    write_file(file, "x");
    ASSERT_TRUE(move_to_system_trash(file).ok);
    // Nothing in the test creates the Trash folders under data, so the move has to make them.
    EXPECT_TRUE(fs::exists(data / "Trash" / "files" / "a.bin"));
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace carrowen::platform
