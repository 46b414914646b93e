/*
 * Runs RotatingFileHandler on real files in temporary folders and judges it by what is on disk
 * afterwards. The Rotation table starts from a log just under the limit and checks whether one
 * more entry moves it to app.log.1; the tests after it cover the first write, a second handler on
 * the same path and growth from outside. The WriteFailure table blocks the path, expects a report
 * on stderr, then clears the path and writes again through the same handler. Sizes are in bytes
 * and include the line break.
 */
#include "app_logger/rotating_file_handler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "tests/support/log_lines.h"
#include "tests/support/temp_home.h"

namespace carrowen::app_logger {
namespace {

namespace fs = std::filesystem;
using testing::LOG_LINE_BREAK;
using testing::log_lines;
using testing::read_file;
using testing::write_file;

// An entry whose written form (with its line break) is `bytes` long.
std::string entry_of(size_t bytes) { return std::string(bytes - std::strlen(LOG_LINE_BREAK), 'n'); }

// `path` filled to `bytes` with a recognisable start.
void prefill(const fs::path& path, std::uintmax_t bytes) {
    write_file(path, "OLD-CONTENT\n");
    // Resizing gives the exact size without writing the filler; the added bytes read as zeros.
    // Below 12 bytes it would cut the marker itself.
    fs::resize_file(path, bytes);
}

struct RotationCase {
    const char* about;
    std::uintmax_t existing;
    // Includes the line break, so the text that entry_of builds is shorter by that much. A value
    // smaller than the line break would wrap around in size_t.
    size_t entry;
    bool rolls_over;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RotationCase. Without it a failing case is shown as raw bytes.
void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.about; }

class Rotation : public ::testing::TestWithParam<RotationCase> {
protected:
    // Declared first because the two paths below are initialised from it.
    testing::TempDir dir;
    fs::path log = dir.path() / "app.log";
    fs::path backup = dir.path() / "app.log.1";
};

// The size that counts is the existing file plus the whole new entry, and equality with the limit
// already rolls over.
TEST_P(Rotation, RollsOverBeforeAnEntryWouldReachTheLimit) {
    const RotationCase& c = GetParam();
    prefill(log, c.existing);
    // With a backup already there, a roll-over has to replace it and a plain append has to leave
    // it untouched.
    write_file(backup, "previous backup\n");
    RotatingFileHandler handler(log, MAX_LOG_SIZE);
    handler.emit({}, entry_of(c.entry));

    if (c.rolls_over) {
        EXPECT_EQ(read_file(log), entry_of(c.entry) + LOG_LINE_BREAK);
        EXPECT_EQ(fs::file_size(backup), c.existing);
        // The marker is exactly 12 characters, so together with the size this shows that the
        // backup is the old log.
        EXPECT_EQ(read_file(backup).substr(0, 12), "OLD-CONTENT\n");
    } else {
        EXPECT_EQ(fs::file_size(log), c.existing + c.entry);
        EXPECT_EQ(read_file(backup), "previous backup\n");
    }
    // One backup is kept: the former app.log.1 is not shifted to a higher number.
    EXPECT_FALSE(fs::exists(dir.path() / "app.log.2"));
}

// The three sums are limit + 60, the limit itself and limit - 1; only the last one is appended.
INSTANTIATE_TEST_SUITE_P(
    Table, Rotation,
    ::testing::Values(RotationCase{"40 bytes short, 100-byte entry", MAX_LOG_SIZE - 40, 100, true},
                      RotationCase{"entry reaches the limit exactly", MAX_LOG_SIZE - 100, 100, true},
                      RotationCase{"entry stays one byte under", MAX_LOG_SIZE - 101, 100, false}));

TEST(RotatingFileHandler, CreatesTheFileAtTheFirstWriteAndAppendsAcrossRuns) {
    testing::TempDir dir;
    const fs::path log = dir.path() / "app.log";
    {
        RotatingFileHandler handler(log, MAX_LOG_SIZE);
        // Constructing the handler leaves the disk alone; the file appears with the first emit.
        EXPECT_FALSE(fs::exists(log));
        handler.emit({}, "first run");
    }
    {
        // A new handler on the same path stands for the next run and must append, not truncate.
        RotatingFileHandler handler(log, MAX_LOG_SIZE);
        handler.emit({}, "second run\nwith a second line");
    }
    EXPECT_EQ(read_file(log), log_lines("first run\nsecond run\nwith a second line\n"));
}

TEST(RotatingFileHandler, CountsWhatOtherProcessesAppended) {
    testing::TempDir dir;
    const fs::path log = dir.path() / "app.log";
    RotatingFileHandler handler(log, MAX_LOG_SIZE);
    // Puts the handler to use before the file grows, so a size remembered from this write would be
    // out of date below.
    handler.emit({}, "ours");
    // The updater appends to the same file while ours is open.
    fs::resize_file(log, MAX_LOG_SIZE - 40);
    // The file's real size gives limit - 40 + 100, which is past the limit. Counting only the
    // handler's own bytes would miss the other writer's share.
    handler.emit({}, entry_of(100));
    EXPECT_EQ(read_file(log), entry_of(100) + LOG_LINE_BREAK);
    EXPECT_EQ(fs::file_size(dir.path() / "app.log.1"), MAX_LOG_SIZE - 40);
}

// Each case breaks writing in a way that also holds when the tests run as root, then
// repairs it.
struct FailureCase {
    const char* about;
    // Plain function pointers, so the lambdas in the table cannot capture. The folder does not
    // exist yet when this runs; each case creates what it needs.
    void (*make_unwritable)(const fs::path& folder);
    void (*repair)(const fs::path& folder);
    std::string expected_after_repair;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.about; }

class WriteFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WriteFailure, DropsTheEntryReportsAndRecovers) {
    testing::TempDir dir;
    const fs::path folder = dir.path() / "Carrowen";
    const FailureCase& c = GetParam();
    c.make_unwritable(folder);
    // The obstacle is already in place here, so construction has to get through it without
    // throwing too.
    RotatingFileHandler handler(folder / "app.log", 1000);

    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(handler.emit({}, "dropped"));
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("entry dropped"), std::string::npos) << report;

