// Which installer may run, decided from the two signatures alone; and a held file that
// stays the file that was opened.
#include "platform/code_signature.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#endif

#include "base/path_text.h"
#include "platform/held_file.h"
#include "platform/process_launch.h"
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
    // Named in the message as UTF-8, also when the name is outside the ANSI code page.
    const std::string name = "missing \xD0\x96\xE6\x97\xA5.exe";
    try {
        HeldFile missing(dir.path() / path_from_text(name));
        ADD_FAILURE() << "a missing file was held";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
    }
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

// A file nobody signed is never valid, by path or through its held handle, and an
// installer like it is refused.
TEST(CodeSignatureTest, AnUnsignedFileIsRefused) {
    carrowen::testing::TempDir dir;
    const auto program = dir.path() / "Carrowen-update.exe";
    std::filesystem::copy_file(LAUNCH_CHILD, program);
    const auto text = dir.path() / "notes.txt";
    carrowen::testing::write_file(text, "not a program");
    for (const auto& file : {program, text, dir.path() / "missing.exe"}) {
        const CodeSignature signature = check_code_signature(file);
        EXPECT_FALSE(signature.valid) << file;
        EXPECT_FALSE(signature.problem.empty()) << file;
        EXPECT_TRUE(installer_refusal(signature, signature).has_value()) << file;
    }
    const HeldFile held(program);
    const CodeSignature through_handle = check_held_signature(held);
    EXPECT_FALSE(through_handle.valid);
    const auto refusal = installer_refusal(through_handle, check_code_signature(program));
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->rfind("not validly signed", 0), 0u) << *refusal;
#ifdef _WIN32
    EXPECT_EQ(check_code_signature(program).problem, "no signature");
#endif
}

#ifdef _WIN32
// While held, the checked program can be read and run, and nobody can change it.
TEST(HeldFileTest, WhileHeldTheFileRunsButCannotBeWrittenRenamedOrDeleted) {
    carrowen::testing::TempDir dir;
    const auto program = dir.path() / "Carrowen-update.exe";
    std::filesystem::copy_file(LAUNCH_CHILD, program);
    const std::wstring path = program.wstring();
    const std::wstring moved = (dir.path() / "moved.exe").wstring();
    {
        const HeldFile held(program);
        EXPECT_EQ(run_and_wait({program.string(), "exit", "5"}), 5) << "the held program did not run";
        const HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "a reader was refused";
        if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
        const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "a writer got in";
        if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
        EXPECT_FALSE(MoveFileExW(path.c_str(), moved.c_str(), 0)) << "it was renamed";
        EXPECT_FALSE(DeleteFileW(path.c_str())) << "it was deleted";
        // Nor can another file be put in its place.
        carrowen::testing::write_file(dir.path() / "other.exe", "other bytes");
        EXPECT_FALSE(MoveFileExW((dir.path() / "other.exe").wstring().c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
        // A second hold (a second check) may read it too.
        EXPECT_NO_THROW(HeldFile second(program));
    }
    // Given back: another program may write and delete it again.
    EXPECT_TRUE(MoveFileExW(path.c_str(), moved.c_str(), 0));
    EXPECT_TRUE(DeleteFileW(moved.c_str()));
}

// A program has the file open for writing (a download still running): it cannot be held.
TEST(HeldFileTest, AFileOpenForWritingCannotBeHeld) {
    carrowen::testing::TempDir dir;
    const auto file = dir.path() / "Carrowen-update.exe";
    carrowen::testing::write_file(file, "half");
    const HANDLE writer = CreateFileW(file.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_THROW(HeldFile held(file), std::system_error);
    CloseHandle(writer);
    EXPECT_NO_THROW(HeldFile held(file));
}
#endif

}  // namespace
}  // namespace carrowen::platform
