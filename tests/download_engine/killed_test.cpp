// The program killed (SIGKILL) in the middle of a file: the next download of the same item
// continues the ".part" file it left and ends with Drive's bytes exactly.

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/download_engine/engine_harness.h"

namespace carrowen::download {
namespace {

namespace fs = std::filesystem;
using fakes::DriveFault;

// The driver process downloading `source` into `folder`; killed when still running at the end.
class Driver {
public:
    // Starts the driver and returns at once, so the test can watch the disk while it runs. A
    // failed fork leaves pid_ at -1, which started() reports. If execv fails, the child leaves
    // through _exit(127) and never runs the test's own cleanup.
    Driver(const std::string& api_root, const std::string& source, const fs::path& folder) {
        // Built before the fork, because the child should do no more than call execv: a lock held
        // by another thread at the fork would stay locked in it.
        const std::string dest = folder.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            const char* arguments[] = {DOWNLOAD_DRIVER, api_root.c_str(), testing::TOKEN, source.c_str(), dest.c_str(),
                                       nullptr};
            ::execv(DOWNLOAD_DRIVER, const_cast<char* const*>(arguments));
            ::_exit(127);
        }
    }
    ~Driver() {
        // Both checks matter: kill with a pid of -1 would signal every process it may reach, and a
        // pid already waited for can belong to another process.
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    bool started() const { return pid_ > 0; }
    void kill() { ::kill(pid_, SIGKILL); }
    // The wait status.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ended_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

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
        Driver first(drive.base_url(), id, dest.path());
        ASSERT_TRUE(first.started());
        // Polls until 256 KiB are on disk, giving up after 3000 waits of 0.01 s.
        for (int i = 0; i < 3000 && kept < 256 * 1024; ++i) {
            std::error_code error;
            kept = fs::exists(part, error) ? fs::file_size(part, error) : 0;
            clock::sleep_for(0.01);
        }
        ASSERT_GE(kept, 256u * 1024) << "the first run never wrote";
        first.kill();
        const int status = first.wait();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    // Measured again now that the process is dead, since it may have written more after the last
    // poll.
    kept = fs::file_size(part);
    ASSERT_LT(kept, content.size());
    EXPECT_FALSE(fs::exists(dest.path() / "big.bin"));

    Driver second(drive.base_url(), id, dest.path());
    ASSERT_TRUE(second.started());
    const int status = second.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(carrowen::testing::read_file(dest.path() / "big.bin"), content);
    EXPECT_FALSE(fs::exists(part));
    std::vector<std::string> ranges;
    for (const auto& request : drive.requests())
        if (request.value("alt") == "media" && request.header("Range")) ranges.push_back(*request.header("Range"));
    ASSERT_EQ(ranges.size(), 2u);
    // ranges[0] belongs to the killed run. With 262144 bytes kept, the second must be
    // "bytes=262144-2999999".
    EXPECT_EQ(ranges[1], "bytes=" + std::to_string(kept) + "-" + std::to_string(content.size() - 1));
    drive.stop();
}

}  // namespace
}  // namespace carrowen::download
