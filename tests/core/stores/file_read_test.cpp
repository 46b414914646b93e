#include "base/file_read.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/stores/file_replace.h"
#include "tests/support/temp_home.h"

namespace carrowen::core {
namespace {

namespace fs = std::filesystem;
using carrowen::testing::ScopedHome;

// Wine (8.0) has no rename with POSIX semantics, which is what lets a replace pass an open
// reader on Windows; its fallback, MoveFileEx, refuses any target held open.
bool renames_past_open_readers() {
#ifdef _WIN32
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
#else
    return true;
#endif
}
using carrowen::testing::write_file;

TEST(FileRead, WholeFileOrItsEndAndWhyNotWhenItCannot) {
    ScopedHome home;
    const fs::path file = home.path() / "store.json";
    write_file(file, "0123456789");
    write_file(home.path() / "empty.json", "");
    struct Case {
        fs::path path;
        std::uintmax_t limit;
        std::optional<std::string> text;
        bool opened;
    } const cases[] = {
        {file, std::numeric_limits<std::uintmax_t>::max(), "0123456789", true},
        {file, 10, "0123456789", true},
        {file, 4, "6789", true},
        {file, 0, "", true},
        {home.path() / "empty.json", 100, "", true},
        {home.path() / "missing.json", 100, std::nullopt, false},
        {home.path() / "no-folder" / "missing.json", 100, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const FileText read = read_file_shared(c.path, c.limit);
        EXPECT_EQ(read.text, c.text) << c.path << " " << c.limit;
        EXPECT_EQ(read.opened, c.opened) << c.path;
        EXPECT_EQ(static_cast<bool>(read.error), !c.text.has_value()) << c.path;
    }
    EXPECT_EQ(read_file_shared(home.path() / "missing.json").error, std::errc::no_such_file_or_directory);
}

// Readers on other threads never make the atomic replace fail (on Windows an ordinary
// open would: a file held open cannot be renamed onto), and each sees one whole version.
TEST(FileRead, ReadersDuringReplacesSeeOneWholeVersionAndNeverBlockTheWriter) {
    if (!renames_past_open_readers()) GTEST_SKIP() << "this system cannot rename onto an open file";
    ScopedHome home;
    const fs::path file = home.path() / "settings.json";
    const std::string versions[] = {std::string(100 * 1024, 'a'), std::string(300 * 1024, 'b')};
    write_file(file, versions[0]);

    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::vector<std::string> torn;
    std::vector<std::thread> readers;
    std::mutex torn_lock;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (writing) {
                const FileText read = read_file_shared(file);
                ++reads;
                if (!read.text || (*read.text != versions[0] && *read.text != versions[1])) {
                    std::lock_guard guard(torn_lock);
                    torn.push_back(read.text ? std::to_string(read.text->size()) + " bytes" : read.error.message());
                }
            }
        });
    }
    while (reads < 10) std::this_thread::yield();  // the readers are at it before the first replace
    int failed_writes = 0;
    for (int i = 0; i < 200; ++i) {
        if (write_file_replacing(file, versions[i % 2], WriteMode::normal)) ++failed_writes;
    }
    writing = false;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(failed_writes, 0);
    EXPECT_TRUE(torn.empty()) << torn.size() << " reads saw no whole version, first: " << torn.front();
}

}  // namespace
}  // namespace carrowen::core
