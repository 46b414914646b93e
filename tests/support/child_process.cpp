/*
 * Starts a program as a child process and records how it ended, with one half built on the Windows
 * API and the other on POSIX calls. The constructor starts the child, kill() asks for its end, and
 * ended() and wait() collect the outcome into end_. Once end_ is set, later calls answer from it
 * and leave the process alone. A child that never started keeps end_ empty, and wait() then
 * returns a default ChildEnd at once.
 */
#include "tests/support/child_process.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/command_line.h"
#else
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace carrowen::testing {

std::ostream& operator<<(std::ostream& out, const ChildEnd& end) {
    if (end.killed) return out << "killed";
    if (end.exit_code) return out << "exit code " << *end.exit_code;
    // Neither field is set, for example after a POSIX child died of SIGSEGV or when no child was
    // started.
    return out << "ended abnormally";
}

#ifdef _WIN32

namespace {

// The exit code a killed child is given; a child that exits by itself uses small ones.
constexpr UINT KILLED_CODE = 0xC0DEDEAD;

std::wstring widen(const std::string& text) {
    // MultiByteToWideChar fails on a length of zero, so empty text is answered here. The first
    // call below only measures, the second fills.
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

}  // namespace

struct ChildProcess::Native {
    HANDLE process = nullptr;
    bool terminated = false;
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : native_(std::make_unique<Native>()) {
    if (argv.empty()) return;
    const std::wstring program = widen(argv[0]);
    // CreateProcessW may write into the command line, so it gets a buffer of its own that is not
    // const.
    std::wstring line = widen(platform::windows_command_line(argv));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &info)) {
        // Closing the thread handle does not stop the thread; only the process handle is needed
        // later.
        CloseHandle(info.hThread);
        native_->process = info.hProcess;
    }
}

ChildProcess::~ChildProcess() {
    if (!native_->process) return;
    if (!end_) {
        kill();
        wait();
    }
    CloseHandle(native_->process);
}

bool ChildProcess::started() const { return native_->process != nullptr; }

bool ChildProcess::ended() {
    if (!end_ && WaitForSingleObject(native_->process, 0) == WAIT_OBJECT_0) wait();
    return end_.has_value();
}

void ChildProcess::kill() {
    // Refused once the process has ended: it then keeps the exit code it chose.
    if (!end_ && TerminateProcess(native_->process, KILLED_CODE)) native_->terminated = true;
}

ChildEnd ChildProcess::wait() {
    if (end_ || !native_->process) return end_.value_or(ChildEnd{});
    WaitForSingleObject(native_->process, INFINITE);
    DWORD code = 0;
    ChildEnd end;
    if (GetExitCodeProcess(native_->process, &code)) {
        // Both conditions count: if kill() was accepted but the code reads 3, the child is
        // reported with exit code 3.
        if (native_->terminated && code == KILLED_CODE) end.killed = true;
        else end.exit_code = static_cast<int>(code);
    }
    end_ = end;
    return end;
}

#else

struct ChildProcess::Native {
    pid_t pid = -1;
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : native_(std::make_unique<Native>()) {
    if (argv.empty()) return;
    std::vector<std::string> arguments = argv;
    std::vector<char*> pointers;
    // execv wants writable, null-terminated pointers. They point into `arguments`, which must not
    // change from here on, and are built before the fork so the child allocates nothing.
    for (auto& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    native_->pid = ::fork();
    // Only the child enters here. If execv fails, _exit ends it with 127 without running the
    // parent's exit handlers, so a missing program still counts as started.
    if (native_->pid == 0) {
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess() {
    if (native_->pid > 0 && !end_) {
        kill();
        wait();
    }
}

bool ChildProcess::started() const { return native_->pid > 0; }

namespace {

ChildEnd end_of(int status) {
    ChildEnd end;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) end.killed = true;
    else if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
    return end;
}

}  // namespace

bool ChildProcess::ended() {
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child runs. Once it gives the pid the child is
    // reaped, so the status must be kept now.
    if (!end_ && native_->pid > 0 && ::waitpid(native_->pid, &status, WNOHANG) == native_->pid) end_ = end_of(status);
    return end_.has_value();
}

void ChildProcess::kill() {
    // A pid of -1 would signal every process the user may signal, and a reaped pid may already
    // belong to another process.
    if (!end_ && native_->pid > 0) ::kill(native_->pid, SIGKILL);
}

ChildEnd ChildProcess::wait() {
    int status = 0;
    if (!end_ && native_->pid > 0 && ::waitpid(native_->pid, &status, 0) == native_->pid) end_ = end_of(status);
    return end_.value_or(ChildEnd{});
}

#endif

}  // namespace carrowen::testing
