// Which installer may run, decided from the two signatures alone; and a held file that
// stays the file that was opened.
#include "platform/code_signature.h"

#include <gtest/gtest.h>

#include <fstream>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/held_file.h"
#include "tests/support/temp_home.h"

namespace carrowen::platform {
namespace {

constexpr const char* CA = "CN=Example Code Signing CA, O=Example Trust, C=GB";
constexpr const char* OTHER_CA = "CN=Cheap Certificates CA, O=Cheap, C=XX";
constexpr const char* US = "CN=Kestrelon Ltd, O=Kestrelon Ltd, L=Leeds, C=GB";

CodeSignature signed_by(const char* subject, const char* issuer, bool valid = true, const char* problem = "") {
    return {valid, "Kestrelon Ltd", subject, issuer, problem};
}

TEST(InstallerRefusalTest, SameValidPublisherOnlyAndNeverFromAnInvalidProgram) {
    struct Case {
        const char* name;
        CodeSignature installer;
        CodeSignature running;
        const char* refusal_start;  // nullptr: may run
    };
    const Case cases[] = {
        // Also across a certificate renewal: a new certificate, the same subject and issuer.
        {"same publisher", signed_by(US, CA), signed_by(US, CA), nullptr},
        {"unsigned installer", CodeSignature{false, "", "", "", "no signature"}, signed_by(US, CA),
         "not validly signed (no signature)"},
        {"installer changed after signing", signed_by(US, CA, false, "the file was changed after signing"),
         signed_by(US, CA), "not validly signed (the file was changed after signing)"},
        {"another publisher", signed_by("CN=Someone Else, O=Someone Else, C=GB", CA), signed_by(US, CA), "signed by"},
        {"our name from another authority", signed_by(US, OTHER_CA), signed_by(US, CA), "signed by"},
        {"running program revoked", signed_by(US, CA), signed_by(US, CA, false, "revoked"),
         "this program is not validly signed itself (revoked)"},
        {"running program expired without timestamp", signed_by(US, CA), signed_by(US, CA, false, "expired"),
         "this program is not validly signed itself (expired)"},
        {"running program unsigned", signed_by(US, CA), CodeSignature{false, "", "", "", "no signature"},
         "this program is not validly signed itself"},
        {"a signature without names", signed_by("", ""), signed_by("", ""), "signed by"},
    };
    for (const auto& c : cases) {
        const auto refusal = installer_refusal(c.installer, c.running);
        if (!c.refusal_start) {
            EXPECT_FALSE(refusal) << c.name << ": " << refusal.value_or("");
        } else {
            ASSERT_TRUE(refusal) << c.name;
            EXPECT_EQ(refusal->rfind(c.refusal_start, 0), 0u) << c.name << ": " << *refusal;
        }
    }
}

// A symbolic link at `link` to the file `target`; false when this system makes none (Windows
// without the privilege or developer mode; Wine, whose call succeeds and makes nothing).
bool make_file_link(const std::filesystem::path& target, const std::filesystem::path& link) {
#ifdef _WIN32
    // The standard library makes no links on Windows.
    CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    std::filesystem::create_symlink(target, link);
    return true;
#endif
}

TEST(HeldFileTest, HoldsTheFileItOpenedEvenWhenThePathChanges) {
    carrowen::testing::TempDir dir;
    const auto file = dir.path() / "Carrowen-update.exe";
    carrowen::testing::write_file(file, "checked bytes");
    const HeldFile held(file);
    EXPECT_EQ(held.path(), file);
    EXPECT_NE(held.native(), nullptr);
    EXPECT_THROW(HeldFile(dir.path() / "missing.exe"), std::system_error);
#ifdef _WIN32
    // While held, no one may replace, delete or change it.
    std::error_code error;
    std::filesystem::rename(file, dir.path() / "other.exe", error);
    EXPECT_TRUE(error) << "renamed";
    EXPECT_FALSE(std::filesystem::remove(file, error)) << "deleted";
    EXPECT_FALSE(std::ofstream(file, std::ios::binary | std::ios::app)) << "opened for writing";
    EXPECT_EQ(carrowen::testing::read_file(file), "checked bytes");
#endif
}

TEST(HeldFileTest, RefusesALinkRatherThanHoldWhatItPointsAt) {
    // Followed, the link's target could change after the check vouched for it.
    carrowen::testing::TempDir dir;
    const auto file = dir.path() / "Carrowen-update.exe";
    carrowen::testing::write_file(file, "checked bytes");
    if (!make_file_link(file, dir.path() / "link.exe")) GTEST_SKIP() << "this system makes no symbolic links here";
    EXPECT_THROW(HeldFile(dir.path() / "link.exe"), std::system_error);
}

}  // namespace
}  // namespace carrowen::platform
