// The fatal stops on a real disk rather than through the file port: a small file system
// that fills up mid-job, and a folder an ordinary user may not write to (root ignores file
// modes, so that case runs as "nobody" in a child process).

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "tests/download_engine/engine_harness.h"

namespace carrowen::download {
namespace {

namespace fs = std::filesystem;
using testing::EngineRig;

// Downloads `source` into `folder` and waits for the end.
void run_into(EngineRig& rig, const std::string& source, const fs::path& folder) {
    if (rig.engine->start(source, folder.string()).contains("success")) {
        rig.page.wait_for("onTransferComplete", 120);
        rig.engine->join();
    }
}

// A size-limited tmpfs over a fresh folder, unmounted when done.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& where, const char* size) : path_(where) {
        fs::create_directories(path_);
        const std::string options = std::string("size=") + size + ",mode=0755";
        if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0) mounted_ = true;
        else error_ = errno;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    int error() const { return error_; }

private:
    fs::path path_;
    bool mounted_ = false;
    int error_ = 0;
};

// What the page and the disk show after a job that must stop on the disk, as one text so a
// child process can hand it back whole.
std::string outcome(EngineRig& rig, const fs::path& top) {
    std::ostringstream out;
    out << "complete=" << rig.completion().first << "|" << rig.completion().second << "\n";
    const auto stopped = rig.page.named("onTransferStopped");
    out << "stopped=" << stopped.size();
    if (!stopped.empty()) out << "|" << stopped[0].arguments[1].get<std::string>();
    out << "\n";
    for (const char* name : {"a", "b", "Locked/c"}) {
        std::error_code error;
        out << name << "=" << (fs::exists(top / name, error) ? std::to_string(fs::file_size(top / name, error)) : "-");
        const fs::path part = top / (std::string(name) + ".part");
        out << " part=" << (fs::exists(part, error) ? "yes" : "no") << "\n";
    }
    const auto history = rig.history.records();
    out << "history=" << history.size() << (history.empty() ? "" : "|" + history[0].status) << "\n";
    return out.str();
}

TEST(RealDisk, AFullFileSystemStopsTheJobAndKeepsTheFinishedFile) {
    carrowen::testing::TempDir scratch;
    const SmallDisk disk(scratch.path() / "small", "1m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a 1 MB tmpfs is not permitted here (" << std::strerror(disk.error())
                     << "); the full-disk stop is covered through the file port only";
    EngineRig rig;
    const auto top = rig.drive.add_folder("Top");
    rig.drive.add_file("a", top, std::string(300'000, 'a'));
    rig.drive.add_file("b", top, std::string(2'000'000, 'b'));
    run_into(rig, top, scratch.path() / "small");
    EXPECT_EQ(outcome(rig, scratch.path() / "small" / "Top"),
              "complete=0|Not enough disk space - stopped after 1 file(s)\n"
              "stopped=1|Not enough disk space\n"
              "a=300000 part=no\n"
              "b=- part=yes\n"
              "Locked/c=- part=no\n"
              "history=1|failed\n");
}

// A job whose second folder may only be read: the first file is kept, the job stops at the
// second. Returns its outcome text.
std::string locked_folder_outcome() {
    carrowen::testing::TempDir scratch;
    EngineRig rig;
    const auto top = rig.drive.add_folder("Top");
    rig.drive.add_file("a", top, std::string(1000, 'a'));
    const auto locked = rig.drive.add_folder("Locked", top);
    rig.drive.add_file("c", locked, std::string(1000, 'c'));
    fs::create_directories(scratch.path() / "Top" / "Locked");
    fs::permissions(scratch.path() / "Top" / "Locked", fs::perms::owner_read | fs::perms::owner_exec |
                                                           fs::perms::group_read | fs::perms::group_exec |
                                                           fs::perms::others_read | fs::perms::others_exec);
    run_into(rig, top, scratch.path());
    const std::string text = outcome(rig, scratch.path() / "Top");
    fs::permissions(scratch.path() / "Top" / "Locked", fs::perms::owner_all);
    return text;
}

TEST(RealDisk, AFolderThatCannotBeWrittenStopsTheJobForAnOrdinaryUser) {
    const std::string expected =
        "complete=0|Can't save to this folder - stopped after 1 file(s)\n"
        "stopped=1|Can't save to this folder\n"
        "a=1000 part=no\n"
        "b=- part=no\n"
        "Locked/c=- part=no\n"
        "history=1|failed\n";
    if (::geteuid() != 0) {
        EXPECT_EQ(locked_folder_outcome(), expected);
        return;
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "running as root and there is no user \"nobody\" to drop to";

    // The child drops to "nobody" before it starts any thread of its own, runs the job and
    // sends its outcome back through a pipe.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::close(channel[0]);
        std::string text;
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
            text = std::string("no-setuid: ") + std::strerror(errno);
        } else {
            ::unsetenv("TMPDIR");  // the system's shared temporary folder, writable by anyone
            try {
                text = locked_folder_outcome();
            } catch (const std::exception& error) {
                text = std::string("error: ") + error.what();
            }
        }
        const char* data = text.data();
        for (std::size_t left = text.size(); left > 0;) {
            const auto n = ::write(channel[1], data, left);
            if (n <= 0) break;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (text.starts_with("no-setuid: ")) GTEST_SKIP() << "could not drop to \"nobody\": " << text.substr(11);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace carrowen::download
