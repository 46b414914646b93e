// The Windows command line built from arguments, checked as text on every system; that a
// child gets them back is shown by child_launch_test on Windows.
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace carrowen::platform {
namespace {

// Runs a table of argument lists through windows_command_line and compares the whole line,
// arguments joined by single spaces. Backslashes count only before a quote: two and then a quote,
// as in the x and y row, become 2 * 2 + 1 = 5 and the quote. A trailing one doubles only if a
// space forces a closing quote after it, so the bare dir row keeps its single backslash. A failing
// row prints its name and the rest still run.
TEST(WindowsCommandLine, QuotesOnlyWhatNeedsItAndDoublesBackslashesBeforeAQuote) {
    const struct {
        const char* name;
        std::vector<std::string> argv;
        const char* line;
    } cases[] = {
        {"plain words stay bare", {"prog", "a", "b"}, R"(prog a b)"},
        {"a space is quoted", {"C:\\Program Files\\x.exe", "a b"}, R"("C:\Program Files\x.exe" "a b")"},
        {"an empty argument is kept", {"prog", ""}, R"(prog "")"},
        {"a quote is escaped", {"a\"b"}, R"("a\"b")"},
        {"backslashes without a quote are plain", {"a\\\\b\\c"}, R"(a\\b\c)"},
        {"a trailing backslash of a bare argument is plain", {"dir\\"}, R"(dir\)"},
        {"a trailing backslash before the closing quote doubles", {"C:\\My Files\\"}, R"("C:\My Files\\")"},
        {"backslashes before a quote double, plus one", {"\\\""}, R"("\\\"")"},
        {"two backslashes then a quote", {"x\\\\\"y"}, R"("x\\\\\"y")"},
        {"tab, newline and vertical tab are quoted", {"a\tb", "c\nd", "e\vf"}, "\"a\tb\" \"c\nd\" \"e\vf\""},
        {"shell characters stay plain", {"%PATH%", "a&b|c"}, R"(%PATH% a&b|c)"},
        {"UTF-8 passes through", {"Zo\xC3\xAB"}, "Zo\xC3\xAB"},
        {"nothing", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(windows_command_line(c.argv), c.line) << c.name;
}

}  // namespace
}  // namespace carrowen::platform
