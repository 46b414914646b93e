/*
 * Starts programs on POSIX systems and, where asked, waits for them or collects what they print.
 * Waited-for runs go through spawn, and wait_status then reaps the child and turns its end into a
 * number. run_capture also ties the child's output to two pipes and polls them against a deadline.
 * start_opener instead forks twice, so that the opener is no child of this process, and learns
 * over a close-on-exec pipe whether the exec worked. Small owner classes close descriptors and
 * spawn actions on each early return.
 */
#include "platform/process_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <chrono>

#include "base/cloexec_posix.h"

extern char** environ;

namespace carrowen::platform {
namespace {

// posix_spawn wants mutable char*; the strings outlive the call.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    // The pointers lead into the strings of argv, so argv must stay alive and unchanged while the
    // result is in use. The extra slot holds the null pointer that ends the list for exec.
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const auto& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
    out.push_back(nullptr);
    return out;
}

// Owns a set of spawn file actions. Copying is forbidden because two owners would destroy the same
// set twice, and ok_ keeps a set whose init failed from being destroyed.
class FileActions {
public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

// Closes its descriptor once. reset() stores -1 afterwards, so the destructor can't close a number
// that the system has since given to another file.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Gives the pid of the new child, which the caller must pass to wait_status or it stays behind as
// a zombie. Null actions leave the child's standard streams as this process has them.
std::optional<pid_t> spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions) {
    if (argv.empty()) return std::nullopt;
    auto args = c_argv(argv);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0) {
        return std::nullopt;
    }
    return pid;
}

// -1 when the child did not exit normally or could not be waited for.
int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // An exit with 3 gives 3; an end by a signal such as SIGKILL has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The file execvp would run for `name`: itself when it holds a slash, else the first
// executable of that name in a folder of PATH.
std::optional<std::string> program_on_path(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (access(name.c_str(), X_OK) == 0) return name;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    const std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        // An empty PATH entry means the current folder. With "/a::/b" the passes see "/a", then
        // start 3 and end 3, which becomes ".", then "/b"; start is then 7, past the size 6, and
        // the loop ends.
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        struct stat info {};
        // access alone would also accept a folder of that name, since folders usually carry the
        // execute bit too, so the candidate must be a regular file as well.
        if (access(candidate.c_str(), X_OK) == 0 && stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

bool usable_opener(const OpenCommand& command) { return command.argv.size() >= 2 && !command.argv.back().empty(); }

}  // namespace

std::optional<int> run_and_wait(const std::vector<std::string>& argv) {
    const auto pid = spawn(argv, nullptr);
    if (!pid) return std::nullopt;
    const int status = wait_status(*pid);
    if (status < 0) return std::nullopt;
    return status;
}

std::optional<CapturedOutput> run_capture(const std::vector<std::string>& argv,
                                          double timeout_seconds) {
    int out_fds[2];
    if (posix::cloexec_pipe(out_fds) != 0) return std::nullopt;
    Fd out_read(out_fds[0]);
    Fd out_write(out_fds[1]);
    int err_fds[2];
    if (posix::cloexec_pipe(err_fds) != 0) return std::nullopt;
    Fd err_read(err_fds[0]);
    Fd err_write(err_fds[1]);

    FileActions actions;
    // The copies made by dup2 on 1 and 2 stay open across the exec, while the close-on-exec
    // originals do not. Input comes from /dev/null, so a child that reads it sees the end at once
    // instead of waiting.
    if (!actions.ok() || posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), 1) != 0 ||
        posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), 2) != 0 ||
        posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0) {
        return std::nullopt;
    }
    const auto pid = spawn(argv, actions.get());
    if (!pid) return std::nullopt;
    // So the read ends see the end of output when the child exits.
    out_write.reset();
    err_write.reset();

    CapturedOutput result;
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(timeout_seconds));
    char buffer[4096];
    bool out_open = true;
    bool err_open = true;
    while (out_open || err_open) {
        // The cast drops fractions, so less than one whole millisecond left counts as the deadline
        // reached.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            break;
        }
        // poll skips an entry whose descriptor is -1, so a stream that has ended no longer wakes
        // the loop while the other is still read. Watching both together keeps a child from
        // blocking on one full pipe while the other is being waited on.
        pollfd pfds[2] = {{out_open ? out_read.get() : -1, POLLIN, 0},
                          {err_open ? err_read.get() : -1, POLLIN, 0}};
        const int ready = poll(pfds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            result.timed_out = ready == 0;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (pfds[i].fd < 0 || pfds[i].revents == 0) continue;
            // A hang-up without data also lands here: read then gives 0, which marks the stream as
            // ended.
            const ssize_t n = ::read(pfds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                (i == 0 ? out_open : err_open) = false;
                continue;
            }
            (i == 0 ? result.output : result.error_output).append(buffer, static_cast<std::size_t>(n));
        }
    }
    // The child has not been reaped yet, so its pid can't have passed to another process. The kill
    // must come before wait_status, which would otherwise wait for a program that may never end.
    if (result.timed_out) kill(*pid, SIGKILL);
    const int status = wait_status(*pid);
    result.status = result.timed_out ? -1 : status;
    return result;
}

bool run_opener(const OpenCommand& command) {
    if (!usable_opener(command)) return false;
    const auto pid = spawn(command.argv, nullptr);
    return pid && wait_status(*pid) == 0;
}

bool start_opener(const OpenCommand& command) {
    if (!usable_opener(command)) return false;
    // Found before the fork: between fork and exec only async-signal-safe calls are allowed.
    const auto program = program_on_path(command.argv[0]);
    if (!program) return false;
    auto args = c_argv(command.argv);
    int fds[2];
    // Both ends close on exec, so a successful exec in the grandchild closes its write end by
    // itself.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    Fd read_end(fds[0]);
    Fd write_end(fds[1]);
    const pid_t middle = fork();
    if (middle < 0) return false;
    if (middle == 0) {
        // The middle process starts the opener in a session of its own and ends at once, so
        // the opener is handed to the system, which reaps it whenever it ends.
        setsid();
        const pid_t opener = fork();
        if (opener > 0) _exit(0);
        if (opener == 0) execve(program->c_str(), args.data(), environ);
        // Only reached when the fork or the exec failed: the reason goes up the pipe.
        const int failure = errno;
        if (write(fds[1], &failure, sizeof failure) < 0) _exit(127);
        _exit(127);
    }
    // While this process held its own write end, the read below could never see the end of the
    // pipe.
    write_end.reset();
    wait_status(middle);
    // The pipe closes without a word when the exec succeeded (close-on-exec).
    int failure = 0;
    ssize_t n = 0;
    do {
        n = ::read(read_end.get(), &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    // Zero bytes mean the exec happened. After a failure such as ENOENT the errno value arrives, n
    // is sizeof failure, and the answer is false.
    return n == 0;
}

bool open_with_default(const std::string& target) {
    return start_opener(open_address_command(target, this_system()));
}

void start_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) throw std::system_error(EINVAL, std::generic_category(), "No program to start");
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        throw std::system_error(errno, std::generic_category(), "Couldn't start " + argv[0]);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    auto args = c_argv(argv);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, args[0], nullptr, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number, so the exception takes it from there and not from
    // errno.
    if (failed != 0) throw std::system_error(failed, std::generic_category(), "Couldn't start " + argv[0]);
}

}  // namespace carrowen::platform
