/*
 * Tests how log text is gathered for display: read() returns a file, or the tail of a long one, as
 * clean UTF-8, and get_log_content() joins the diagnostics snapshot, the previous log and the
 * current log under headings. The byte budget goes to the current file first and the rest to the
 * previous one, although the previous one is printed above it. The diagnostics provider is shared
 * by the whole process, so tests that touch it reset it when they end.
 */
#include "app_logger/log_content.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "app_logger/diagnostics_provider.h"
#include "app_logger/scrubbing.h"
#include "tests/support/temp_home.h"

namespace carrowen::app_logger {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the line breaks exactly as given, which the test of mixed breaks relies on.
void write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// `count` lines "line <n> xxxx...\n" of exactly `width` bytes each.
std::string lines(int count, std::size_t width, const std::string& tag) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::string line = tag + " " + std::to_string(i) + " ";
        // Leaves one byte for the line feed. The width must exceed the tag and number, or resize
        // would cut them: "C 299 " takes 6 of the 9 bytes.
        line.resize(width - 1, 'x');
        out += line + "\n";
    }
    return out;
}

// Clears the provider in its destructor, so the next test starts without one even if this one
// returns early.
class ProviderReset {
public:
    ~ProviderReset() { set_diagnostics_provider({}); }
};

TEST(LogRead, ReadsWholeFilesAndTheTailOfLongOnes) {
    testing::TempDir dir;
    const auto path = dir.path() / "log.txt";
    EXPECT_EQ(read(dir.path() / "missing.txt", 100), "");

    write(path, "one\r\ntwo\rthree\n");
    EXPECT_EQ(read(path, 1000), "one\ntwo\nthree\n") << "line breaks come back as line feeds";

    // 10 lines of 10 bytes; the last 25 bytes start inside line 7, which is dropped.
    write(path, lines(10, 10, "L"));
    EXPECT_EQ(read(path, 25), lines(10, 10, "L").substr(80));

    // Bytes that are not UTF-8 become U+FFFD, the rest stays.
    write(path, std::string("ok \xff\xfe caf\xc3\xa9\n"));
    // Each bad byte gets its own replacement character.
    EXPECT_EQ(read(path, 1000), "ok \xEF\xBF\xBD\xEF\xBF\xBD caf\xC3\xA9\n");
}

TEST(LogContent, TheCurrentFileComesFirstAndThePreviousFillsWhatIsLeft) {
    testing::TempDir dir;
    const auto current = dir.path() / "app.log";
    const auto previous = dir.path() / "app.log.1";
    ProviderReset reset;
    set_diagnostics_provider({});

    // A current file longer than the budget: its tail only, no previous section.
    write(current, lines(300, 10, "C"));
    write(previous, lines(300, 10, "P"));
    std::string text = get_log_content(current, 1000);
    // The file has 3000 bytes and the budget is 1000, so the tail starts at 2000. That is exactly
    // the start of a line, so nothing more is dropped.
    EXPECT_EQ(text, "===== current log file (app.log) =====\n" + lines(300, 10, "C").substr(2000));

    // A short current file: all of it, and the previous file's tail within what is left.
    write(current, lines(20, 10, "C"));
    text = get_log_content(current, 1000);
    // The current file uses 200 of the 1000 bytes, leaving 800 for the previous one: its last 80
    // lines.
    const std::string expected_previous = lines(300, 10, "P").substr(3000 - 800);
    EXPECT_EQ(text, "===== previous log file (app.log.1) =====\n" + expected_previous +
                        "\n\n===== current log file (app.log) =====\n" + lines(20, 10, "C"));
    // The budget covers the file contents only; headings come on top.
    EXPECT_LE(expected_previous.size() + 200, 1000u);

    // Nothing written yet.
    fs::remove(current);
    fs::remove(previous);
    // A missing current file still gets its heading, but a missing previous file gets no section.
    EXPECT_EQ(get_log_content(current, 1000), "===== current log file (app.log) =====\n(empty)");
}

TEST(LogContent, TheSnapshotComesFirstScrubbedAndAFailingOneIsReported) {
    testing::TempDir dir;
    const auto current = dir.path() / "app.log";
    write(current, "a line\n");
    ProviderReset reset;

    const std::string folder = "/home/pat/Private Projects/ledger";
    // Registers the folder as a value to be scrubbed. The token in the snapshot is not registered
    // and has to be recognised by its form.
    sensitive({folder});
    set_diagnostics_provider([folder] { return "Config dir: " + folder + "\ntoken ya29.a0SecretAccessValue99"; });
    std::string text = get_log_content(current, 1000);
    // rfind from position 0 can match only at the very start, so this checks that the snapshot
    // comes first.
    EXPECT_EQ(text.rfind("Config dir: ", 0), 0u) << text;
    EXPECT_EQ(text.find(folder), std::string::npos) << text;
    EXPECT_EQ(text.find("a0SecretAccessValue99"), std::string::npos) << text;
    EXPECT_NE(text.find("===== current log file (app.log) =====\na line\n"), std::string::npos);

    // The return type is spelled out because a body that only throws would be deduced as void.
    set_diagnostics_provider([]() -> std::string { throw std::runtime_error("boom"); });
    text = get_log_content(current, 1000);
    EXPECT_EQ(text, "(diagnostics snapshot failed: boom)\n\n===== current log file (app.log) =====\na line\n");
}

}  // namespace
}  // namespace carrowen::app_logger