    c.repair(folder);
    ::testing::internal::CaptureStderr();
    // The same handler must try the path again instead of staying disabled after the failure, and
    // a successful write prints nothing.
    handler.emit({}, "next");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read_file(folder / "app.log"), c.expected_after_repair);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WriteFailure,
    ::testing::Values(
        FailureCase{"app.log is a folder",
                    [](const fs::path& f) { fs::create_directories(f / "app.log"); },
                    [](const fs::path& f) { fs::remove(f / "app.log"); }, log_lines("next\n")},
        FailureCase{"the data folder is a file", [](const fs::path& f) { write_file(f, "x"); },
                    [](const fs::path& f) { fs::remove(f); }, log_lines("next\n")},
        FailureCase{"the backup cannot be replaced",
                    [](const fs::path& f) {
                        // 995 bytes plus "dropped" and its line break pass 1000, so this entry
                        // needs a roll-over. After the repair "next" and its break bring the sum
                        // to at least 1000, so the old text moves away and only "next" remains.
                        write_file(f / "app.log", std::string(995, 'o'));
                        // The file inside keeps the folder from being replaced by a rename or
                        // deleted by a plain remove.
                        write_file(f / "app.log.1" / "inside", "x");
                    },
                    [](const fs::path& f) { fs::remove_all(f / "app.log.1"); }, log_lines("next\n")}));

TEST(WriteFailure, UnrolledFileKeepsItsContentWhenTheRollOverFails) {
    testing::TempDir dir;
    const fs::path log = dir.path() / "app.log";
    write_file(log, std::string(995, 'o'));
    write_file(dir.path() / "app.log.1" / "inside", "x");
    RotatingFileHandler handler(log, 1000);
    ::testing::internal::CaptureStderr();
    handler.emit({}, "dropped");
    ::testing::internal::GetCapturedStderr();
    // An exact match shows that the failed roll-over neither emptied the log nor appended the
    // entry past the limit.
    EXPECT_EQ(read_file(log), std::string(995, 'o'));
}

}  // namespace
}  // namespace carrowen::app_logger
