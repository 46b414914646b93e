/*
 * Checks which command is built for showing a folder or opening a web address on each system, by
 * comparing values; no command is run. The system is passed in as an argument, so the expectations
 * for Windows, macOS and the rest are all checked on whichever machine runs the tests. An expected
 * command is a shell verb plus an argument list, and the verb is empty where a program such as
 * open or xdg-open is named in the list. The printing helpers serve only the failure messages.
 */
#include "platform/open_command.h"

#include <gtest/gtest.h>

#include <ostream>

namespace carrowen::platform {

// Stays outside the unnamed namespace, because gtest finds it by argument-dependent lookup in the
// namespace of OpenCommand.
void PrintTo(const OpenCommand& command, std::ostream* out) {
    *out << "verb '" << command.shell_verb << "' argv [";
    for (const auto& arg : command.argv) *out << " '" << arg << "'";
    *out << " ]";
}

namespace {

const char* system_name(System system) {
    switch (system) {
        case System::Windows: return "Windows";
        case System::MacOS: return "MacOS";
        case System::Other: return "Other";
    }
    return "?";
}

// folder and item are equal when the folder itself is to be shown; otherwise item is a file
// somewhere in it.
struct FolderCase {
    const char* label;
    System system;
    const char* folder;
    const char* item;
    OpenCommand expected;
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.label; }

class ShowFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ShowFolder, ChoosesTheFileManagerAndNeverLaunches) {
    const auto& c = GetParam();
    EXPECT_EQ(show_folder_command(c.folder, c.item, c.system), c.expected) << system_name(c.system);
}

// macOS gets the item, with -R to select it. The other systems get only the folder, so run.sh and
// setup.exe must not appear in the command. Labels become test names, so they need to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Systems, ShowFolder,
    ::testing::Values(
        // A bundle opened with `open` would be launched; revealing it only selects it.
        FolderCase{"mac_app_bundle", System::MacOS, "/Users/pat/X.app", "/Users/pat/X.app",
                   {"", {"open", "-R", "/Users/pat/X.app"}}},
        FolderCase{"mac_plain_folder", System::MacOS, "/Users/pat/Docs", "/Users/pat/Docs",
                   {"", {"open", "-R", "/Users/pat/Docs"}}},
        FolderCase{"mac_file_in_bundle", System::MacOS, "/Users/pat/X.app", "/Users/pat/X.app/a.txt",
                   {"", {"open", "-R", "/Users/pat/X.app/a.txt"}}},
        FolderCase{"mac_file", System::MacOS, "/Users/pat/Docs", "/Users/pat/Docs/report.pdf",
                   {"", {"open", "-R", "/Users/pat/Docs/report.pdf"}}},
        FolderCase{"mac_option_like_name", System::MacOS, "/tmp/-a Safari", "/tmp/-a Safari",
                   {"", {"open", "-R", "/tmp/-a Safari"}}},
        FolderCase{"linux_app_named_folder", System::Other, "/home/pat/X.app", "/home/pat/X.app",
                   {"", {"xdg-open", "/home/pat/X.app"}}},
        FolderCase{"linux_file", System::Other, "/home/pat/Docs", "/home/pat/Docs/run.sh",
                   {"", {"xdg-open", "/home/pat/Docs"}}},
        FolderCase{"windows_app_named_folder", System::Windows, "C:\\Users\\pat\\X.app",
                   "C:\\Users\\pat\\X.app", {"open", {"C:\\Users\\pat\\X.app"}}},
        FolderCase{"windows_file", System::Windows, "C:\\Users\\pat\\Docs",
                   "C:\\Users\\pat\\Docs\\setup.exe", {"open", {"C:\\Users\\pat\\Docs"}}}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

TEST(OpenAddress, EachSystemHandsTheAddressOverAsOneArgument) {
    // The space, '?' and '&' would split or end the address in a shell; it must stay one list
    // element, unescaped.
    const std::string url = "https://drive.google.com/drive/folders/a b?c=1&d=2";
    EXPECT_EQ(open_address_command(url, System::Windows), (OpenCommand{"open", {url}}));
    EXPECT_EQ(open_address_command(url, System::MacOS), (OpenCommand{"", {"open", url}}));
    EXPECT_EQ(open_address_command(url, System::Other), (OpenCommand{"", {"xdg-open", url}}));
}

}  // namespace
}  // namespace carrowen::platform
