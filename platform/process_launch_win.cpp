// Windows processes: CreateProcessW with a command line quoted by the rules the C runtime
// uses to split it again, and ShellExecuteW for the default action.
#include "platform/process_launch.h"

#include "platform/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <system_error>

namespace carrowen::platform {
namespace {

// Turns UTF-8 into UTF-16 in two calls: the first only measures, the second fills. The length is
// passed explicitly, so the size counts no terminator; the two bytes of "é" give a size of 1.
// Empty text returns early because the conversion rejects a length of 0.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::wstring command_line(const std::vector<std::string>& argv) { return widen(windows_command_line(argv)); }

// Owns one kernel handle and closes it on reset or destruction. Both null and INVALID_HANDLE_VALUE
// count as holding nothing. out() hands over the bare slot without closing what is in it, so it
// should be used only on an empty Handle.
class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    void reset() {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_;
};

// Puts the process handle into `process`, which must be empty on entry. `inherit` has to be TRUE
// when `startup` names pipe ends for the child, since it could not use them otherwise.
bool start(const std::vector<std::string>& argv, STARTUPINFOW& startup, BOOL inherit,
           Handle& process) {
    if (argv.empty()) return false;
    // A local, writable string, because CreateProcessW may change the command line buffer it is
    // given.
    std::wstring line = command_line(argv);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &info)) {
        return false;
    }
    // Nothing here uses the thread handle. Closing it doesn't affect the running thread.
    CloseHandle(info.hThread);
    *process.out() = info.hProcess;
    return true;
}

// Only meaningful once the process has ended; before that Windows reports STILL_ACTIVE (259).
// Codes above 0x7FFFFFFF come out negative, so 0xC0000005 becomes -1073741819.
int exit_code(HANDLE process) {
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return -1;
    return static_cast<int>(code);
}

}  // namespace

std::optional<int> run_and_wait(const std::vector<std::string>& argv) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    Handle process;
    if (!start(argv, startup, FALSE, process)) return std::nullopt;
    WaitForSingleObject(process.get(), INFINITE);
    return exit_code(process.get());
}

std::optional<CapturedOutput> run_capture(const std::vector<std::string>& argv,
                                          double timeout_seconds) {
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    // Makes both ends of each pipe inheritable. The read ends are then taken back with
    // SetHandleInformation, so that the child receives only the ends it writes to.
    attributes.bInheritHandle = TRUE;
    Handle out_read;
    Handle out_write;
    if (!CreatePipe(out_read.out(), out_write.out(), &attributes, 0)) return std::nullopt;
    SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
    Handle err_read;
    Handle err_write;
    if (!CreatePipe(err_read.out(), err_write.out(), &attributes, 0)) return std::nullopt;
    SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out_write.get();
    startup.hStdError = err_write.get();
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    Handle process;
    if (!start(argv, startup, TRUE, process)) return std::nullopt;
    // The child has its own copies by now. As long as this process kept its write ends open, the
    // pipes would never count as closed and drain would not return false.
    out_write.reset();
    err_write.reset();

    CapturedOutput result;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeout_seconds));
    char buffer[4096];
    // Reads what one pipe holds now; false once the pipe is closed.
    const auto drain = [&buffer](HANDLE pipe, std::string& into) {
        for (;;) {
            DWORD available = 0;
            // ReadFile on an empty pipe would block past the deadline, so the pipe is asked first
            // how much it holds. With 10000 bytes waiting, the reads take 4096, 4096 and 1808, and
            // the next peek finds 0 and returns true. The peek fails once the write ends are
            // closed and the data is used up.
            if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
            if (available == 0) return true;
            DWORD n = 0;
            if (!ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) || n == 0) return false;
            into.append(buffer, n);
        }
    };
    bool out_open = true;
    bool err_open = true;
    while (out_open || err_open) {
        if (out_open) out_open = drain(out_read.get(), result.output);
        if (err_open) err_open = drain(err_read.get(), result.error_output);
        if (!out_open && !err_open) break;
        // Checked after draining, so output that had arrived by the deadline is kept even when the
        // program is then stopped.
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
            TerminateProcess(process.get(), 1);
            break;
        }
        // Serves as the pause between two looks at the pipes, 20 ms at most. It returns early when
        // the process ends, and the next pass picks up its last output.
        WaitForSingleObject(process.get(), 20);
    }
    // Closed pipes don't prove that the process has ended, and TerminateProcess returns before the
    // end is complete. Waiting here makes the exit code final.
    WaitForSingleObject(process.get(), INFINITE);
    result.status = result.timed_out ? -1 : exit_code(process.get());
    return result;
}

bool run_opener(const OpenCommand& command) {
    // Unlike the POSIX side, which needs a program and a target, this takes a verb and exactly one
    // non-empty target.
    if (command.shell_verb.empty() || command.argv.size() != 1 || command.argv[0].empty()) return false;
    const std::wstring verb = widen(command.shell_verb);
    const std::wstring target = widen(command.argv[0]);
    const auto code = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, verb.c_str(), target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW returns a number disguised as a handle: values above 32 mean success, lower
    // ones are errors, such as 2 for a file not found.
    return code > 32;
}

// The shell's default action never waits for the program it starts.
bool start_opener(const OpenCommand& command) { return run_opener(command); }

bool open_with_default(const std::string& target) {
    return start_opener(open_address_command(target, this_system()));
}

void start_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) throw std::system_error(ERROR_INVALID_PARAMETER, std::system_category(), "No program to start");
    std::wstring line = command_line(argv);
    // A bare name is looked up the way the command line's first word is (PATH among the
    // places); CreateProcessW takes a program named apart from it only as a file name.
    const std::wstring program = widen(argv[0]);
    // "tool.exe" is bare and gets searched for; "C:\Tools\tool.exe" is not. The colon also catches
    // a drive-relative name such as "C:tool.exe".
    const bool bare_name = program.find_first_of(L"\\/:") == std::wstring::npos;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(bare_name ? nullptr : program.c_str(), line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "Couldn't start " + argv[0]);
    }
    // Closing the handles doesn't end the program; it only gives up this process's hold on it.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

}  // namespace carrowen::platform
