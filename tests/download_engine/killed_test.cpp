// The program killed (SIGKILL, TerminateProcess) in the middle of a file: the next download of the same item
// continues the ".part" file it left and ends with Drive's bytes exactly.

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "tests/download_engine/engine_harness.h"
#include "tests/support/child_process.h"

namespace carrowen::download {
namespace {

namespace fs = std::filesystem;
using fakes::DriveFault;

// The driver process downloading `source` into `folder`; killed when still running at the end.
carrowen::testing::ChildProcess start_driver(const std::string& api_root, const std::string& source,
                                             const fs::path& folder) {
    return carrowen::testing::ChildProcess({DOWNLOAD_DRIVER, api_root, testing::TOKEN, source, path_text(folder)});
}

// The i / 4096 term shifts the pattern in every 4096-byte block, so a piece written at the wrong
// offset shows up. Byte 1 is 131, byte 2 is 262 % 251 = 11.
std::string content_of(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 4096) % 251);
    return out;
}

TEST(Killed, TheNextDownloadContinuesThePartFileAndEndsByteIdentical) {
    const std::string content = content_of(3'000'000);
    fakes::FakeDrive drive;
    drive.accept_token(testing::TOKEN);
    drive.start();
    carrowen::testing::TempDir dest;
    const auto id = drive.add_file("big.bin", "root", content);
    const fakes::RequestMatch media{"GET", "/drive/v3/files/.*", "alt=media"};
    // The first body trickles, so the kill lands in the middle of the file.
    drive.fault_every(media, DriveFault::slow_body(0.02, 32 * 1024), 1);

    const fs::path part = dest.path() / "big.bin.part";
    std::uintmax_t kept = 0;
    {
        auto first = start_driver(drive.base_url(), id, dest.path());
        ASSERT_TRUE(first.started());
        for (int i = 0; i < 3000 && kept < 256 * 1024; ++i) {
            std::error_code error;
            kept = fs::exists(part, error) ? fs::file_size(part, error) : 0;
            clock::sleep_for(0.01);
        }
        ASSERT_GE(kept, 256u * 1024) << "the first run never wrote";
        first.kill();
        const auto end = first.wait();
        ASSERT_TRUE(end.killed) << end;
    }
    kept = fs::file_size(part);
    ASSERT_LT(kept, content.size());
    EXPECT_FALSE(fs::exists(dest.path() / "big.bin"));

    auto second = start_driver(drive.base_url(), id, dest.path());
    ASSERT_TRUE(second.started());
    const auto end = second.wait();
    EXPECT_TRUE(end.exited_with(0)) << end;
    EXPECT_EQ(carrowen::testing::read_file(dest.path() / "big.bin"), content);
    EXPECT_FALSE(fs::exists(part));
    std::vector<std::string> ranges;
    for (const auto& request : drive.requests())
        if (request.value("alt") == "media" && request.header("Range")) ranges.push_back(*request.header("Range"));
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[1], "bytes=" + std::to_string(kept) + "-" + std::to_string(content.size() - 1));
    drive.stop();
}

}  // namespace
}  // namespace carrowen::download
